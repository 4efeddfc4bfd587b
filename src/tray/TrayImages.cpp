#include "tray/TrayImages.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace tray::images {

namespace {

QImage blank() {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage bubble(bool lit) {
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lit ? QColor(0, 160, 0) : QColor(0, 80, 0));
    painter.drawRoundedRect(QRectF(1, 1, 30, 14), 4, 4);
    painter.setPen(lit ? QColor(Qt::white) : QColor(150, 200, 150));
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, u"SMS"_s);
    return image;
}

QImage envelopeIn(QColor paper, QColor lines) {
    QImage image = blank();
    QPainter painter(&image);
    painter.setPen(lines);
    painter.setBrush(paper);
    painter.drawRect(7, 1, 17, 13);
    painter.drawLine(7, 1, 16, 9);
    painter.drawLine(24, 1, 16, 9);
    return image;
}

} // namespace

QList<QImage> messageBubble() {
    return {bubble(true), bubble(false)};
}

QList<QImage> envelope() {
    return {envelopeIn(QColor(255, 255, 224), QColor(0, 0, 160)),
            envelopeIn(QColor(255, 200, 0), QColor(160, 0, 0))};
}

} // namespace tray::images
