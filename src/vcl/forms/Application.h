#pragma once

#include <QApplication>
#include <functional>

// The application object, started quietly (QuietStart.h). A failure that
// escapes an event handler is shown in its error box and the program goes
// on. Handlers are run through runHandler (or connected through guarded),
// which catches at the handler's own edge: Qt's event code does not clean up
// after an exception passing through it. The event dispatch catches too, as
// a last resort.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    // The caption of error boxes: the program's name unless set otherwise.
    QString title() const;
    void setTitle(const QString& title);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the error box for a failure's message. On a platform without a
    // screen (offscreen, minimal) nobody could see or close the box: the
    // message then goes to standard error instead, after the date, the
    // caption and ": ", and the program goes on at once.
    void showException(const QString& message) const;
    // Whether showException shows a box (a screen, or a test's handler).
    bool canShowErrorBox() const;

    // A setting the program cannot run with, where no box can show it
    // (runSettingsStep): standard error says so, no further handler runs,
    // and the message loop ends with badSettingExitStatus as soon as it runs.
    void endForBadSetting(const QString& message, const QString& settingsFile);
    bool ending() const { return ending_; }

    // Replaces the modal box, so tests see each box without a person to close
    // it; an empty function restores the real box.
    using ErrorBoxHandler = std::function<void(const QString& caption, const QString& text)>;
    static void setErrorBoxHandlerForTesting(ErrorBoxHandler handler);

private:
    QString title_;
    bool ending_ = false;
};

namespace vcl {

// The exit status of a program without a screen that ends for a setting it
// cannot run with.
inline constexpr int badSettingExitStatus = 2;

// Runs an event handler; a failure escaping it goes to the application's
// error box and no further. Once the program is ending for a bad setting, no
// handler runs.
void runHandler(const std::function<void()>& handler);

// Runs the step of a handler that reads and checks the program's settings
// from settingsFile: every gateway's settings, and every key a gateway
// checks, pass through here. A failure escaping the step is a setting the
// program cannot run with. With a screen it goes on to the handler's error
// box, as any handler's failure does; without one it ends the program
// (TApplication::endForBadSetting) and the handler with it.
void runSettingsStep(const QString& settingsFile, const std::function<void()>& step);

// A handler for connect() that runs the window's method through runHandler:
//   connect(button, &QPushButton::clicked, this, guarded(this, &TForm1::Button2Click));
template <typename Object> auto guarded(Object* object, void (Object::*method)()) {
    return [object, method] { runHandler([object, method] { (object->*method)(); }); };
}

// The text of an error box: the message with a full stop added when its last
// character comes after '.' in code order (so "…value" gets one, "…(3)" not).
QString errorBoxText(const QString& message);

} // namespace vcl
