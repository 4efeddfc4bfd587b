// Which of Qt's messages the quiet start drops: the platform plugins' known
// words that name no fault of the program, and nothing else.
#include "vcl/forms/QuietStart.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(QuietStart, DropsOnlyThePlatformsKnownMessages) {
    const struct {
        QString message;
        bool dropped;
    } cases[] = {
        {u"This plugin does not support propagateSizeHints()"_s, true},
        {u"This plugin does not support raise()"_s, true},
        {u"This plugin does not support grabbing the keyboard"_s, true},
        {u"QObject::connect: No such signal "
         u"QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)"_s,
         true},
        // Real faults, which a user or a developer can act on.
        {u"QObject::connect: No such signal QTimer::fired()"_s, false},
        {u"QApplication: invalid style override 'x' passed, ignoring it."_s, false},
        {u"QSqlDatabase: QMYSQL driver not loaded"_s, false},
        {u"QStandardPaths: runtime directory '/tmp/x' is not owned by UID 0, but a directory "
         u"permissions 0700 owned by UID 1 GID 1"_s,
         false},
        {u"the plugin does not support raise()"_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vcl::isQtPlatformNoise(c.message), c.dropped) << c.message.toStdString();
}

} // namespace
