#pragma once

#include "orvo/rtl/Component.h"

#include <QIcon>
#include <QList>
#include <QPixmap>

// A list of images of one size that controls refer to by index.
class TImageList : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
public:
    explicit TImageList(QObject* AOwner = nullptr);

    int Width() const { return FWidth; }
    void SetWidth(int Value) { FWidth = Value; }
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    QSize Size() const { return {FWidth, FHeight}; }

    // Appends the image, scaled to the list's size when it has another, and returns its index.
    int Add(const QPixmap& Image);
    int Count() const { return static_cast<int>(FIcons.size()); }
    // The image at Index, or a null icon for an index outside the list.
    QIcon Icon(int Index) const { return FIcons.value(Index); }
    QPixmap Image(int Index) const;

private:
    int FWidth = 16;
    int FHeight = 16;
    QList<QIcon> FIcons;
};
