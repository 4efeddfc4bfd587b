/*
 * Tests the log memo from its line storage up to its keyboard handling. The first test uses the
 * store alone; the later ones drive the widget through addLine and key events, then compare its
 * lines, its scroll position and what it echoed to standard output. Echo tests fix the global
 * clock, because each echoed line starts with the date and time. Tests of layout or painting show
 * the widget first and wait for its window to be exposed.
 */
#include "vcl/forms/LogMemo.h"
#include "core/output/OutputLine.h"
#include "core/text/Clock.h"
#include "testkit/CapturedOutput.h"
#include "testkit/TestEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Types text that QTest's ASCII key table cannot express.
void typeText(QWidget* widget, const QString& text) {
    // The event carries the text itself with an unknown key, so the widget has to take the
    // character from the text and not from the key code.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

TEST(LogLineStore, KeepsEveryLineAcrossChunksAndEdits) {
    vcl::LogLineStore store;
    const QString big(200 * 1024, u'长'); // larger than a chunk in the ANSI code page
    for (int i = 0; i < 5000; ++i)
        store.append(QStringLiteral("账号:%1/状态:/€").arg(i));
    // The 5000 short lines hold indexes 0 to 4999, so this one lands at 5000, the empty one at
    // 5001 and "after" at 5002, which makes 5003.
    store.append(big);
    store.append(QString());
    store.append(QStringLiteral("after"));
    ASSERT_EQ(store.size(), 5003);
    EXPECT_EQ(store.at(0), QStringLiteral("账号:0/状态:/€"));
    EXPECT_EQ(store.at(4999), QStringLiteral("账号:4999/状态:/€"));
    EXPECT_EQ(store.at(5000), big);
    EXPECT_EQ(store.at(5001), QString());
    EXPECT_EQ(store.at(5002), QStringLiteral("after"));

    store.replace(1, QStringLiteral("changed"));
    store.insert(2, QStringLiteral("inserted"));
    store.remove(0);
    EXPECT_EQ(store.at(0), QStringLiteral("changed"));
    EXPECT_EQ(store.at(1), QStringLiteral("inserted"));
    EXPECT_EQ(store.at(2), QStringLiteral("账号:2/状态:/€"));
    EXPECT_EQ(store.size(), 5003);

    store.clear();
    EXPECT_TRUE(store.isEmpty());
    // Clearing must also give the memory back, not just reset the count.
    EXPECT_EQ(store.memoryBytes(), 0);
}

TEST(LogMemoEcho, WritesEachAppendedTextAsOneEscapedLineWithTheDateWhileSwitchedOn) {
    // Midnight: the date-time text of the log lines would drop the time, the
    // echo's date never does.
    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(0, 0)); });
    TLogMemo memo;
    EXPECT_FALSE(memo.echoesToStandardOutput());
    testkit::CapturedOutput out(STDOUT_FILENO);
    memo.addLine(QStringLiteral("not echoed"));
    memo.setEchoToStandardOutput(true);
    memo.addLine(QStringLiteral("启动成功  00:00:00"));
    memo.addLine(
        QStringLiteral("任务信息：2026-12-31/hi\r\n2026-12-31 00:00:00 acct/返回状态:100"));
    // Holds an escape sequence, a bell, a C1 control character and a tab. The echo must write them
    // as readable escapes, so that a terminal does not act on them; the memo keeps them raw.
    memo.addLine(QStringLiteral("answer\x1b[31mred\x07\u009b\tend"));
    memo.setEchoToStandardOutput(false);
    memo.addLine(QStringLiteral("not echoed either"));

    // Read without flushing: each line must have reached the descriptor.
    EXPECT_EQ(out.written(),
              QByteArray("2026-12-31 00:00:00 启动成功  00:00:00\n"
                         "2026-12-31 00:00:00 任务信息：2026-12-31/hi\\r\\n2026-12-31 00:00:00 "
                         "acct/返回状态:100\n"
                         "2026-12-31 00:00:00 answer\\x1b[31mred\\x07\\u009b\\tend\n"));
    // The memo keeps every line as it came, a line break starting a new one.
    ASSERT_EQ(memo.lineCount(), 6);
    EXPECT_EQ(memo.line(2), QStringLiteral("任务信息：2026-12-31/hi"));
    EXPECT_EQ(memo.line(3), QStringLiteral("2026-12-31 00:00:00 acct/返回状态:100"));
    EXPECT_EQ(memo.line(4), QStringLiteral("answer\x1b[31mred\x07\u009b\tend"));
    core::setClockForTesting({});
}

