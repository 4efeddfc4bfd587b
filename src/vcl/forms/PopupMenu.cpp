/*
 * Turns the alignment into a left edge: with X 500 and a width of 120, paRight opens at 380 and
 * paCenter at 440.
 */
#include "vcl/forms/PopupMenu.h"

TPopupMenu::TPopupMenu(QWidget* AOwner)
    : QMenu(AOwner) {}

void TPopupMenu::Popup(int X, int Y) {
    const int width = sizeHint().width();
    int left = X;
    if (alignment_ == paRight)
        left = X - width;
    else if (alignment_ == paCenter)
        left = X - width / 2;
    popup(QPoint(left, Y));
}
