/*
 * Helpers that let the monitor window tests drive a form as an operator would and read back what
 * it shows. The window is shown first, its memo, timer and captions are then read as plain values,
 * and requests are taken from the stub service's record.
 */
#include "tests/gui/monitor/MonitorTestSupport.h"

#include "testkit/PrivateMariaDb.h"

#include "testkit/StubSmsService.h"
#include "vcl/forms/LogMemo.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>

PrivateServerSetting::PrivateServerSetting(const QString& hostName)
    : proxy("http_proxy", stub.proxyUrl()) {
    folder.writeDbIni(testkit::PrivateMariaDb::dbIni(hostName));
    stub.respondWith(200, "0,1");
}

void showWindow(monitor::TForm1& form) {
    const qsizetype before = form.Memo1()->lineCount();
    form.show();
    // The count is taken before show(), so a line written during show() itself also ends the wait.
    // On a timeout ASSERT_TRUE leaves only this helper; the calling test runs on.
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
    // setCurrentIndex() does not emit activated(), which QComboBox keeps for the user's own
    // choice, so it is emitted by hand.
    emit form.ttn()->activated(index);
}

std::vector<QString> sentQueries(const testkit::StubSmsService& stub, const QString& endpoint) {
    std::vector<QString> queries;
    const QString prefix = endpoint + u'?';
    for (const testkit::StubSmsService::Request& r : stub.requests()) {
        const QString target = QString::fromStdString(r.target);
        EXPECT_EQ(r.method, "GET");
        EXPECT_TRUE(target.startsWith(prefix)) << r.target;
        // A mismatch is reported but still yields an entry, so the result keeps one per request,
        // in order.
        queries.push_back(target.mid(prefix.size()));
    }
    return queries;
}

MonitoringState monitoringState(const monitor::TForm1& form) {
    return {form.Timer1()->isActive(), form.aabt()->text(), form.windowTitle()};
}

void PrintTo(const MonitoringState& state, std::ostream* os) {
    *os << "{timer " << (state.timerEnabled ? "enabled" : "disabled") << ", button \""
        << state.button.toStdString() << "\", caption \"" << state.caption.toStdString() << "\"}";
}
