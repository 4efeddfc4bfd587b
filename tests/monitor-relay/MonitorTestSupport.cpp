#include "MonitorTestSupport.h"

#include "Application.h"
#include "Clock.h"
#include "ExecutableFolder.h"
#include "LogMemo.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

ExecutableFolder::ExecutableFolder() {
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    setExecutableFolderForTesting(path());
}

ExecutableFolder::~ExecutableFolder() {
    setExecutableFolderForTesting(QString());
}

QString ExecutableFolder::path() const {
    return dir_.path() + u'/';
}

void ExecutableFolder::writeDbIni(const QString& text) const {
    QFile file(path() + QStringLiteral("db.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write db.ini");
}

FixedClock::FixedClock(QDateTime now)
    : now_(std::move(now)) {
    setClockForTesting([this] { return now_; });
}

FixedClock::~FixedClock() {
    setClockForTesting({});
}

void FixedClock::set(QDateTime now) {
    now_ = std::move(now);
}

ErrorBoxes::ErrorBoxes() {
    TApplication::setErrorBoxHandlerForTesting(
        [this](const QString& caption, const QString& text) { shown << caption + u'|' + text; });
}

ErrorBoxes::~ErrorBoxes() {
    TApplication::setErrorBoxHandlerForTesting({});
}

void showWindow(TForm1& form) {
    const qsizetype before = form.Memo1->lineCount();
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo1->lineCount() > before; }, 30000))
        << "FormShow did not run";
}

QStringList memoLines(const TForm1& form) {
    QStringList lines;
    for (qsizetype i = 0; i < form.Memo1->lineCount(); ++i)
        lines << form.Memo1->line(i);
    return lines;
}

void pick(TForm1& form, const QString& seconds) {
    const int index = form.ttn->findText(seconds);
    ASSERT_GE(index, 0) << "ttn has no item " << seconds.toStdString();
    form.ttn->setCurrentIndex(index);
    emit form.ttn->activated(index);
}

MonitoringState monitoringState(const TForm1& form) {
    return {form.Timer1->isActive(), form.aabt->text(), form.windowTitle()};
}

void PrintTo(const MonitoringState& state, std::ostream* os) {
    *os << "{timer " << (state.timerEnabled ? "enabled" : "disabled") << ", button \""
        << state.button.toStdString() << "\", caption \"" << state.caption.toStdString() << "\"}";
}

void endProcess(qint64 pid, int signal) {
    if (::kill(static_cast<pid_t>(pid), signal) != 0)
        throw std::runtime_error("cannot signal process " + std::to_string(pid));
    // The third field of /proc/<pid>/stat is the state; Z once it has ended.
    const auto ended = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype afterName = text.lastIndexOf(')');
        return afterName >= 0 && text.mid(afterName + 2, 1) == "Z";
    };
    const QDeadlineTimer deadline(60000);
    while (!ended()) {
        if (deadline.hasExpired())
            throw std::runtime_error("process " + std::to_string(pid) + " did not end");
        QThread::msleep(20);
    }
}
