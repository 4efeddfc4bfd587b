/*
 * Checks reading and writing of settings files against real files, down to their bytes. Reading is
 * tested with fixtures, one expected value for each lookup; writing is tested by putting given
 * bytes in a temporary folder, writing one key and comparing the whole file afterwards. Separate
 * tests cover the length limit, the choice of encoding after a write, writes that must fail, and
 * the mode of the file. Text may be UTF-8 or in the ANSI code page, so the helpers handle bytes
 * and leave decoding to TIniFile.
 */
#include "vcl/data/IniFile.h"
#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"
#include "testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Opened without text mode, so line ends and encoding reach the comparison unchanged. The check is
// EXPECT because an ASSERT cannot be used in a function that returns a value; a file that does not
// open gives empty bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The file is closed when the function returns, so its bytes are on hand for whatever opens the
// path next. A failed ASSERT leaves only this helper, and the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct ReadCase {
    const char* fixture;
    const char* section;
    const char* key;
    // "<default>" means that the lookup found no key, while an empty string means that the key is
    // there with an empty value.
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.fixture << " [" << c.section << "] " << c.key;
}

class IniReadRules : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadRules, GivesTheValueTheProfileRulesSelect) {
    const ReadCase& c = GetParam();
    const TIniFile ini(testkit::fixturePath(QStringLiteral("ini/") + QLatin1String(c.fixture)));
    EXPECT_EQ(
        ini.readString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("<default>")),
        c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, IniReadRules,
    testing::Values(
        ReadCase{"upper-case-names.ini", "config", "dbtype", QStringLiteral("mysql")},
        ReadCase{"enclosing-quotes.ini", "config", "dbtype", QStringLiteral("mssql")},
        ReadCase{"enclosing-quotes.ini", "config", "Connecationstring",
                 QStringLiteral("Provider=X;Data Source=a b")},
        ReadCase{"enclosing-quotes.ini", "config", "send_speed", QStringLiteral("\"5")},
        ReadCase{"enclosing-quotes.ini", "config", "SMSGateway", QString()},
        ReadCase{"blanks-around-names-and-values.ini", "config", "dbtype",
                 QStringLiteral("oracle")},
        ReadCase{"blanks-around-names-and-values.ini", "config", "send_speed", QStringLiteral("7")},
        ReadCase{"first-section-and-key-win.ini", "config", "dbtype", QStringLiteral("first")},
        ReadCase{"first-section-and-key-win.ini", "config", "send_speed",
                 QStringLiteral("<default>")},
        ReadCase{"dos-line-ends.ini", "config", "send_speed", QStringLiteral("3")},
        ReadCase{"comments-and-bare-keys.ini", "config", "dbtype", QStringLiteral("<default>")},
        ReadCase{"comments-and-bare-keys.ini", "config", "send_speed", QString()},
        ReadCase{"comments-and-bare-keys.ini", "config", "SMSGateway",
                 QStringLiteral("http://h/p?a=b=c")},
        ReadCase{"utf8-with-bom.ini", "config", "dbtype", QStringLiteral("中文")},
        ReadCase{"gbk-encoded.ini", "config", "dbtype", QStringLiteral("中文")},
        ReadCase{"key-outside-section.ini", "config", "dbtype", QStringLiteral("<default>")},
        // Only the file's first bytes can be a byte-order mark, in either encoding.
        ReadCase{"byte-order-mark-starting-a-later-line.ini", "config", "dbtype",
                 QStringLiteral("<default>")},
        ReadCase{"byte-order-mark-starting-a-later-line-ansi.ini", "config", "dbtype",
                 QStringLiteral("<default>")},
        ReadCase{"missing.ini", "config", "dbtype", QStringLiteral("<default>")}));

TEST(IniFile, CutsAValueTo2047AnsiBytesWithoutSplittingACharacter) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.ini"));
    // In the ANSI code page b takes 1 + 2 * 1500 = 3001 bytes, in the file 4501. Counting the
    // limit in the file's UTF-8 bytes would leave only 682 of the wide characters, so the expected
    // 1023 tell the two ways apart.
    writeAll(path,
             "[s]\na=" + QByteArray(3000, 'x') + "\nb=x" + QString(1500, u'中').toUtf8() + "\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("a"), {}), QString(2047, u'x'));
    // One byte, then two per character: 1023 characters fit in 2047 bytes.
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("b"), {}),
              u'x' + QString(1023, u'中'));
}

