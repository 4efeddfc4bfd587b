// Writes a program's tray image as the square PNG of its menu entry:
//   relay-icon-export <program> <file.png> [index]
// The pictures are the ones the program's window puts into its tray icon's
// image list (tray/TrayImages.h), drawn without a window: image <index>, by
// default the one its tray icon shows first. The 32 x 16 picture sits in the
// middle of a 32 x 32 square.
#include "tray/TrayImages.h"
#include "vcl/forms/ImageList.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

struct ProgramImages {
    const char* program;
    std::function<QList<QImage>()> images;
    int first;
};

const ProgramImages programs[] = {
    {"multi-relay", tray::images::messageBubble, tray::images::multiRelayFirst},
    {"mysql-relay", tray::images::envelope, tray::images::mysqlRelayFirst},
    {"ado-relay", tray::images::envelope, tray::images::adoRelayFirst},
    {"ado-relay-auto", tray::images::envelope, tray::images::adoRelayAutoFirst},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <program> <file.png> [index]\n", argv[0]);
        return 2;
    }
    const ProgramImages* found = nullptr;
    for (const ProgramImages& entry : programs)
        if (std::strcmp(entry.program, argv[1]) == 0)
            found = &entry;
    if (!found) {
        std::fprintf(stderr, "%s: %s has no tray images\n", argv[0], argv[1]);
        return 2;
    }
    QGuiApplication application(argc, argv);
    TImageList list(tray::images::width, tray::images::height);
    for (const QImage& image : found->images())
        list.Add(image);
    bool ok = true;
    const int index = argc == 4 ? QString::fromLocal8Bit(argv[3]).toInt(&ok) : found->first;
    const QIcon icon = list.GetIcon(index);
    if (!ok || icon.isNull()) {
        std::fprintf(stderr, "%s: %s has no tray image %s\n", argv[0], argv[1],
                     argc == 4 ? argv[3] : "for its tray icon");
        return 1;
    }
    const QSize size(list.Width(), list.Height());
    const int side = std::max(size.width(), size.height());
    QImage square(side, side, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.drawPixmap((side - size.width()) / 2, (side - size.height()) / 2,
                           icon.pixmap(size));
    }
    if (!square.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
