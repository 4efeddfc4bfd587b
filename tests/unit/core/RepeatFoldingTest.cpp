#include "core/output/RepeatFolding.h"

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
// Lines in a failure's message.
void PrintTo(const QStringList& lines, std::ostream* os) {
    *os << '{' << lines.join(QStringLiteral(" | ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

// Feeds lines to a RepeatFolding at given times and keeps what it writes.
class Folding {
public:
    void add(const QString& text, qint64 atMs) {
        folding_.add({QDateTime::fromMSecsSinceEpoch(atMs), text}, atMs);
    }
    void addAll(const QStringList& texts, qint64 atMs) {
        for (const QString& text : texts)
            add(text, atMs);
    }
    void flushDue(qint64 atMs) { folding_.flushDue(atMs); }
    void finish() { folding_.finish(); }
    std::optional<qint64> nextDueMs() const { return folding_.nextDueMs(); }
    QStringList taken() { return std::exchange(written_, {}); }

private:
    QStringList written_;
    core::RepeatFolding folding_{
        [this](const core::RepeatFolding::Line& line) { written_ << line.text; }};
};

const QString statement = QStringLiteral("select top 1 * from sendlist where ...");
const QString checkLine = QStringLiteral("请检查数据库设置和连接网络!");

TEST(RepeatFolding, ALineOrAGroupThatRepeatsIsWrittenOnceAndCountedWhenSomethingElseComes) {
    struct Case {
        const char* name;
        QStringList group;
        QString summary;
    };
    const Case cases[] = {
        {"one line",
         {QStringLiteral("请检查网络和数据库连接!")},
         QStringLiteral("(the last line repeated 4 times)")},
        {"the failure pair",
         {statement, checkLine},
         QStringLiteral("(the last 2 lines repeated 4 times)")},
        {"three lines",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         QStringLiteral("(the last 3 lines repeated 4 times)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folding folding;
        folding.add(QStringLiteral("启动成功  10:00:00"), 0);
        for (int copy = 0; copy < 5; ++copy)
            folding.addAll(c.group, 2 * copy);
        EXPECT_EQ(folding.taken(), QStringList{QStringLiteral("启动成功  10:00:00")} + c.group);
        folding.add(QStringLiteral("acct/返回状态:100"), 20);
        EXPECT_EQ(folding.taken(), (QStringList{c.summary, QStringLiteral("acct/返回状态:100")}));
    }
}

TEST(RepeatFolding, AMovingQueueIsWrittenLineByLine) {
    Folding folding;
    QStringList expected;
    for (int row = 0; row < 5; ++row) {
        const QString task = QStringLiteral("任务信息：2026-12-31 10:00:0%1/hello").arg(row);
        const QString status = QStringLiteral("acct/返回状态:100");
        folding.addAll({task, status}, row * 3);
        expected << task << status;
    }
    // Each status line could start a second copy of the pair before it: it
    // waits for the next line, or for holdMs.
    EXPECT_EQ(folding.taken(), expected.mid(0, expected.size() - 1));
    ASSERT_EQ(folding.nextDueMs(), 12 + core::RepeatFolding::holdMs);
    folding.flushDue(12 + core::RepeatFolding::holdMs - 1);
    EXPECT_TRUE(folding.taken().isEmpty());
    folding.flushDue(12 + core::RepeatFolding::holdMs);
    EXPECT_EQ(folding.taken(), QStringList{expected.constLast()});
    EXPECT_EQ(folding.nextDueMs(), std::nullopt);

    // Two identical rows one after the other are a repeat like any other.
    folding.addAll({QStringLiteral("x"), QStringLiteral("x")}, 2000);
    folding.finish();
    EXPECT_EQ(folding.taken(), (QStringList{QStringLiteral("x"),
                                            QStringLiteral("(the last line repeated 1 time)")}));
}

TEST(RepeatFolding, ALongRepeatIsSummedUpOnceAMinuteAndAfterItsLastCopy) {
    // multi-relay at a pause of 2 ms with its database down, for 150 s.
    Folding folding;
    qint64 now = 0;
    for (; now < 150000; now += 2)
        folding.addAll({statement, checkLine}, now);
    // The repeat starts with the second copy, at 2 ms.
    EXPECT_EQ(folding.taken(),
              (QStringList{statement, checkLine,
                           QStringLiteral("(the last 2 lines repeated 30001 times)"),
                           QStringLiteral("(the last 2 lines repeated 30000 times)")}));
    // The copies since the last summary are told a minute after it.
    ASSERT_EQ(folding.nextDueMs(), 120002 + core::RepeatFolding::summaryIntervalMs);
    folding.flushDue(180001);
    EXPECT_TRUE(folding.taken().isEmpty());
    folding.flushDue(180002);
    EXPECT_EQ(folding.taken(),
              QStringList{QStringLiteral("(the last 2 lines repeated 14998 times)")});
    EXPECT_EQ(folding.nextDueMs(), std::nullopt);
    // The repeat goes on after a pause: counted, not written again.
    folding.addAll({statement, checkLine}, 190000);
    folding.finish();
    EXPECT_EQ(folding.taken(), QStringList{QStringLiteral("(the last 2 lines repeated 1 time)")});
}

TEST(RepeatFolding, ACopyThatBreaksOffOrTakesTooLongIsWrittenAsItCame) {
    Folding folding;
    folding.addAll({statement, checkLine, statement, checkLine}, 0);
    EXPECT_EQ(folding.taken(), (QStringList{statement, checkLine}));
    // Broken off by another line.
    folding.add(statement, 10);
    folding.add(QStringLiteral("执行清屏 时间： 10:01:00"), 11);
    EXPECT_EQ(folding.taken(),
              (QStringList{QStringLiteral("(the last 2 lines repeated 1 time)"), statement,
                           QStringLiteral("执行清屏 时间： 10:01:00")}));
    // After the other line, the pair is written once more, then folded again.
    folding.addAll({statement, checkLine, statement, checkLine, statement}, 20);
    EXPECT_EQ(folding.taken(), (QStringList{statement, checkLine, statement}));
    // A copy not complete within holdMs.
    folding.add(checkLine, 30);
    folding.flushDue(30 + core::RepeatFolding::holdMs - 1);
    EXPECT_TRUE(folding.taken().isEmpty());
    folding.flushDue(30 + core::RepeatFolding::holdMs);
    EXPECT_EQ(folding.taken(),
              (QStringList{QStringLiteral("(the last 2 lines repeated 1 time)"), checkLine}));
    folding.finish();
    EXPECT_TRUE(folding.taken().isEmpty());
}

} // namespace
