#include "vcl/forms/ImageList.h"

#include <QPixmap>

TImageList::TImageList(int Width, int Height, QObject* AOwner)
    : QObject(AOwner)
    , width_(Width)
    , height_(Height) {}

int TImageList::Add(const QImage& Image) {
    if (Image.isNull())
        throw EInvalidGraphic(
            QStringLiteral("Cannot add an empty image to an image list of %1 x %2")
                .arg(width_)
                .arg(height_));
    const QImage sized =
        Image.size() == QSize(width_, height_)
            ? Image
            : Image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    icons_.append(QIcon(QPixmap::fromImage(sized)));
    return Count() - 1;
}

QIcon TImageList::GetIcon(int Index) const {
    if (Index < 0 || Index >= Count())
        return {};
    return icons_.at(Index);
}