TEST(LogMemoEcho, AnAnswerOfAMegabyteIsCutOnStandardOutputAndKeptWholeInTheMemo) {
    const testkit::FixedClock clock(QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)));
    TLogMemo memo;
    memo.setEchoToStandardOutput(true);
    // The prefix has 10 characters, so the answer has 1,048,586; the date and its space add 20,
    // which makes a line of 1,048,606.
    const QString answer = QStringLiteral("acct/返回状态:") + QString(1024 * 1024, u'9');
    QString written;
    {
        testkit::CapturedOutput out(STDOUT_FILENO);
        memo.addLine(answer);
        memo.setEchoToStandardOutput(false);
        written = QString::fromUtf8(out.written());
    }

    // Compared by size first: a failure's message should not hold a megabyte.
    // The line with its date holds longestOutputLine characters.
    const QString line = QStringLiteral("2026-12-31 04:14:51 ") + answer;
    // The line contains no percent sign, so the second arg() finds only the marker meant for it.
    // The count reported is what lies beyond the limit, with the date counted as part of the line.
    const QString expected = QStringLiteral("%1 … (%2 more characters)\n")
                                 .arg(line.left(core::longestOutputLine))
                                 .arg(line.size() - core::longestOutputLine);
    // Stops the test on a difference and prints only the last 80 characters of the output.
    ASSERT_EQ(written.size(), expected.size()) << written.right(80).toStdString();
    EXPECT_TRUE(written == expected);
    ASSERT_EQ(memo.lineCount(), 1);
    EXPECT_EQ(memo.line(0).size(), answer.size());
    EXPECT_TRUE(memo.line(0) == answer);
}

class LogMemoTest : public testing::Test {
protected:
    void SetUp() override {
        // A height of about ten lines ensures that the hundred lines of the scrolling test
        // overflow the view.
        memo.resize(400, 10 * memo.fontMetrics().lineSpacing());
        memo.show();
        // Scroll ranges and key input depend on a window that is really shown; a failure here
        // skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    }
    TLogMemo memo;
};

TEST_F(LogMemoTest, AppendsLinesAtTheEndAndFollowsThem) {
    for (int i = 0; i < 100; ++i)
        memo.addLine(QStringLiteral("line %1").arg(i));
    // CRLF counts as one break, so this text adds three lines: 100 + 3 = 103, with "a" at 100 and
    // "c" at 102.
    memo.addLine(QStringLiteral("a\r\nb\nc"));
    ASSERT_EQ(memo.lineCount(), 103);
    EXPECT_EQ(memo.line(100), QStringLiteral("a"));
    EXPECT_EQ(memo.line(102), QStringLiteral("c"));
    // At the maximum the view shows the end; the next check rules out a trivial pass in which both
    // values are 0.
    EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
    EXPECT_GT(memo.verticalScrollBar()->maximum(), 0);

    memo.clear();
    EXPECT_EQ(memo.lineCount(), 0);
    // An empty text still adds a line, unlike a cleared memo, which has none.
    memo.addLine(QString());
    EXPECT_EQ(memo.lineCount(), 1);
}

// A memo that counts the paints of its lines.
class CountedMemo : public TLogMemo {
public:
    int paints = 0;

protected:
    // Counts first, then lets the memo paint as usual, so the grabbed images are real.
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        TLogMemo::paintEvent(event);
    }
};

