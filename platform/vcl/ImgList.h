#pragma once

/// @file
/// Image lists: the pictures of tree nodes and buttons.

#include "orvo/rtl/Component.h"

#include <QIcon>
#include <QList>
#include <QPixmap>

/// A list of images of one size that controls refer to by index.
class TImageList : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
public:
    /// An empty list of 16 x 16 images, owned by AOwner.
    explicit TImageList(QObject* AOwner = nullptr);

    /// The width of the images, in pixels.
    int Width() const { return FWidth; }
    /// Sets Width for the images added from now on.
    void SetWidth(int Value) { FWidth = Value; }
    /// The height of the images, in pixels.
    int Height() const { return FHeight; }
    /// Sets Height for the images added from now on.
    void SetHeight(int Value) { FHeight = Value; }
    /// Width and Height.
    QSize Size() const { return {FWidth, FHeight}; }

    /// Appends the image, scaled to the list's size when it has another, and returns its index.
    int Add(const QPixmap& Image);
    /// The number of images.
    int Count() const { return static_cast<int>(FIcons.size()); }
    /// The image at Index, or a null icon for an index outside the list.
    QIcon Icon(int Index) const { return FIcons.value(Index); }
    /// The image at Index at the list's size, or a null pixmap outside the list.
    QPixmap Image(int Index) const;

private:
    int FWidth = 16;
    int FHeight = 16;
    QList<QIcon> FIcons;
};
