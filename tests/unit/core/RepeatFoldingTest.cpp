#include "core/output/RepeatFolding.h"
#include "core/output/LineShape.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
// Lines in a failure's message.
void PrintTo(const QStringList& lines, std::ostream* os) {
    *os << '{' << lines.join(QStringLiteral(" | ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

TEST(LineShape, TakesTheClockOutOfAStatementAndNothingElse) {
    struct Case {
        QString text;
        QString shape;
    };
    const Case cases[] = {
        {QStringLiteral("select * from sendlist where vtag<>1 and intime<='2026-12-31 04:14:51' "
                        "and userid<>'' order by id asc "),
         QStringLiteral("select * from sendlist where vtag<>1 and intime<='<clock>' and "
                        "userid<>'' order by id asc ")},
        // At midnight the clock writes the date alone.
        {QStringLiteral("intime<='2027-01-01' LIMIT 0, 1"),
         QStringLiteral("intime<='<clock>' LIMIT 0, 1")},
        {QStringLiteral("The statement \"a<='2026-12-31 04:14:51' or b>'2026-12-31 04:14:52'\" "
                        "failed"),
         QStringLiteral("The statement \"a<='<clock>' or b>'<clock>'\" failed")},
        // A row's values and the window's times are no statement's clock.
        {QStringLiteral("任务信息：2026-12-31 04:14:51/hello"),
         QStringLiteral("任务信息：2026-12-31 04:14:51/hello")},
        {QStringLiteral("启动成功  04:14:51"), QStringLiteral("启动成功  04:14:51")},
        {QStringLiteral("msg='04:14:51' to=\"2026-12-31 04:14:51\""),
         QStringLiteral("msg='04:14:51' to=\"2026-12-31 04:14:51\"")},
        {QStringLiteral("'2026-12-31 04:14'"), QStringLiteral("'2026-12-31 04:14'")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::lineShape(c.text), c.shape) << c.text.toStdString();
}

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
    // How many lines were written in each minute since 0.
    const QList<int>& linesPerMinute() const { return perMinute_; }

private:
    void written(const core::RepeatFolding::Line& line) {
        written_ << line.text;
        const auto minute = line.stamp.toMSecsSinceEpoch() / 60000;
        perMinute_.resize(std::max(perMinute_.size(), qsizetype(minute + 1)));
        ++perMinute_[minute];
    }

    QStringList written_;
    QList<int> perMinute_;
    core::RepeatFolding folding_{[this](const core::RepeatFolding::Line& line) { written(line); }};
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

// multi-relay with dbtype=mysql whose login is refused, at a pause of 2 ms:
// each cycle's statement holds the clock, a new second every 333 cycles, and
// the window clears its log once a minute.
TEST(RepeatFolding, AStatementWhoseClockMovesOnIsARepeatAtMostFiveLinesAMinute) {
    const auto statementAt = [](qint64 ms) {
        return QStringLiteral("select * from sendlist where vtag<>1 and intime<='%1' and "
                              "userid<>'' order by id asc ")
            .arg(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    };
    const QString cleared = QStringLiteral("执行清屏 时间： 10:01:00");
    Folding folding;
    for (qint64 now = 0; now < 180000; now += 3) {
        if (now % 60000 == 1500 && now > 60000 / 2)
            folding.add(cleared, now);
        folding.addAll({statementAt(now), checkLine}, now);
    }
    folding.finish();
    const QStringList written = folding.taken();
    const auto summary = [](int copies) { return core::RepeatFolding::summaryText(2, copies); };
    // The first copy is complete at 3 ms, a minute's summary is due at
    // 60003 ms; each summary follows the pair it counts; after the clearing
    // line the pair is written again, with the clock of its own time.
    const QStringList expected = {
        statementAt(0), checkLine,           summary(20001), summary(498),
        cleared,        statementAt(61500),  checkLine,      summary(19999),
        cleared,        statementAt(121500), checkLine,      summary(19499),
    };
    EXPECT_EQ(written, expected);
    for (const int lines : folding.linesPerMinute())
        EXPECT_LE(lines, 5) << testing::PrintToString(folding.linesPerMinute());
}

// Groups whose lines differ otherwise are new lines: a repeat's summary is
// written before them, and none counts lines from before a summary.
TEST(RepeatFolding, ASummaryFollowsTheLinesItCounts) {
    Folding folding;
    qint64 now = 0;
    for (const QString& task : {QStringLiteral("x1"), QStringLiteral("x1"), QStringLiteral("x1"),
                                QStringLiteral("x2"), QStringLiteral("x2"), QStringLiteral("x3")})
        folding.addAll({task, checkLine}, now += 10);
    folding.finish();
    EXPECT_EQ(folding.taken(), (QStringList{QStringLiteral("x1"), checkLine,
                                            QStringLiteral("(the last 2 lines repeated 2 times)"),
                                            QStringLiteral("x2"), checkLine,
                                            QStringLiteral("(the last 2 lines repeated 1 time)"),
                                            QStringLiteral("x3"), checkLine}));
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
    EXPECT_EQ(folding.taken(), (QStringList{statement, checkLine}));
    // A copy not complete within holdMs.
    folding.flushDue(20 + core::RepeatFolding::holdMs - 1);
    EXPECT_TRUE(folding.taken().isEmpty());
    folding.flushDue(20 + core::RepeatFolding::holdMs);
    EXPECT_EQ(folding.taken(),
              (QStringList{QStringLiteral("(the last 2 lines repeated 1 time)"), statement}));
    folding.finish();
    EXPECT_TRUE(folding.taken().isEmpty());
}

} // namespace
