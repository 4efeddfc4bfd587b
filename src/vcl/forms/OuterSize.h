#pragma once

#include <QEvent>
#include <QSize>
#include <QWidget>

namespace vcl {

// Gives a window an outer size, frame included. The frame is known only once
// the window manager has framed the window; then the client area is made as
// much smaller as the frame takes, once. Without a frame the client area is
// the outer size already.
class OuterSize {
public:
    explicit constexpr OuterSize(QSize size)
        : size_(size) {}

    QSize size() const { return size_; }

    // Called from the window's event(): true for the event on which the
    // window's client area was just fitted, so that it can be placed anew.
    bool fit(QWidget& window, const QEvent& event);

private:
    QSize size_;
    bool fitted_ = false;
};

} // namespace vcl
