// The one place that every gateway's settings pass through (runSettingsStep):
// a setting the program cannot run with goes to the error box where one can
// be shown, and ends the program where none can: no further handler runs and
// the message loop ends with status 2 as soon as it runs. The second test
// leaves the application ending, so it comes last.
#include "core/Exceptions.h"
#include "core/text/Clock.h"
#include "testkit/CapturedOutput.h"
#include "vcl/forms/Application.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using vcl::badSettingExitStatus;
using vcl::runHandler;
using vcl::runSettingsStep;

void badSendSpeed() {
    throw EConvertError(u"'abc' is not a valid integer value"_s);
}

TEST(SettingsStep, WithAScreenABadSettingGoesToTheErrorBoxAndTheProgramGoesOn) {
    QStringList boxes;
    TApplication::setErrorBoxHandlerForTesting(
        [&](const QString& caption, const QString& text) { boxes << caption + u'|' + text; });
    auto* app = static_cast<TApplication*>(QCoreApplication::instance());
    app->setTitle(u"multi-relay"_s);
    int after = 0;
    runHandler([&] {
        runSettingsStep(u"/a/config.ini"_s, badSendSpeed);
        ++after;
    });
    EXPECT_EQ(after, 0) << "the failure ends the handler";
    EXPECT_EQ(boxes, QStringList{u"multi-relay|'abc' is not a valid integer value."_s});
    EXPECT_FALSE(app->ending());
    runHandler([&] { ++after; });
    EXPECT_EQ(after, 1);
    TApplication::setErrorBoxHandlerForTesting({});
}

// The tests run on the offscreen platform, where no box can be shown.
TEST(SettingsStep, WithoutAScreenABadSettingEndsTheProgramWithStatusTwo) {
    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)); });
    auto* app = static_cast<TApplication*>(QCoreApplication::instance());
    app->setTitle(u"multi-relay"_s);
    testkit::CapturedOutput err(STDERR_FILENO);
    int after = 0;
    runHandler([&] {
        runSettingsStep(u"/a/config.ini"_s, badSendSpeed);
        ++after;
    });
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(app->ending());
    EXPECT_EQ(err.written(),
              QByteArray("2026-12-31 04:14:51 multi-relay: 'abc' is not a valid integer value; "
                         "/a/config.ini holds a setting that the program cannot run with, and "
                         "without a screen to show this on it ends (exit status 2)\n"));
    runHandler([&] { ++after; });
    EXPECT_EQ(after, 0) << "a handler ran while the program was ending";
    EXPECT_EQ(QApplication::exec(), badSettingExitStatus);
    core::setClockForTesting({});
}

} // namespace
