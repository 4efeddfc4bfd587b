#include "tray/QtTrayShell.h"

#include "vcl/forms/PopupMenu.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QSessionManager>
#include <QStyle>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace tray {

namespace {

QWidget* widgetOf(win32::HWND window) {
    return qobject_cast<QWidget*>(window);
}

} // namespace

QtTrayShell::QtTrayShell() {
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) {
                    if (!endSession())
                        manager.cancel();
                });
}

void QtTrayShell::setMainWindow(QWidget* window) {
    if (mainWindow_)
        mainWindow_->removeEventFilter(this);
    mainWindow_ = window;
    if (window)
        window->installEventFilter(this);
}

bool QtTrayShell::endSession() {
    std::vector<win32::HWND> windows;
    for (const auto& entry : windows_)
        windows.push_back(entry.first);
    bool allowed = true;
    for (win32::HWND window : windows)
        if (send(window, win32::TMessage{win32::WM_QUERYENDSESSION, 0, 0, 0}) == 0)
            allowed = false;
    for (win32::HWND window : windows)
        send(window, win32::TMessage{win32::WM_ENDSESSION, allowed ? 1u : 0u, 0, 0});
    return allowed;
}

std::vector<QtTrayShell::Icon>::iterator QtTrayShell::findIcon(win32::HWND window, quintptr id) {
    return std::find_if(icons_.begin(), icons_.end(),
                        [&](const Icon& icon) { return icon.window == window && icon.id == id; });
}

// Takes the members that the record's flags mark valid. The tooltip follows
// the record: without NIF_TIP the icon has none.
void QtTrayShell::apply(Icon& icon, const win32::TNotifyIconData& data) {
    if (data.uFlags & win32::NIF_ICON)
        icon.tray->setIcon(data.hIcon);
    icon.tray->setToolTip((data.uFlags & win32::NIF_TIP) ? data.tip() : QString());
    if (data.uFlags & win32::NIF_MESSAGE) {
        icon.callback = true;
        icon.callbackMessage = data.uCallbackMessage;
    }
}

bool QtTrayShell::shellNotifyIcon(quint32 message, const win32::TNotifyIconData& data) {
    const auto found = findIcon(data.hWnd, data.uID);
    switch (message) {
    case win32::NIM_ADD: {
        if (found != icons_.end())
            return false;
        Icon icon{data.hWnd, data.uID, new QSystemTrayIcon(this)};
        apply(icon, data);
        connect(icon.tray, &QSystemTrayIcon::activated, this,
                [this, window = data.hWnd, id = data.uID](
                    QSystemTrayIcon::ActivationReason reason) { activated(window, id, reason); });
        icon.tray->show();
        icons_.push_back(icon);
        return true;
    }
    case win32::NIM_MODIFY:
        if (found == icons_.end())
            return false;
        apply(*found, data);
        return true;
    case win32::NIM_DELETE: {
        if (found == icons_.end())
            return false;
        // The icon may be deleting itself from one of its own activations.
        QSystemTrayIcon* tray = found->tray;
        icons_.erase(found);
        tray->hide();
        tray->deleteLater();
        return true;
    }
    default:
        return false;
    }
}

void QtTrayShell::activated(win32::HWND window, quintptr id,
                            QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        sendCallback(window, id, win32::WM_LBUTTONDOWN);
        sendCallback(window, id, win32::WM_LBUTTONUP);
        break;
    case QSystemTrayIcon::DoubleClick:
        sendCallback(window, id, win32::WM_LBUTTONDBLCLK);
        break;
    case QSystemTrayIcon::Context:
        sendCallback(window, id, win32::WM_RBUTTONDOWN);
        sendCallback(window, id, win32::WM_RBUTTONUP);
        break;
    case QSystemTrayIcon::MiddleClick:
        sendCallback(window, id, win32::WM_MBUTTONDOWN);
        sendCallback(window, id, win32::WM_MBUTTONUP);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

// Looked up for every message: the handler of the first one may have
// deleted the icon or its window.
void QtTrayShell::sendCallback(win32::HWND window, quintptr id, qintptr mouseMessage) {
    const auto icon = findIcon(window, id);
    if (icon == icons_.end() || !icon->callback)
        return;
    send(window, win32::TMessage{icon->callbackMessage, id, mouseMessage, 0});
}

qintptr QtTrayShell::send(win32::HWND window, win32::TMessage message) {
    const auto found = windows_.find(window);
    if (found == windows_.end())
        return 0;
    const win32::TWndMethod handler = found->second;
    message.Result = 0;
    handler(message);
    return message.Result;
}

win32::HWND QtTrayShell::allocateHWnd(win32::TWndMethod handler) {
    auto* window = new QObject(this);
    windows_.emplace(window, std::move(handler));
    return window;
}

void QtTrayShell::deallocateHWnd(win32::HWND window) {
    const auto found = windows_.find(window);
    if (found == windows_.end())
        return;
    windows_.erase(found);
    // Icons left behind by the window go with it rather than linger.
    for (auto icon = icons_.begin(); icon != icons_.end();) {
        if (icon->window != window) {
            ++icon;
            continue;
        }
        icon->tray->hide();
        icon->tray->deleteLater();
        icon = icons_.erase(icon);
    }
    window->deleteLater();
}

qint16 QtTrayShell::getKeyState(int virtualKey) {
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    switch (virtualKey) {
    case win32::VK_SHIFT:
        modifier = Qt::ShiftModifier;
        break;
    case win32::VK_CONTROL:
        modifier = Qt::ControlModifier;
        break;
    case win32::VK_MENU:
        modifier = Qt::AltModifier;
        break;
    default:
        return 0;
    }
    return QGuiApplication::queryKeyboardModifiers().testFlag(modifier) ? qint16(-0x8000) : 0;
}

QPoint QtTrayShell::getCursorPos() {
    return QCursor::pos();
}

// A window hidden to the notification area counts as minimised: on X11 the
// window manager reports the state of a withdrawn window late, or not at
// all, and the hidden window is what the operator sees as minimised.
bool QtTrayShell::isIconic(win32::HWND window) {
    const QWidget* widget = widgetOf(window);
    return widget &&
           (widget->isMinimized() ||
            (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)));
}

