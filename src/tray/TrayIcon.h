#pragma once

#include "tray/TrayShell.h"
#include "vcl/forms/Component.h"

#include <QFlags>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TImageList;
class TPopupMenu;

// The mouse actions that can restore the application or open the popup menu.
enum TTrayIconMessage {
    imClick,
    imDoubleClick,
    imMouseDown,
    imMouseUp,
    imLeftClickUp,
    imLeftDoubleClick,
    imRightClickUp,
    imRightDoubleClick,
    imNone
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

// Events. The Sender is always the component; an empty function is an event
// without a handler.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseEvent =
    std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// Keeps an icon in the notification area: shows a tooltip, animates through
// the images of an image list, turns mouse actions on the icon into events,
// opens a popup menu, and hides the application to the notification area and
// brings it back. Everything it does to the desktop goes through its shell,
// which the component keeps alive as long as it needs it.
class TTrayIcon : public TComponent {
    Q_OBJECT

public:
    TTrayIcon(QObject* AOwner, std::shared_ptr<tray::TrayShell> Shell);
    ~TTrayIcon() override;

    // Properties, in the order a form file stores and loading writes them.
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool Value);
    QString Hint() const { return hint_; }
    void SetHint(const QString& Value);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* Value);
    bool Hide() const { return hide_; }
    void SetHide(bool Value);
    TTrayIconMessage RestoreOn() const { return restoreOn_; }
    void SetRestoreOn(TTrayIconMessage Value) { restoreOn_ = Value; }
    TTrayIconMessage PopupMenuOn() const { return popupMenuOn_; }
    void SetPopupMenuOn(TTrayIconMessage Value) { popupMenuOn_ = Value; }
    TImageList* Icons() const { return icons_; }
    void SetIcons(TImageList* Value);
    // Writing IconIndex does not change the icon shown.
    int IconIndex() const { return iconIndex_; }
    void SetIconIndex(int Value) { iconIndex_ = Value; }
    int AnimateInterval() const { return interval_; }
    void SetAnimateInterval(int Value);
    bool Animate() const { return animate_; }
    void SetAnimate(bool Value);
    // The hidden window that receives the icon's messages.
    win32::HWND Handle() const { return data_.hWnd; }

    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TNotifyEvent OnClick;
    TMouseMoveEvent OnMouseEnter; // never raised
    TMouseMoveEvent OnMouseExit;  // never raised
    TMouseMoveEvent OnMuuseMove;
    TMouseEvent OnMouseUp;
    TMouseEvent OnMouseDown;
    // Holds AnimateStep from construction on; the timer took that value then,
    // so a handler assigned later is never called.
    TNotifyEvent OnAnimate;
    TNotifyEvent OnCreate;     // never raised
    TNotifyEvent OnDestroy;    // never raised
    TNotifyEvent OnActivate;   // never raised
    TNotifyEvent OnDeactivate; // never raised

    // The hidden window's handler: session end and the icon's callback.
    virtual void TrayWindowProc(win32::TMessage& Message);
    virtual void NotifyClick();
    virtual void NotifyDoubleClick();
    virtual void NotifyMouseMove(TShiftState Shift, int X, int Y);
    virtual void NotifyMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void NotifyMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    // One tick of the animation timer: the next image, wrapping to image 0.
    virtual void AnimateStep(QObject* Sender);
    // Minimises the application; hides its taskbar button when Hide is set.
    virtual void MinimizeToTray();
    // Restores the application and brings it to the front.
    virtual void RestoreFromTray();
    // Hands the current icon to the shell.
    virtual void RefreshIcon();
    // Opens PopupMenu at the mouse cursor.
    virtual void ShowPopupMenu();
    virtual void ShowIconAt(int Index);
    virtual void ShowApplicationIcon();

    void Loaded() override;

protected:
    void Notification(QObject* AComponent, TOperation Operation) override;

private:
    TShiftState CurrentShiftState() const;
    bool MainWindowHook(win32::TMessage& Message);
    void RemoveIcon();

    bool designing() const { return ComponentState().testFlag(csDesigning); }
    void setTimerEnabled(bool enabled);

    std::shared_ptr<tray::TrayShell> shell_;
    win32::TNotifyIconData data_;
    QIcon currentIcon_;
    QTimer* timer_ = nullptr;
    bool timerEnabled_ = false;
    int interval_ = 1000;

    bool visible_ = false;
    QString hint_;
    TPopupMenu* popupMenu_ = nullptr;
    bool hide_ = true;
    TTrayIconMessage restoreOn_ = imDoubleClick;
    TTrayIconMessage popupMenuOn_ = imNone;
    TImageList* icons_ = nullptr;
    int iconIndex_ = 0;
    bool animate_ = false;

    win32::TWindowHook mainWindowHook_;
    bool hooked_ = false;
};

// A tray icon's values as a window's form file stores them. An unset value
// is left at the component's own; the events are assigned as they are.
struct TTrayIconProperties {
    std::optional<bool> Visible;
    std::optional<QString> Hint;
    std::optional<TPopupMenu*> PopupMenu;
    std::optional<bool> Hide;
    std::optional<TTrayIconMessage> RestoreOn;
    std::optional<TTrayIconMessage> PopupMenuOn;
    std::optional<TImageList*> Icons;
    std::optional<int> IconIndex;
    std::optional<int> AnimateInterval;
    std::optional<bool> Animate;

    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TNotifyEvent OnClick;
    TMouseMoveEvent OnMouseEnter;
    TMouseMoveEvent OnMouseExit;
    TMouseMoveEvent OnMuuseMove;
    TMouseEvent OnMouseUp;
    TMouseEvent OnMouseDown;
    TNotifyEvent OnAnimate;
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
};

// Loads a tray icon as a form file does: constructs it, writes the set
// properties in declaration order while it is marked as loading, then runs
// Loaded. A failure (the shell refusing the icon) destroys the component and
// goes on to the caller.
TTrayIcon* LoadTrayIcon(QObject* AOwner, std::shared_ptr<tray::TrayShell> Shell,
                        const TTrayIconProperties& Properties);
