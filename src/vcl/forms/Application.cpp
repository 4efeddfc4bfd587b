#include "vcl/forms/Application.h"

#include "core/Exceptions.h"
#include "core/output/OutputLine.h"
#include "core/text/Clock.h"
#include "vcl/forms/Headless.h"
#include "vcl/forms/QuietStart.h"

#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>

namespace {

TApplication::ErrorBoxHandler& errorBoxHandler() {
    static TApplication::ErrorBoxHandler handler;
    return handler;
}

// Qt's platform plugin speaks while the base class starts: the quiet start
// comes first.
int& afterQuietStart(int& argc) {
    quietQtStart();
    return argc;
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(afterQuietStart(argc), argv) {}

QString TApplication::title() const {
    return title_.isEmpty() ? QFileInfo(applicationFilePath()).completeBaseName() : title_;
}

void TApplication::setTitle(const QString& title) {
    title_ = title;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& failure) {
        showException(failure.message());
    } catch (const std::exception& failure) {
        showException(QString::fromLocal8Bit(failure.what()));
    }
    return false;
}

void TApplication::showException(const QString& message) const {
    const QString text = errorBoxText(message);
    if (errorBoxHandler()) {
        errorBoxHandler()(title(), text);
        return;
    }
    if (runsWithoutScreen()) {
        // The failure ends a handler; the program goes on.
        core::writeOutputLine(
            stderr,
            core::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + title() +
                QStringLiteral(": ") + text,
            core::Priority::Warning);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok);
    box.exec();
}

void TApplication::setErrorBoxHandlerForTesting(ErrorBoxHandler handler) {
    errorBoxHandler() = std::move(handler);
}

void runHandler(const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return;
    } catch (const Exception& failure) {
        message = failure.message();
    } catch (const std::exception& failure) {
        message = QString::fromLocal8Bit(failure.what());
    }
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance()))
        app->showException(message);
    else
        qCritical("%s", qUtf8Printable(message));
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}
