#include "tests/gui/monitor/MonitorTestSupport.h"

#include "core/ExecutableFolder.h"
#include "core/text/Clock.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/LogMemo.h"

#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>

ExecutableFolder::ExecutableFolder() {
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    core::setExecutableFolderForTesting(path());
}

ExecutableFolder::~ExecutableFolder() {
    core::setExecutableFolderForTesting(QString());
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
    core::setClockForTesting([this] { return now_; });
}

FixedClock::~FixedClock() {
    core::setClockForTesting({});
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

void showWindow(monitor::TForm1& form) {
    const qsizetype before = form.Memo1()->lineCount();
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo1()->lineCount() > before; }, 30000))
        << "FormShow did not run";
}

QStringList memoLines(const monitor::TForm1& form) {
    QStringList lines;
    for (qsizetype i = 0; i < form.Memo1()->lineCount(); ++i)
        lines << form.Memo1()->line(i);
    return lines;
}

void pick(monitor::TForm1& form, const QString& seconds) {
    const int index = form.ttn()->findText(seconds);
    ASSERT_GE(index, 0) << "ttn has no item " << seconds.toStdString();
    form.ttn()->setCurrentIndex(index);
    emit form.ttn()->activated(index);
}

MonitoringState monitoringState(const monitor::TForm1& form) {
    return {form.Timer1()->isActive(), form.aabt()->text(), form.windowTitle()};
}

void PrintTo(const MonitoringState& state, std::ostream* os) {
    *os << "{timer " << (state.timerEnabled ? "enabled" : "disabled") << ", button \""
        << state.button.toStdString() << "\", caption \"" << state.caption.toStdString() << "\"}";
}
