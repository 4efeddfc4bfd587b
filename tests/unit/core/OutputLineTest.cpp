#include "core/output/OutputLine.h"
#include "testkit/CapturedOutput.h"
#include "testkit/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(OutputLine, EscapesEveryControlCharacterAndTheBackslash) {
    struct Case {
        QString text;
        QString escaped;
    };
    const Case cases[] = {
        {QStringLiteral("账号:acct/状态:100 € ok"), QStringLiteral("账号:acct/状态:100 € ok")},
        {QStringLiteral("a\r\n2026-12-31 00:00:00 forged"),
         QStringLiteral("a\\r\\n2026-12-31 00:00:00 forged")},
        {QString::fromUtf16(u"nul\0end", 7), QStringLiteral("nul\\0end")},
        {QStringLiteral("\x1b[31mred\x07\x7f\t"), QStringLiteral("\\x1b[31mred\\x07\\x7f\\t")},
        {QStringLiteral("\x01\x1f"), QStringLiteral("\\x01\\x1f")},
        {QStringLiteral("c1\u009b2J\u0085 ls\u2028ps\u2029"),
         QStringLiteral("c1\\u009b2J\\u0085 ls\\u2028ps\\u2029")},
        // A backslash in the text never reads as an escape.
        {QStringLiteral("C:\\new\\x1b"), QStringLiteral("C:\\\\new\\\\x1b")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::escapeControls(c.text), c.escaped) << c.escaped.toStdString();
}

TEST(OutputLine, WritesOneFlushedLinePerEntry) {
    testkit::CapturedOutput err(STDERR_FILENO);
    core::writeOutputLine(stderr, QStringLiteral("first\nsecond"));
    core::writeOutputLine(stderr, QStringLiteral("中文"));
    // Read without flushing: the line must have reached the descriptor.
    EXPECT_EQ(err.written(), QByteArray("first\\nsecond\n中文\n"));
}

TEST(OutputLine, ALongTextIsCutWithTheCountOfWhatWasLeftOut) {
    struct Case {
        const char* name;
        QString text;
        qsizetype longest;
        QString line;
    };
    const QString emoji = QStringLiteral("\U0001F600"); // one character, two UTF-16 units
    const Case cases[] = {
        {"fits exactly", QStringLiteral("abcdef"), 6, QStringLiteral("abcdef")},
        {"one too many", QStringLiteral("abcdefg"), 6,
         QStringLiteral("abcdef … (1 more character)")},
        {"Chinese counts by character", QStringLiteral("返回状态返回状态"), 4,
         QStringLiteral("返回状态 … (4 more characters)")},
        // The limit counts the escaped text; an escape is never split.
        {"an escape that does not fit", QStringLiteral("abcde\nf"), 6,
         QStringLiteral("abcde … (2 more characters)")},
        {"an escape that fits", QStringLiteral("abcd\nf"), 6,
         QStringLiteral("abcd\\n … (1 more character)")},
        {"a pair of surrogates is one character", QStringLiteral("abcde") + emoji + emoji, 6,
         QStringLiteral("abcde … (2 more characters)")},
        {"a pair that fits", QStringLiteral("abcd") + emoji + QStringLiteral("x"), 6,
         QStringLiteral("abcd") + emoji + QStringLiteral(" … (1 more character)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::outputLineText(c.text, c.longest), c.line) << c.name;

    // An answer of 1 MiB, as a service may send: the default limit of a few KiB.
    const QString answer = QStringLiteral("100,") + QString(1024 * 1024, u'x');
    const QString line = core::outputLineText(answer);
    const QString end =
        QStringLiteral(" … (%1 more characters)").arg(answer.size() - core::longestOutputLine);
    EXPECT_EQ(line, answer.left(core::longestOutputLine) + end);
    EXPECT_GE(core::longestOutputLine, 2048);
    EXPECT_LE(core::longestOutputLine, 8192);
}

// A stream's "<device>:<inode>", as a service manager names the journal's.
QByteArray streamName(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw std::runtime_error("fstat");
    return QByteArray::number(qulonglong(status.st_dev)) + ':' +
           QByteArray::number(qulonglong(status.st_ino));
}

TEST(OutputLine, ALineToTheJournalStartsWithItsPriorityAndOtherwiseWithNothing) {
    testkit::CapturedOutput err(STDERR_FILENO);
    const QByteArray journal = streamName(STDERR_FILENO);
    struct Case {
        QByteArray journalStream; // empty: unset
        QByteArray prefix;
    };
    const Case cases[] = {
        {journal, "<4>"},
        {{}, ""},
        {streamName(STDIN_FILENO), ""}, // another stream: a terminal, a file
        {journal.split(':').at(0) + ":0", ""},
        {"0:" + journal.split(':').at(1), ""},
        {journal + ":1", ""},
        {"journal", ""},
        {":", ""},
    };
    QByteArray expected;
    for (const Case& c : cases) {
        const testkit::ScopedEnvironment named("JOURNAL_STREAM", c.journalStream);
        core::writeOutputLine(stderr, QStringLiteral("database failing: down"),
                              core::Priority::Warning);
        expected += c.prefix + "database failing: down\n";
    }
    const testkit::ScopedEnvironment named("JOURNAL_STREAM", journal);
    core::writeOutputLine(stderr, QStringLiteral("database reachable again"),
                          core::Priority::Notice);
    core::writeOutputLine(stderr, QStringLiteral("cannot start"), core::Priority::Error);
    core::writeOutputLine(stderr, QStringLiteral("the log"));
    // The prefix goes only in front: a text that looks like one is just text.
    core::writeOutputLine(stderr, QStringLiteral("<3>\n<3>forged"), core::Priority::Info);
    expected += "<5>database reachable again\n<3>cannot start\n<6>the log\n<6><3>\\n<3>forged\n";
    EXPECT_EQ(err.written(), expected);
}

} // namespace
