/*
 * Keeps in memory what a desktop shell would hold: icon records by window and id, message handlers
 * by window, and hooks by owner. Requests from the component are written to `log` and change these
 * tables or the state flags, so a test can compare the order of calls as text. In the other
 * direction, send() and sendToApplication() play the system and deliver messages to the stored
 * handlers and hooks. A refused icon operation leaves the records alone and is logged with "
 * refused".
 */
#include "tests/gui/tray/RecordingTrayShell.h"

#include "vcl/forms/PopupMenu.h"

#include <algorithm>

namespace {

QString operationName(quint32 message) {
    switch (message) {
    case win32::NIM_ADD:
        return QStringLiteral("NIM_ADD");
    case win32::NIM_MODIFY:
        return QStringLiteral("NIM_MODIFY");
    case win32::NIM_DELETE:
        return QStringLiteral("NIM_DELETE");
    default:
        return QStringLiteral("NIM_%1").arg(message);
    }
}

} // namespace

RecordingTrayShell::RecordingTrayShell() {
    application.setObjectName(QStringLiteral("application"));
    form.setObjectName(QStringLiteral("form"));
}

RecordingTrayShell::~RecordingTrayShell() = default;

bool RecordingTrayShell::hasIcon(win32::HWND window, quintptr id) const {
    return icons_.contains({window, id});
}

const win32::TNotifyIconData* RecordingTrayShell::iconRecord(win32::HWND window,
                                                             quintptr id) const {
    const auto found = icons_.find({window, id});
    return found == icons_.end() ? nullptr : &found->second;
}

qintptr RecordingTrayShell::send(win32::HWND window, quint32 msg, quintptr wParam, qintptr lParam) {
    const auto found = handlers_.find(window);
    if (found == handlers_.end())
        return 0;
    win32::TMessage message{msg, wParam, lParam, 0};
    // Called through a copy, so the handler stays alive even if the message leads to
    // deallocateHWnd() for this window.
    const win32::TWndMethod handler = found->second;
    handler(message);
    return message.Result;
}

bool RecordingTrayShell::sendToApplication(quint32 msg, quintptr wParam) {
    win32::TMessage message{msg, wParam, 0, 0};
    // The loop runs over a copy, since a hook may add or remove hooks while it runs, which would
    // invalidate the iterators.
    const auto hooks = hooks_;
    for (const auto& entry : hooks)
        if (entry.second(message))
            return true;
    return false;
}

bool RecordingTrayShell::shellNotifyIcon(quint32 message, const win32::TNotifyIconData& data) {
    notifications.push_back({message, data});
    const std::pair key{data.hWnd, data.uID};
    bool done = false;
    switch (message) {
    case win32::NIM_ADD:
        // A second add for the same window and id is refused, as is every add while refuseAdd is
        // set.
        done = !refuseAdd && !icons_.contains(key);
        if (done)
            icons_[key] = data;
        break;
    case win32::NIM_MODIFY:
        // A modify needs an existing record and then replaces it whole, whatever its flags name.
        done = icons_.contains(key);
        if (done)
            icons_[key] = data;
        break;
    case win32::NIM_DELETE:
        // refuseDelete is tested first, so a refused delete leaves the record in place; otherwise
        // the erase count tells whether there was one.
        done = !refuseDelete && icons_.erase(key) == 1;
        break;
    default:
        break;
    }
    log << operationName(message) + (done ? QString() : QStringLiteral(" refused"));
    return done;
}

win32::HWND RecordingTrayShell::allocateHWnd(win32::TWndMethod handler) {
    // The QObject serves as a distinct address with a name. It stays in windows_ after
    // deallocateHWnd(), so an old handle can still be named and its address is not handed out
    // again.
    windows_.push_back(std::make_unique<QObject>());
    win32::HWND window = windows_.back().get();
    window->setObjectName(QStringLiteral("hidden"));
    handlers_.emplace(window, std::move(handler));
    log << QStringLiteral("allocateHWnd");
    return window;
}

void RecordingTrayShell::deallocateHWnd(win32::HWND window) {
    handlers_.erase(window);
    log << QStringLiteral("deallocateHWnd");
}

qint16 RecordingTrayShell::getKeyState(int virtualKey) {
    ++keyStateReads;
    // As 16 bits, -0x7F80 is 0x8080, negative because the high bit marks a key held down. A key
    // that is up gives 1, the toggle bit alone, so code that tests for non-zero instead of
    // negative fails.
    return keysDown.contains(virtualKey) ? qint16(-0x7F80) : qint16(1);
}

QPoint RecordingTrayShell::getCursorPos() {
    ++cursorReads;
    return cursor;
}

bool RecordingTrayShell::isIconic(win32::HWND window) {
    return window == &application && minimised;
}

void RecordingTrayShell::showWindow(win32::HWND window, int command) {
    const QString name = command == win32::SW_HIDE      ? QStringLiteral("SW_HIDE")
                         : command == win32::SW_RESTORE ? QStringLiteral("SW_RESTORE")
                                                        : QString::number(command);
    // Logged before the window is checked, so calls for other windows show too, though only the
    // application's window has state here.
    log << QStringLiteral("showWindow(%1, %2)").arg(nameOf(window), name);
    if (window != &application)
        return;
    if (command == win32::SW_HIDE) {
        windowShown = false;
    } else if (command == win32::SW_RESTORE) {
        windowShown = true;
        minimised = false;
    }
}

void RecordingTrayShell::setForegroundWindow(win32::HWND window) {
    log << QStringLiteral("setForegroundWindow(%1)").arg(nameOf(window));
}

void RecordingTrayShell::applicationMinimize() {
    log << QStringLiteral("applicationMinimize");
    // windowShown stays as it is, because hiding is a separate showWindow() call.
    minimised = true;
}

void RecordingTrayShell::applicationRestore() {
    log << QStringLiteral("applicationRestore");
    minimised = false;
}

void RecordingTrayShell::hookMainWindow(const void* owner, win32::TWindowHook hook) {
    log << QStringLiteral("hookMainWindow");
    // Keeps at most one hook per owner: a repeated registration replaces the old one and moves to
    // the end.
    std::erase_if(hooks_, [owner](const auto& entry) { return entry.first == owner; });
    hooks_.emplace_back(owner, std::move(hook));
}

void RecordingTrayShell::unhookMainWindow(const void* owner) {
    log << QStringLiteral("unhookMainWindow");
    std::erase_if(hooks_, [owner](const auto& entry) { return entry.first == owner; });
}

void RecordingTrayShell::popupMenu(TPopupMenu& menu, QPoint at) {
    log << QStringLiteral("popupMenu(%1, %2, %3)").arg(menu.objectName()).arg(at.x()).arg(at.y());
}

QString RecordingTrayShell::nameOf(win32::HWND window) const {
    return window ? window->objectName() : QStringLiteral("none");
}

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the global namespace
// beside QString.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

QImage solidImage(QColor colour) {
    QImage image(32, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}
