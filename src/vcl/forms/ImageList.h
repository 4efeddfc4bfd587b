#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>

#include "core/Exceptions.h"

// An image that cannot be put into an image list.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A list of equally sized images, each kept as an icon, for the tray icon
// to show and animate through. Needs a GUI application.
class TImageList : public QObject {
    Q_OBJECT

public:
    TImageList(int Width, int Height, QObject* AOwner = nullptr);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(icons_.size()); }

    // Appends a drawn or loaded image and gives its index. An image of
    // another size is scaled to the list's size; a null image is refused
    // with EInvalidGraphic, as it would show nothing.
    int Add(const QImage& Image);

    // The image at Index as an icon; a null icon when Index is outside the
    // list, as the shell shows no picture for it.
    QIcon GetIcon(int Index) const;

private:
    int width_;
    int height_;
    QList<QIcon> icons_;
};
