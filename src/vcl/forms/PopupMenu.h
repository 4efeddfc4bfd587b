#pragma once

#include <QMenu>

enum TPopupAlignment { paLeft, paRight, paCenter };

// A popup menu that opens at a screen position with its left edge, right
// edge or middle at that position, as its Alignment says.
class TPopupMenu : public QMenu {
    Q_OBJECT

public:
    explicit TPopupMenu(QWidget* AOwner = nullptr);

    TPopupAlignment Alignment() const { return alignment_; }
    void SetAlignment(TPopupAlignment Value) { alignment_ = Value; }

    // Opens the menu at the screen position X, Y and returns at once; the
    // chosen item's triggered signal fires later from the event loop.
    void Popup(int X, int Y);

private:
    TPopupAlignment alignment_ = paLeft;
};
