#include "vcl/ImgList.h"

TImageList::TImageList(QObject* AOwner)
    : TComponent(AOwner) {}

int TImageList::Add(const QPixmap& Image) {
    const QPixmap Sized = Image.size() == Size() || Image.isNull()
                              ? Image
                              : Image.scaled(Size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FIcons.append(QIcon(Sized));
    return Count() - 1;
}

QPixmap TImageList::Image(int Index) const {
    return Icon(Index).pixmap(Size());
}
