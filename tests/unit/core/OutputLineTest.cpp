#include "core/output/OutputLine.h"
#include "testkit/CapturedOutput.h"

#include <gtest/gtest.h>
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

} // namespace
