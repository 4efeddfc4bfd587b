#pragma once

#include <QIcon>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>

class QObject;

// The Win32 vocabulary that the tray icon component is written in: windows,
// messages and their values, the shell's notification record. It lives here
// alone, in a namespace of its own; the tray shell (TrayShell.h) turns it
// into what this platform does, see README.md beside this file.
namespace win32 {

// A window as the shell knows it: the hidden window of a tray icon, the
// application's window or the active form. Opaque to the component.
using HWND = QObject*;

// One message to a window. Result is what the sender gets back.
struct TMessage {
    quint32 Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;
};

// The handler of a hidden window: sees each message with Result preset to 0.
using TWndMethod = std::function<void(TMessage& Message)>;

// A hook on the application's window: sees each message before the
// application does; answering true keeps the message from the application.
using TWindowHook = std::function<bool(TMessage& Message)>;

// Messages and their parameters, with the values the icon's callback and the
// session use.
inline constexpr quint32 WM_QUERYENDSESSION = 17;
inline constexpr quint32 WM_ENDSESSION = 22;
inline constexpr quint32 WM_SYSCOMMAND = 274;
inline constexpr quint32 WM_USER = 1024;
inline constexpr quint32 WM_MOUSEMOVE = 512;
inline constexpr quint32 WM_LBUTTONDOWN = 513;
inline constexpr quint32 WM_LBUTTONUP = 514;
inline constexpr quint32 WM_LBUTTONDBLCLK = 515;
inline constexpr quint32 WM_RBUTTONDOWN = 516;
inline constexpr quint32 WM_RBUTTONUP = 517;
inline constexpr quint32 WM_RBUTTONDBLCLK = 518;
inline constexpr quint32 WM_MBUTTONDOWN = 519;
inline constexpr quint32 WM_MBUTTONUP = 520;
inline constexpr quint32 WM_MBUTTONDBLCLK = 521;
inline constexpr quintptr SC_MINIMIZE = 0xF020;
inline constexpr quintptr SC_RESTORE = 0xF120;

// Shell notification icon: operations and the record's flags.
inline constexpr quint32 NIM_ADD = 0;
inline constexpr quint32 NIM_MODIFY = 1;
inline constexpr quint32 NIM_DELETE = 2;
inline constexpr quint32 NIF_MESSAGE = 1;
inline constexpr quint32 NIF_ICON = 2;
inline constexpr quint32 NIF_TIP = 4;

// Window show commands and the modifier keys.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_RESTORE = 9;
inline constexpr int VK_SHIFT = 16;
inline constexpr int VK_CONTROL = 17;
inline constexpr int VK_MENU = 18;

// The notification record in its first, 88-byte layout. hWnd and uID name
// the icon; the shell reads the members that uFlags marks valid.
struct TNotifyIconData {
    static constexpr quint32 FirstLayoutSize = 88;
    static constexpr qsizetype TipSize = 64;

    quint32 cbSize = 0;
    HWND hWnd = nullptr;
    quintptr uID = 0;
    quint32 uFlags = 0;
    quint32 uCallbackMessage = 0;
    QIcon hIcon;
    // The tooltip in the ANSI code page: at most 63 bytes and a zero byte.
    std::array<char, TipSize> szTip{};

    // szTip up to its zero byte, decoded from the ANSI code page.
    QString tip() const;
};

} // namespace win32
