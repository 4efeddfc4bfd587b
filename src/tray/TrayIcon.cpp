#include "tray/TrayIcon.h"

#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/PopupMenu.h"

#include <QTimer>
#include <algorithm>

namespace {

// The callback message the shell sends to the hidden window.
constexpr quint32 trayCallbackMessage = win32::WM_USER + 1;

// Raises an event when it has a handler. The handler is copied first, so
// that it may assign the event anew while it runs.
template <typename Event, typename... Arguments>
void raise(const Event& event, Arguments... arguments) {
    if (const Event handler = event)
        handler(arguments...);
}

} // namespace

TTrayIcon::TTrayIcon(QObject* AOwner, std::shared_ptr<tray::TrayShell> Shell)
    : TComponent(AOwner)
    , shell_(std::move(Shell)) {
    timer_ = new QTimer(this);
    iconIndex_ = 0;
    currentIcon_ = shell_->applicationIcon();

    restoreOn_ = imDoubleClick;
    OnAnimate = [this](QObject* Sender) { AnimateStep(Sender); };
    popupMenuOn_ = imNone;
    visible_ = false;
    hide_ = true;

    // The timer keeps the handler it is given now, whatever OnAnimate
    // holds later.
    connect(timer_, &QTimer::timeout, this, [this, handler = OnAnimate] { handler(timer_); });
    interval_ = 1000;
    timer_->setInterval(interval_);
    setTimerEnabled(false);

    if (designing())
        return;
    data_ = win32::TNotifyIconData{};
    data_.cbSize = win32::TNotifyIconData::FirstLayoutSize;
    data_.hWnd =
        shell_->allocateHWnd([this](win32::TMessage& Message) { TrayWindowProc(Message); });
    data_.uID = reinterpret_cast<quintptr>(this);
    data_.hIcon = currentIcon_;
    data_.uFlags = win32::NIF_MESSAGE | win32::NIF_ICON;
    data_.uCallbackMessage = trayCallbackMessage;
    mainWindowHook_ = [this](win32::TMessage& Message) { return MainWindowHook(Message); };
    // The component's own: nothing derived from it is made yet.
    TTrayIcon::RefreshIcon();
}

TTrayIcon::~TTrayIcon() {
    if (!designing()) {
        RemoveIcon();
        if (hooked_)
            shell_->unhookMainWindow(this);
        hooked_ = false;
        shell_->deallocateHWnd(data_.hWnd);
    }
    currentIcon_ = QIcon();
    delete timer_;
    timer_ = nullptr;
}

void TTrayIcon::SetVisible(bool Value) {
    visible_ = Value;
    if (designing())
        return;
    if (Value) {
        if (!shell_->shellNotifyIcon(win32::NIM_ADD, data_))
            throw EOutOfResources(QStringLiteral("Cannot Create System Shell Notification Icon"));
        SetHide(true);
        shell_->hookMainWindow(this, mainWindowHook_);
        hooked_ = true;
    } else {
        if (!shell_->shellNotifyIcon(win32::NIM_DELETE, data_))
            throw EOutOfResources(QStringLiteral("Cannot Remove System Shell Notification Icon"));
        SetHide(false);
        shell_->unhookMainWindow(this);
        hooked_ = false;
    }
}

void TTrayIcon::SetHint(const QString& Value) {
    if (Value == hint_)
        return;
    const QByteArray tip = core::toAnsi(Value);
    if (tip.size() >= win32::TNotifyIconData::TipSize)
        return;
    hint_ = Value;
    data_.szTip.fill('\0');
    std::copy(tip.cbegin(), tip.cend(), data_.szTip.begin());
    if (Value.isEmpty())
        data_.uFlags &= ~win32::NIF_TIP;
    else
        data_.uFlags |= win32::NIF_TIP;
    RefreshIcon();
}

void TTrayIcon::SetPopupMenu(TPopupMenu* Value) {
    popupMenu_ = Value;
    FreeNotification(Value);
}

void TTrayIcon::SetHide(bool Value) {
    hide_ = Value;
    if (!visible_)
        return;
    const win32::HWND application = shell_->applicationHandle();
    const bool minimised = shell_->isIconic(application);
    if (minimised && Value)
        shell_->showWindow(application, win32::SW_HIDE);
    else if (!minimised && !Value)
        shell_->showWindow(application, win32::SW_RESTORE);
}

void TTrayIcon::SetIcons(TImageList* Value) {
    icons_ = Value;
    FreeNotification(Value);
}

void TTrayIcon::SetAnimateInterval(int Value) {
    if (Value == interval_)
        return;
    interval_ = Value;
    if (Value > 0)
        timer_->setInterval(Value);
    setTimerEnabled(timerEnabled_);
}

void TTrayIcon::SetAnimate(bool Value) {
    if (icons_ || ComponentState().testFlag(csLoading))
        animate_ = Value;
    if (icons_ && !designing())
        setTimerEnabled(Value);
}