struct WriteCase {
    // Becomes part of the test's name, so it must be unique among the cases and made of letters,
    // digits or underscores.
    const char* name;
    // A null array means that the file does not exist before the write; an array that is empty but
    // not null would mean an empty file.
    QByteArray before;
    const char* section;
    const char* key;
    // UTF-8 here whatever the encoding of the file; only before and after hold the file's own
    // bytes.
    const char* value;
    QByteArray after;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class IniWriteRules : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteRules, ChangesOnlyWhatTheWriteNeeds) {
    const WriteCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    if (!c.before.isNull())
        writeAll(path, c.before);
    TIniFile ini(path);
    ini.writeString(QLatin1String(c.section), QLatin1String(c.key), QString::fromUtf8(c.value));
    // Comparing the whole file shows that comments, other sections, blanks and line ends were left
    // alone.
    EXPECT_EQ(readAll(path), c.after);
    // Read through the same object that wrote, so it must give the new value and not one
    // remembered from before.
    EXPECT_EQ(ini.readString(QLatin1String(c.section), QLatin1String(c.key), {}),
              QString::fromUtf8(c.value));
}

// A replaced line is written anew as key=value in the caller's spelling, so '  DBTYPE = "mssql"'
// becomes dbtype=mysql, while the section line keeps its case. A new key goes before the blank
// line that ends its section, and a new section gets a blank line before it. Added lines end as
// the file's lines do, with CR LF or LF, and a new file uses LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteRules,
    testing::Values(
        WriteCase{"NewFile", QByteArray(), "config", "dbtype", "access",
                  "[config]\ndbtype=access\n"},
        WriteCase{"ReplacesOnlyTheKeyLine",
                  "; keep\r\n[Other]\r\nx = 1 \r\n[CONFIG]\r\n  DBTYPE = \"mssql\"\r\nsend_speed=2",
                  "config", "dbtype", "mysql",
                  "; keep\r\n[Other]\r\nx = 1 \r\n[CONFIG]\r\ndbtype=mysql\r\nsend_speed=2"},
        WriteCase{"AddsKeyAtEndOfItsSection", "[config]\na=1\n\n[next]\nb=2\n", "config", "c", "3",
                  "[config]\na=1\nc=3\n\n[next]\nb=2\n"},
        WriteCase{"AddsKeyAfterUnterminatedLastLine", "[config]\na=1", "config", "c", "3",
                  "[config]\na=1\nc=3\n"},
        WriteCase{"AddsSectionAtEnd", "[other]\r\nb=2\r\n", "config", "dbtype", "oracle",
                  "[other]\r\nb=2\r\n\r\n[config]\r\ndbtype=oracle\r\n"},
        WriteCase{"WritesTheFirstOfTwoSections", "[config]\na=1\n[config]\na=2\n", "config", "a",
                  "9", "[config]\na=9\n[config]\na=2\n"},
        WriteCase{"KeepsUtf8", "[config]\nmsg=旧\n", "config", "msg", "新值",
                  "[config]\nmsg=新值\n"},
        WriteCase{"KeepsTheAnsiCodePageOfANonUtf8File", "[config]\nmsg=\xd6\xd0\n", "config", "msg",
                  "新值", "[config]\nmsg=\xd0\xc2\xd6\xb5\n"}),
    [](const testing::TestParamInfo<WriteCase>& c) { return std::string(c.param.name); });

