/*
 * Checks what happens to an error message once an exception leaves an event handler: how its text
 * is punctuated, that the box handler receives it and that it goes to standard error when no
 * screen exists. The tests share the process's one application object and set its title. Handlers
 * and clocks installed for testing are global too, so each test that installs one removes it at
 * its end.
 */
#include "vcl/forms/Application.h"
#include "core/Exceptions.h"
#include "core/text/Clock.h"
#include "testkit/CapturedOutput.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using vcl::errorBoxText;
using vcl::guarded;

TEST(Application, ErrorBoxTextAddsAFullStopOnlyAfterCharactersBeyondIt) {
    EXPECT_EQ(errorBoxText(QStringLiteral("'x' is not a valid integer value")),
              QStringLiteral("'x' is not a valid integer value."));
    EXPECT_EQ(errorBoxText(QStringLiteral("Unable to write to /a/config.ini")),
              QStringLiteral("Unable to write to /a/config.ini."));
    // A closing parenthesis sorts before the full stop in ASCII, so nothing is added, whereas the
    // letters in the two cases above sort after it.
    EXPECT_EQ(errorBoxText(QStringLiteral("List index out of bounds (3)")),
              QStringLiteral("List index out of bounds (3)"));
    EXPECT_EQ(errorBoxText(QStringLiteral("done.")), QStringLiteral("done."));
    EXPECT_EQ(errorBoxText(QString()), QString());
}

TEST(Application, AFailureEscapingAHandlerShowsTheErrorBoxAndTheProgramGoesOn) {
    QStringList boxes;
    TApplication::setErrorBoxHandlerForTesting(
        [&](const QString& caption, const QString& text) { boxes << caption + u'|' + text; });
    // The cast is valid only if the test program's main created a TApplication.
    auto* app = static_cast<TApplication*>(QCoreApplication::instance());
    app->setTitle(QStringLiteral("multi-relay"));

    QPushButton button;
    int clicks = 0;
    struct Window {
        int* clicks;
        void Button1Click() {
            ++*clicks;
            throw EConvertError(QStringLiteral("'abc' is not a valid integer value"));
        }
    } window{&clicks};
    QObject::connect(&button, &QPushButton::clicked, &button,
                     guarded(&window, &Window::Button1Click));
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    // The second click shows that the first exception left the button and the event handling
    // working.
    QTest::mouseClick(&button, Qt::LeftButton);

    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxes,
              QStringList(2, QStringLiteral("multi-relay|'abc' is not a valid integer value.")));
    TApplication::setErrorBoxHandlerForTesting({});
}

// The tests run on the offscreen platform, where nobody could close a box.
TEST(Application, WithoutAScreenTheErrorGoesToStandardErrorAndTheProgramGoesOnAtOnce) {
    // Fixes the time, so that the date prefix of the line can be compared exactly.
    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)); });
    auto* app = static_cast<TApplication*>(QCoreApplication::instance());
    app->setTitle(QStringLiteral("multi-relay"));
    testkit::CapturedOutput err(STDERR_FILENO);
    app->showException(QStringLiteral("'abc' is not a valid integer value"));
    EXPECT_EQ(err.written(),
              QByteArray("2026-12-31 04:14:51 multi-relay: 'abc' is not a valid integer value.\n"));
    core::setClockForTesting({});
}

} // namespace