// An interval of 0 or less means no ticks, not ticks as fast as the event
// loop turns.
void TTrayIcon::setTimerEnabled(bool enabled) {
    timerEnabled_ = enabled;
    if (enabled && interval_ > 0)
        timer_->start();
    else
        timer_->stop();
}

void TTrayIcon::Loaded() {
    TComponent::Loaded();
    if (icons_) {
        setTimerEnabled(animate_);
        currentIcon_ = icons_->GetIcon(iconIndex_);
    } else {
        animate_ = false;
        currentIcon_ = shell_->applicationIcon();
    }
    RefreshIcon();
}

void TTrayIcon::Notification(QObject* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == icons_)
        icons_ = nullptr;
    else if (AComponent == popupMenu_)
        popupMenu_ = nullptr;
}

void TTrayIcon::TrayWindowProc(win32::TMessage& Message) {
    switch (Message.Msg) {
    case win32::WM_QUERYENDSESSION:
        Message.Result = 1;
        return;
    case win32::WM_ENDSESSION:
        RemoveIcon();
        return;
    case trayCallbackMessage:
        break;
    default:
        return;
    }

    // The state and the cursor are read as each message is handled.
    const auto read = [this](TShiftState button, TShiftState& shift, QPoint& at) {
        shift = CurrentShiftState() | button;
        at = shell_->getCursorPos();
    };
    TShiftState shift;
    QPoint at;
    switch (Message.LParam) {
    case win32::WM_MOUSEMOVE:
        if (OnMuuseMove) {
            read({}, shift, at);
            NotifyMouseMove(shift, at.x(), at.y());
        }
        break;
    case win32::WM_LBUTTONDOWN:
        read(ssLeft, shift, at);
        NotifyMouseDown(mbLeft, shift, at.x(), at.y());
        break;
    case win32::WM_LBUTTONUP:
        read(ssLeft, shift, at);
        if (OnClick)
            NotifyClick();
        NotifyMouseUp(mbLeft, shift, at.x(), at.y());
        if (restoreOn_ == imLeftClickUp)
            RestoreFromTray();
        if (popupMenuOn_ == imLeftClickUp)
            ShowPopupMenu();
        break;
    case win32::WM_LBUTTONDBLCLK:
        NotifyDoubleClick();
        if (restoreOn_ == imLeftDoubleClick)
            RestoreFromTray();
        if (popupMenuOn_ == imLeftDoubleClick)
            ShowPopupMenu();
        break;
    case win32::WM_RBUTTONDOWN:
        read(ssRight, shift, at);
        NotifyMouseDown(mbRight, shift, at.x(), at.y());
        break;
    case win32::WM_RBUTTONUP:
        read(ssRight, shift, at);
        NotifyMouseUp(mbRight, shift, at.x(), at.y());
        if (restoreOn_ == imRightClickUp)
            RestoreFromTray();
        if (popupMenuOn_ == imRightClickUp)
            ShowPopupMenu();
        break;
    case win32::WM_RBUTTONDBLCLK:
        NotifyDoubleClick();
        if (restoreOn_ == imRightDoubleClick)
            RestoreFromTray();
        if (popupMenuOn_ == imRightDoubleClick)
            ShowPopupMenu();
        break;
    case win32::WM_MBUTTONDOWN:
        read(ssMiddle, shift, at);
        NotifyMouseDown(mbMiddle, shift, at.x(), at.y());
        break;
    case win32::WM_MBUTTONUP:
        read(ssMiddle, shift, at);
        NotifyMouseUp(mbMiddle, shift, at.x(), at.y());
        break;
    case win32::WM_MBUTTONDBLCLK:
        NotifyDoubleClick();
        break;
    default:
        break;
    }
}

void TTrayIcon::NotifyClick() {
    if (restoreOn_ == imClick)
        RestoreFromTray();
    if (popupMenuOn_ == imClick)
        ShowPopupMenu();
    raise(OnClick, this);
}

void TTrayIcon::NotifyDoubleClick() {
    if (restoreOn_ == imDoubleClick)
        RestoreFromTray();
    if (popupMenuOn_ == imDoubleClick)
        ShowPopupMenu();
}

void TTrayIcon::NotifyMouseMove(TShiftState Shift, int X, int Y) {
    raise(OnMuuseMove, this, Shift, X, Y);
}

void TTrayIcon::NotifyMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (restoreOn_ == imMouseDown)
        RestoreFromTray();
    if (popupMenuOn_ == imMouseDown)
        ShowPopupMenu();
    raise(OnMouseDown, this, Button, Shift, X, Y);
}

void TTrayIcon::NotifyMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (restoreOn_ == imMouseUp)
        RestoreFromTray();
    if (popupMenuOn_ == imMouseUp)
        ShowPopupMenu();
    raise(OnMouseUp, this, Button, Shift, X, Y);
}

