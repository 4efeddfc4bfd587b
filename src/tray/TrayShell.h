#pragma once

#include "tray/Win32.h"

#include <QIcon>
#include <QPoint>
#include <QtGlobal>

class TPopupMenu;

namespace tray {

// The platform operations the tray icon component relies on, and nothing
// else: the shell's notification area, the hidden window's messages, the
// keyboard and cursor, the application's window and the popup menu.
class TrayShell {
public:
    virtual ~TrayShell() = default;

    // Adds (NIM_ADD), changes (NIM_MODIFY) or deletes (NIM_DELETE) the icon
    // that the record's hWnd and uID name. False when the shell refuses.
    virtual bool shellNotifyIcon(quint32 message, const win32::TNotifyIconData& data) = 0;

    // A window with no visible face whose messages reach handler, each with
    // Result preset to 0; the icon's callback messages go to it.
    virtual win32::HWND allocateHWnd(win32::TWndMethod handler) = 0;
    virtual void deallocateHWnd(win32::HWND window) = 0;

    // The key's state now: negative while the key is down.
    virtual qint16 getKeyState(int virtualKey) = 0;
    // The mouse cursor in screen coordinates.
    virtual QPoint getCursorPos() = 0;

    // Whether the window is minimised.
    virtual bool isIconic(win32::HWND window) = 0;
    // SW_HIDE or SW_RESTORE. The application's window carries the program's
    // taskbar button, so hiding it takes the button away.
    virtual void showWindow(win32::HWND window, int command) = 0;
    virtual void setForegroundWindow(win32::HWND window) = 0;

    // The application object: its window, Minimize, Restore and Icon.
    virtual win32::HWND applicationHandle() = 0;
    virtual void applicationMinimize() = 0;
    virtual void applicationRestore() = 0;
    virtual QIcon applicationIcon() = 0;

    // A registered hook sees every message of the application's window
    // before the application handles it. One registration per owner; hooking
    // again replaces it, unhooking what is not registered does nothing.
    virtual void hookMainWindow(const void* owner, win32::TWindowHook hook) = 0;
    virtual void unhookMainWindow(const void* owner) = 0;

    // The screen's active form, or none.
    virtual win32::HWND activeFormHandle() = 0;
    // Opens the menu at the screen position.
    virtual void popupMenu(TPopupMenu& menu, QPoint at) = 0;
};

} // namespace tray
