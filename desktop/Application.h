#pragma once

#include <QApplication>
#include <functional>

// The application object. A failure that escapes an event handler is caught
// here, in the one place where events are dispatched, and shown in an error
// box; the program goes on.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    // The caption of error boxes: the program's name unless set otherwise.
    QString title() const;
    void setTitle(const QString& title);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the error box for a failure's message.
    void showException(const QString& message);

    // Replaces the modal box, so tests see each box without a person to close
    // it; an empty function restores the real box.
    using ErrorBoxHandler = std::function<void(const QString& caption, const QString& text)>;
    static void setErrorBoxHandlerForTesting(ErrorBoxHandler handler);

private:
    QString title_;
};

// The text of an error box: the message with a full stop added when its last
// character comes after '.' in code order (so "…value" gets one, "…(3)" not).
QString errorBoxText(const QString& message);
