/*
 * Shrinks the window by its frame once, on the first move or resize event at which the frame
 * margins are known.
 */
#include "vcl/forms/OuterSize.h"

#include <QWindow>

namespace vcl {

bool OuterSize::fit(QWidget& window, const QEvent& event) {
    if (fitted_ || !window.isWindow() || !window.windowHandle() ||
        (event.type() != QEvent::Move && event.type() != QEvent::Resize))
        return false;
    const QMargins frame = window.windowHandle()->frameMargins();
    if (frame.isNull())
        return false;
    // Set before the resize, whose own Resize event can lead back into this method.
    fitted_ = true;
    window.resize(size_.shrunkBy(frame));
    return true;
}

} // namespace vcl
