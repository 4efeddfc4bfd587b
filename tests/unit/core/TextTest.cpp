#include "core/ExecutableFolder.h"
#include "core/text/AnsiCodePage.h"
#include "core/text/Clock.h"
#include "core/text/TextRules.h"
#include "testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(AnsiCodePage, RoundTripsAndCountsBytes) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("abc 123"), QByteArray("abc 123")},
        {QStringLiteral("中文"), QByteArray("\xd6\xd0\xce\xc4")},
        {QStringLiteral("，"), QByteArray("\xa3\xac")},
        // Outside GBK: four bytes each in GB18030.
        {QStringLiteral("€"), QByteArray("\xa2\xe3")},
        {QString::fromUcs4(U"\U00020000"), QByteArray("\x95\x32\x82\x36")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::toAnsi(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(core::fromAnsi(c.bytes), c.text) << c.text.toStdString();
        EXPECT_EQ(core::ansiByteCount(c.text), c.bytes.size()) << c.text.toStdString();
    }
}

TEST(AnsiCodePage, ALeadingZeroWidthNoBreakSpaceIsACharacterNotAByteOrderMark) {
    QFile fixture(testkit::fixturePath(QStringLiteral("ansi/leading-feff-is-a-character.txt")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();
    const QString text = QChar(0xFEFF) + QStringLiteral("中文");
    EXPECT_EQ(core::toAnsi(text), bytes);
    EXPECT_EQ(core::fromAnsi(bytes), text);
}

// Older mappings gave these characters private-use code points; GBK writes
// them in two bytes, which read back as the standard characters.
TEST(AnsiCodePage, PrivateUseCharactersOfOlderMappingsAreWrittenAsTheirStandardOnes) {
    QFile fixture(testkit::fixturePath(QStringLiteral("ansi/legacy-private-use-characters.txt")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();
    const char32_t privateUse[] = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794,
                                   0xE795, 0xE796, 0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B,
                                   0xE82C, 0xE831, 0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864};
    const char32_t standard[] = {0xFE10,  0xFE12,  0xFE11, 0xFE13, 0xFE14,  0xFE15,
                                 0xFE16,  0xFE17,  0xFE18, 0xFE19, 0x20087, 0x20089,
                                 0x200CC, 0x9FB4,  0x9FB5, 0x9FB6, 0x9FB7,  0x215D7,
                                 0x9FB8,  0x2298F, 0x9FB9, 0x9FBA, 0x241FE, 0x9FBB};
    const QString text = QString::fromUcs4(privateUse, std::size(privateUse));
    EXPECT_EQ(core::toAnsi(text), bytes);
    EXPECT_EQ(core::ansiByteCount(text), 2 * text.size());
    EXPECT_EQ(core::toAnsi(QStringLiteral("a") + text.left(1) + QStringLiteral("中")),
              "a" + bytes.left(2) + "\xd6\xd0");
    EXPECT_EQ(core::fromAnsi(bytes), QString::fromUcs4(standard, std::size(standard)));
    EXPECT_EQ(core::toAnsi(core::fromAnsi(bytes)), bytes);
}

TEST(AnsiCodePage, InvalidBytesBecomeReplacementCharactersAndTheRestSurvives) {
    EXPECT_EQ(core::fromAnsi(QByteArray("a\xff"
                                        "b")),
              QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(core::fromAnsi(QByteArray("ab\xd6")), QStringLiteral("ab\uFFFD"));
}

TEST(AnsiCodePage, TruncatesAtCharacterBoundaries) {
    EXPECT_EQ(core::truncateToAnsiBytes(QStringLiteral("a中b"), 2), QStringLiteral("a"));
    EXPECT_EQ(core::truncateToAnsiBytes(QStringLiteral("a中b"), 3), QStringLiteral("a中"));
    EXPECT_EQ(core::truncateToAnsiBytes(QStringLiteral("a中b"), 9), QStringLiteral("a中b"));
}

TEST(AnsiCodePage, DecodesNamedCharsets) {
    EXPECT_EQ(core::decodeCharset("\xd6\xd0", "gb2312"), QStringLiteral("中"));
    EXPECT_EQ(core::decodeCharset("\xe9", "ISO-8859-1"), QStringLiteral("é"));
    EXPECT_EQ(core::decodeCharset("x", "no-such-charset"), std::nullopt);
}

TEST(TextRules, TrimRemovesControlsAndBlanksAtBothEndsOnly) {
    EXPECT_EQ(core::trimText(QStringLiteral(" \t\r\n\x01 a \t b\x1f \x7f")),
              QStringLiteral("a \t b\x1f \x7f"));
    EXPECT_EQ(core::trimText(QStringLiteral(" \r\n ")), QString());
    EXPECT_EQ(core::trimText(QStringLiteral("\u3000x\u3000")), QStringLiteral("\u3000x\u3000"));
}

TEST(Clock, DateTimeTextDropsTheTimeOnlyAtExactMidnight) {
    const QDate day(2026, 12, 31);
    EXPECT_EQ(core::dateTimeText(QDateTime(day, QTime(4, 14, 51))),
              QStringLiteral("2026-12-31 04:14:51"));
    EXPECT_EQ(core::dateTimeText(QDateTime(day, QTime(0, 0))), QStringLiteral("2026-12-31"));
    EXPECT_EQ(core::dateTimeText(QDateTime(day, QTime(0, 0, 1))),
              QStringLiteral("2026-12-31 00:00:01"));
    EXPECT_EQ(core::timeText(QDateTime(day, QTime(0, 0))), QStringLiteral("00:00:00"));
    EXPECT_EQ(core::timeText(QDateTime(day, QTime(23, 5, 9))), QStringLiteral("23:05:09"));
}

TEST(Clock, TestsCanSetTheClock) {
    const QDateTime fixed(QDate(2026, 1, 2), QTime(3, 4, 5));
    core::setClockForTesting([=] { return fixed; });
    EXPECT_EQ(core::currentDateTime(), fixed);
    core::setClockForTesting({});
    EXPECT_NE(core::currentDateTime(), fixed);
}

TEST(ExecutableFolder, IsTheProgramsFolderWithASeparator) {
    EXPECT_EQ(core::executableFolder(), QCoreApplication::applicationDirPath() + u'/');
}

// The packaged layout both ways: a program folder under /usr/lib/sms-relay
// keeps its settings under /var/lib/sms-relay, and back; every other folder
// is its own settings folder.
TEST(SettingsFolder, IsUnderVarLibForAPackagedProgramElseTheExecutablesFolder) {
    const struct {
        const char* programFolder;
        const char* settingsFolder;
    } cases[] = {
        {"/usr/lib/sms-relay/multi-relay", "/var/lib/sms-relay/multi-relay/"},
        {"/usr/lib/sms-relay/mysql-relay/", "/var/lib/sms-relay/mysql-relay/"},
        {"/usr/local/lib/sms-relay/multi-relay", "/usr/local/lib/sms-relay/multi-relay/"},
        {"/opt/relay/lib/sms-relay/ado-relay", "/opt/relay/lib/sms-relay/ado-relay/"},
        {"/usr/lib/sms-relay", "/usr/lib/sms-relay/"},
        {"/usr/lib/sms-relay/a/b", "/usr/lib/sms-relay/a/b/"},
        {"/usr/lib/sms-relay/..", "/usr/lib/sms-relay/../"},
        {"/tmp/build/src/programs/multi-relay", "/tmp/build/src/programs/multi-relay/"},
    };
    for (const auto& c : cases) {
        const QString programFolder = QString::fromLatin1(c.programFolder);
        const QString settingsFolder = QString::fromLatin1(c.settingsFolder);
        EXPECT_EQ(core::settingsFolderFor(programFolder), settingsFolder) << c.programFolder;
        EXPECT_EQ(core::programFolderFor(settingsFolder),
                  programFolder.endsWith(u'/') ? programFolder : programFolder + u'/')
            << c.settingsFolder;
    }
    // Settings folders that no packaged program has are their own program folder.
    for (const char* folder : {"/var/lib/sms-relay", "/var/lib/sms-relay/a/b", "/var/lib/other/x"})
        EXPECT_EQ(core::programFolderFor(QString::fromLatin1(folder)),
                  QString::fromLatin1(folder) + u'/')
            << folder;
}

} // namespace