// On the offscreen platform, and in a hidden window, nobody sees the lines:
// appending them paints nothing, and the memo holds and shows the same lines
// whenever it is painted.
TEST(LogMemoUnseen, AppendedLinesAreNotPaintedButKept) {
    // The expectation of no paints holds for this platform, so the test stops at once on another
    // one.
    ASSERT_EQ(QGuiApplication::platformName(), u"offscreen");
    CountedMemo shown;
    shown.resize(400, 10 * shown.fontMetrics().lineSpacing());
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    // The picture without lines, for the comparison at the end. Taking it paints the memo, one
    // reason why the count is reset in the loop.
    const QImage empty = shown.viewport()->grab().toImage();
    CountedMemo hidden;
    hidden.resize(shown.size());
    for (CountedMemo* memo : {&shown, &hidden}) {
        // Delivers paints still pending from the setup, so that they are not counted against the
        // appended lines.
        QApplication::processEvents();
        memo->paints = 0;
        for (int i = 0; i < 50; ++i)
            memo->addLine(QStringLiteral("line %1").arg(i));
        // Clearing between the two rounds must not cause a paint either, and only the second
        // round's 50 lines may remain.
        memo->clear();
        for (int i = 0; i < 50; ++i)
            memo->addLine(QStringLiteral("line %1").arg(i));
        // Paint requests are queued, so one caused by the lines would only show up after the
        // events are processed.
        QApplication::processEvents();
        EXPECT_EQ(memo->paints, 0);
        ASSERT_EQ(memo->lineCount(), 50);
        EXPECT_EQ(memo->line(49), QStringLiteral("line 49"));
        EXPECT_EQ(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
    }
    EXPECT_GT(shown.verticalScrollBar()->maximum(), 0);
    // Painted on demand, the memo shows its last lines.
    EXPECT_NE(shown.viewport()->grab().toImage(), empty);
    // The loop ended with a count of 0, so the single paint is the one the grab caused.
    EXPECT_EQ(shown.paints, 1);
}

TEST_F(LogMemoTest, TheOperatorCanTypeIntoAnEditableLog) {
    memo.addLine(QStringLiteral("first"));
    memo.addLine(QStringLiteral("second"));
    memo.setFocus();
    // Typing lands after "second", which shows that the caret stands at the end of the last
    // appended line.
    QTest::keyClicks(&memo, QStringLiteral("!"));
    typeText(&memo, QStringLiteral("中"));
    EXPECT_EQ(memo.line(1), QStringLiteral("second!中"));

    // Backspace at the start of a line removes the break before it. The caret then stands between
    // "first" and "second", which is where Return splits the line again.
    QTest::keyClick(&memo, Qt::Key_Home);
    QTest::keyClick(&memo, Qt::Key_Backspace); // joins with the line above
    EXPECT_EQ(memo.lineCount(), 1);
    EXPECT_EQ(memo.line(0), QStringLiteral("firstsecond!中"));

    QTest::keyClick(&memo, Qt::Key_Return);
    EXPECT_EQ(memo.text(), QStringLiteral("first\nsecond!中"));

    QTest::keyClick(&memo, Qt::Key_End);
    // Two steps to the left from the end select the two characters typed earlier; Delete then
    // removes the selection and not the character after the caret.
    QTest::keyClick(&memo, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&memo, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(memo.selectedText(), QStringLiteral("!中"));
    QTest::keyClick(&memo, Qt::Key_Delete);
    EXPECT_EQ(memo.text(), QStringLiteral("first\nsecond"));

    // A new log line still goes to the end, after what was typed.
    memo.addLine(QStringLiteral("third"));
    EXPECT_EQ(memo.text(), QStringLiteral("first\nsecond\nthird"));
}

TEST_F(LogMemoTest, AReadOnlyLogRefusesTypingButSelectsAndCopies) {
    // Set before the lines are added, so the test also shows that read-only stops the operator's
    // keys but not addLine.
    memo.setReadOnly(true);
    memo.addLine(QStringLiteral("one"));
    memo.addLine(QStringLiteral("two"));
    memo.setFocus();
    QTest::keyClicks(&memo, QStringLiteral("x"));
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QTest::keyClick(&memo, Qt::Key_Return);
    // Covers all three ways of editing tried above: inserting a character, deleting one and
    // breaking a line.
    EXPECT_EQ(memo.text(), QStringLiteral("one\ntwo"));

    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo.selectedText(), QStringLiteral("one\ntwo"));
}

} // namespace
