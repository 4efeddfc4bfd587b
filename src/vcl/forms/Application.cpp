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
    vcl::quietQtStart();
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
    } catch (const EAbort&) {
    } catch (const Exception& failure) {
        showException(failure.message());
    } catch (const std::exception& failure) {
        showException(QString::fromLocal8Bit(failure.what()));
    }
    return false;
}

bool TApplication::canShowErrorBox() const {
    return errorBoxHandler() || !vcl::runsWithoutScreen();
}

namespace {

QString datedLine(const QString& text) {
    return core::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text;
}

} // namespace

void TApplication::showException(const QString& message) const {
    const QString text = vcl::errorBoxText(message);
    if (errorBoxHandler()) {
        errorBoxHandler()(title(), text);
        return;
    }
    if (!canShowErrorBox()) {
        // The failure ends a handler; the program goes on.
        core::writeOutputLine(stderr, datedLine(title() + QStringLiteral(": ") + text),
                              core::Priority::Warning);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok);
    box.exec();
}

void TApplication::endForBadSetting(const QString& message, const QString& settingsFile) {
    core::writeOutputLine(
        stderr,
        datedLine(QStringLiteral("%1: %2; %3 holds a setting that the program cannot "
                                 "run with, and without a screen to show this on it "
                                 "ends (exit status %4)")
                      .arg(title(), message, settingsFile)
                      .arg(vcl::badSettingExitStatus)),
        core::Priority::Error);
    if (ending_)
        return;
    ending_ = true;
    // Posted: a handler that runs before the message loop (the first showing)
    // ends the loop as soon as it starts.
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::exit(vcl::badSettingExitStatus); }, Qt::QueuedConnection);
}

void TApplication::setErrorBoxHandlerForTesting(ErrorBoxHandler handler) {
    errorBoxHandler() = std::move(handler);
}

namespace vcl {

void runHandler(const std::function<void()>& handler) {
    auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    if (app && app->ending())
        return;
    QString message;
    try {
        handler();
        return;
    } catch (const EAbort&) {
        return;
    } catch (const Exception& failure) {
        message = failure.message();
    } catch (const std::exception& failure) {
        message = QString::fromLocal8Bit(failure.what());
    }
    if (app)
        app->showException(message);
    else
        qCritical("%s", qUtf8Printable(message));
}

void runSettingsStep(const QString& settingsFile, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& failure) {
        auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
        if (!app || app->canShowErrorBox())
            throw;
        const auto* known = dynamic_cast<const Exception*>(&failure);
        app->endForBadSetting(known ? known->message() : QString::fromLocal8Bit(failure.what()),
                              settingsFile);
        throw EAbort(QStringLiteral("a bad setting ends the program"));
    }
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace vcl