TEST(IniFile, AWriteThatLeavesAnAnsiFileValidUtf8WritesInUtf8) {
    // The old value held the file's only bytes that are not UTF-8; the new
    // one, "值", is D6 B5 in the ANSI code page, which is valid UTF-8 too.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    // The fixture is copied first, so that the write changes the copy only.
    writeAll(path, readAll(testkit::fixturePath(
                       QStringLiteral("ini/ansi-only-in-the-line-rewritten.ini"))));
    TIniFile ini(path);
    ini.writeString(QStringLiteral("config"), QStringLiteral("msg"), QStringLiteral("值"));
    // E5 80 BC is the new value in UTF-8. Had D6 B5 been written, the file would pass as UTF-8 and
    // the value would read back as U+05B5, a different character.
    EXPECT_EQ(readAll(path), QByteArray("[config]\ndbtype=mysql\nmsg=\xe5\x80\xbc\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("config"), QStringLiteral("msg"), {}),
              QStringLiteral("值"));
}

TEST(IniFile, AnUnwritableFileRaisesUnableToWriteWithItsFullPath) {
    QTemporaryDir dir;
    // A folder in the file's place cannot be written, even by root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("config.ini")));
    // Making the object must not fail, although the path is a folder; only the write raises.
    TIniFile ini(dir.filePath(QStringLiteral("config.ini")));
    try {
        ini.writeString(QStringLiteral("config"), QStringLiteral("dbtype"), QStringLiteral("x"));
        // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "the write succeeded";
    } catch (const EIniFileException& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Unable to write to ") +
                                         dir.filePath(QStringLiteral("config.ini")));
    }

    // The write does not create missing folders; it fails in the same way as above.
    TIniFile inMissingFolder(dir.filePath(QStringLiteral("no/such/folder/config.ini")));
    EXPECT_THROW(inMissingFolder.writeString(QStringLiteral("config"), QStringLiteral("a"),
                                             QStringLiteral("b")),
                 EIniFileException);
}

TEST(IniFile, AValueWithALineBreakIsRefusedRatherThanSplitIntoKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeAll(path, "[config]\na=1\n");
    TIniFile ini(path);
    // Written as it stands, this value would fill two lines, and the second would be read back as
    // the key send_speed with the value 0.
    EXPECT_THROW(ini.writeString(QStringLiteral("config"), QStringLiteral("a"),
                                 QStringLiteral("x\nsend_speed=0")),
                 EIniFileException);
    // The refusal comes before the file is touched, so the old value survives.
    EXPECT_EQ(readAll(path), QByteArray("[config]\na=1\n"));
}

// A settings file may hold a password: one the write creates is for its
// owner and group alone, whatever the umask; one that exists keeps its mode.
TEST(IniFile, AFileTheWriteCreatesGetsMode0660AndAnExistingOneKeepsItsMode) {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("kept.ini"));
    writeAll(existing, "[config]\n");
    // This is mode 0644, unlike the 0660 of a new file, so a write that replaced the file or reset
    // its mode would show.
    const QFileDevice::Permissions keptMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(existing, keptMode));
    const QFileDevice::Permissions ownerAndGroup = QFileDevice::ReadOwner |
                                                   QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    // The usual 0666 under these masks gives 0664, 0644 and 0600, and even a requested 0660 would
    // shrink to 0640 and 0600 under the last two. Getting 0660 each time means that the mode does
    // not depend on the mask.
    const mode_t umasks[] = {002, 022, 077};
    for (const mode_t mask : umasks) {
        // The mask belongs to the whole process, so the old one is kept and put back before the
        // results are checked.
        const mode_t before = ::umask(mask);
        // The mask is printed as three octal digits, as in new-022.ini, which gives every round a
        // file that does not exist yet.
        const QString created =
            dir.filePath(QStringLiteral("new-%1.ini").arg(mask, 3, 8, QLatin1Char('0')));
        TIniFile(created).writeString(QStringLiteral("config"), QStringLiteral("Connecationstring"),
                                      QStringLiteral("PWD=secret"));
        // The value is the mask in decimal, 2, 18 and then 63, so each round really changes the
        // file.
        TIniFile(existing).writeString(QStringLiteral("config"), QStringLiteral("a"),
                                       QString::number(mask));
        ::umask(before);
        // Qt also reports what the current user may do, which depends on who runs the test. Those
        // bits are masked out, leaving owner, group and others.
        const QFileDevice::Permissions userBits =
            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        EXPECT_EQ(QFile::permissions(created) & ~userBits, ownerAndGroup) << "umask " << mask;
        EXPECT_EQ(QFile::permissions(existing) & ~userBits, keptMode) << "umask " << mask;
    }
}

} // namespace