// Without images (none attached, the list removed, or an empty list) the
// step leaves the icon and IconIndex as they are, rather than blank the icon.
void TTrayIcon::AnimateStep(QObject* Sender) {
    Q_UNUSED(Sender);
    if (!icons_ || icons_->Count() == 0)
        return;
    const int count = icons_->Count();
    ShowIconAt(iconIndex_ < count - 1 ? iconIndex_ + 1 : 0);
}

void TTrayIcon::MinimizeToTray() {
    shell_->applicationMinimize();
    if (hide_)
        shell_->showWindow(shell_->applicationHandle(), win32::SW_HIDE);
    raise(OnMinimize, this);
}

void TTrayIcon::RestoreFromTray() {
    shell_->applicationRestore();
    const win32::HWND application = shell_->applicationHandle();
    shell_->showWindow(application, win32::SW_RESTORE);
    shell_->setForegroundWindow(application);
    raise(OnRestore, this);
}

void TTrayIcon::RefreshIcon() {
    if (designing())
        return;
    data_.hIcon = currentIcon_;
    if (visible_)
        shell_->shellNotifyIcon(win32::NIM_MODIFY, data_);
}

// Without a menu there is nothing to open, and nothing is brought forward.
void TTrayIcon::ShowPopupMenu() {
    if (!popupMenu_)
        return;
    const QPoint at = shell_->getCursorPos();
    if (const win32::HWND active = shell_->activeFormHandle())
        shell_->setForegroundWindow(active);
    shell_->popupMenu(*popupMenu_, at);
}

void TTrayIcon::ShowIconAt(int Index) {
    iconIndex_ = Index;
    if (icons_)
        currentIcon_ = icons_->GetIcon(Index);
    RefreshIcon();
}

void TTrayIcon::ShowApplicationIcon() {
    currentIcon_ = shell_->applicationIcon();
    RefreshIcon();
}

TShiftState TTrayIcon::CurrentShiftState() const {
    TShiftState state;
    if (shell_->getKeyState(win32::VK_SHIFT) < 0)
        state |= ssShift;
    if (shell_->getKeyState(win32::VK_CONTROL) < 0)
        state |= ssCtrl;
    if (shell_->getKeyState(win32::VK_MENU) < 0)
        state |= ssAlt;
    return state;
}

bool TTrayIcon::MainWindowHook(win32::TMessage& Message) {
    if (Message.Msg == win32::WM_SYSCOMMAND) {
        if (Message.WParam == win32::SC_MINIMIZE)
            MinimizeToTray();
        else if (Message.WParam == win32::SC_RESTORE)
            RestoreFromTray();
    }
    return false;
}

void TTrayIcon::RemoveIcon() {
    shell_->shellNotifyIcon(win32::NIM_DELETE, data_);
}

TTrayIcon* LoadTrayIcon(QObject* AOwner, std::shared_ptr<tray::TrayShell> Shell,
                        const TTrayIconProperties& Properties) {
    auto icon = std::make_unique<TTrayIcon>(AOwner, std::move(Shell));
    icon->BeginLoading();
    const TTrayIconProperties& p = Properties;
    if (p.Visible)
        icon->SetVisible(*p.Visible);
    if (p.Hint)
        icon->SetHint(*p.Hint);
    if (p.PopupMenu)
        icon->SetPopupMenu(*p.PopupMenu);
    if (p.Hide)
        icon->SetHide(*p.Hide);
    if (p.RestoreOn)
        icon->SetRestoreOn(*p.RestoreOn);
    if (p.PopupMenuOn)
        icon->SetPopupMenuOn(*p.PopupMenuOn);
    if (p.Icons)
        icon->SetIcons(*p.Icons);
    if (p.IconIndex)
        icon->SetIconIndex(*p.IconIndex);
    if (p.AnimateInterval)
        icon->SetAnimateInterval(*p.AnimateInterval);
    if (p.Animate)
        icon->SetAnimate(*p.Animate);

    const auto assign = [](auto& event, const auto& handler) {
        if (handler)
            event = handler;
    };
    assign(icon->OnMinimize, p.OnMinimize);
    assign(icon->OnRestore, p.OnRestore);
    assign(icon->OnClick, p.OnClick);
    assign(icon->OnMouseEnter, p.OnMouseEnter);
    assign(icon->OnMouseExit, p.OnMouseExit);
    assign(icon->OnMuuseMove, p.OnMuuseMove);
    assign(icon->OnMouseUp, p.OnMouseUp);
    assign(icon->OnMouseDown, p.OnMouseDown);
    assign(icon->OnAnimate, p.OnAnimate);
    assign(icon->OnCreate, p.OnCreate);
    assign(icon->OnDestroy, p.OnDestroy);
    assign(icon->OnActivate, p.OnActivate);
    assign(icon->OnDeactivate, p.OnDeactivate);

    icon->Loaded();
    return icon.release();
}
