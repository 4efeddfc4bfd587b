// Writes a program's tray image as the square PNG of its menu entry:
//   <program>-icon-export <file.png> [index]
// The image is taken from the program's own window, made on the offscreen
// platform and never shown, so the icon is the picture the program draws:
// image <index> of its tray images, by default the one its tray icon shows
// first. The 32 x 16 picture sits in the middle of a 32 x 32 square.
#include "tray/TrayIcon.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/ImageList.h"
#include RELAY_ICON_WINDOW_HEADER

#include <QImage>
#include <QPainter>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <file.png> [index]\n", argv[0]);
        return 2;
    }
    TApplication application(argc, argv);
    TForm1 Form1;
    bool ok = true;
    const int index =
        argc == 3 ? QString::fromLocal8Bit(argv[2]).toInt(&ok) : Form1.TrayIcon1->IconIndex();
    const QIcon icon = Form1.iglIcons->GetIcon(index);
    if (!ok || icon.isNull()) {
        std::fprintf(stderr, "%s: the window has no tray image %s\n", argv[0],
                     argc == 3 ? argv[2] : "for its tray icon");
        return 1;
    }
    const QSize size(Form1.iglIcons->Width(), Form1.iglIcons->Height());
    const int side = std::max(size.width(), size.height());
    QImage square(side, side, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.drawPixmap((side - size.width()) / 2, (side - size.height()) / 2,
                           icon.pixmap(size));
    }
    if (!square.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