// Restoring keeps a maximised window maximised, as the desktop's own restore
// does. A hidden window is shown before its minimised state is cleared: on
// X11 clearing that state maps the window at once, behind the hidden
// widget's back, and under load the window then stayed unmapped.
void QtTrayShell::restoreWindow(QWidget* window) {
    if (window->isHidden())
        window->show();
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

void QtTrayShell::showWindow(win32::HWND window, int command) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return;
    if (command == win32::SW_HIDE)
        widget->hide();
    else if (command == win32::SW_RESTORE)
        restoreWindow(widget);
}

void QtTrayShell::setForegroundWindow(win32::HWND window) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return;
    widget->raise();
    widget->activateWindow();
}

win32::HWND QtTrayShell::applicationHandle() {
    return mainWindow_.data();
}

// The window is minimised on the next turn of the event loop, and only if it
// is still shown then: a window that is hidden straight away (the tray icon's
// Hide) is not iconified and withdrawn at once, two changes the window
// manager would report out of order.
void QtTrayShell::applicationMinimize() {
    if (!mainWindow_ || isIconic(mainWindow_))
        return;
    QTimer::singleShot(0, mainWindow_, [window = mainWindow_] {
        if (window && window->isVisible() && !window->isMinimized())
            window->showMinimized();
    });
}

void QtTrayShell::applicationRestore() {
    if (!mainWindow_ || !isIconic(mainWindow_))
        return;
    restoreWindow(mainWindow_);
}

QIcon QtTrayShell::applicationIcon() {
    QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull())
        return icon;
    // A tray icon without a picture is not shown at all: a program without
    // an icon of its own gets the style's computer icon, the same each time.
    if (fallbackIcon_.isNull())
        fallbackIcon_ = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return fallbackIcon_;
}

void QtTrayShell::hookMainWindow(const void* owner, win32::TWindowHook hook) {
    const auto found = std::find_if(hooks_.begin(), hooks_.end(),
                                    [owner](const auto& entry) { return entry.first == owner; });
    if (found != hooks_.end())
        found->second = std::move(hook);
    else
        hooks_.emplace_back(owner, std::move(hook));
}

void QtTrayShell::unhookMainWindow(const void* owner) {
    std::erase_if(hooks_, [owner](const auto& entry) { return entry.first == owner; });
}

win32::HWND QtTrayShell::activeFormHandle() {
    return QApplication::activeWindow();
}

void QtTrayShell::popupMenu(TPopupMenu& menu, QPoint at) {
    menu.Popup(at.x(), at.y());
}

// Only a change that comes from the window system is a command of the user;
// one made by code, this shell's own included, is not.
bool QtTrayShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mainWindow_ || event->type() != QEvent::WindowStateChange ||
        !event->spontaneous())
        return false;
    const bool wasMinimised =
        static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized);
    const bool minimised = mainWindow_->isMinimized();
    if (wasMinimised == minimised)
        return false;
    win32::TMessage message{win32::WM_SYSCOMMAND,
                            minimised ? win32::SC_MINIMIZE : win32::SC_RESTORE, 0, 0};

    // A hook may withdraw others while it runs: each is looked up afresh.
    std::vector<const void*> owners;
    for (const auto& entry : hooks_)
        owners.push_back(entry.first);
    for (const void* owner : owners) {
        const auto found = std::find_if(hooks_.begin(), hooks_.end(), [owner](const auto& entry) {
            return entry.first == owner;
        });
        if (found == hooks_.end())
            continue;
        const win32::TWindowHook hook = found->second;
        if (hook(message))
            return true;
    }
    return false;
}

} // namespace tray
