// The memory of rows sent whose answer could not be written back.
#include "protocol/UnwrittenAnswers.h"
#include "core/Exceptions.h"
#include "testkit/CapturedOutput.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testkit::CapturedOutput;

namespace {

using protocol::messageFields;
using protocol::UnwrittenAnswers;

TFieldList rowWithId(const QVariant& id) {
    TFieldList row;
    row.append(TField(u"id"_s, id));
    return row;
}

// A message's fields as a driver gives them: texts, and intime as a date.
TFieldList message(const QString& msg = u"hello"_s, const QString& mobno = u"13800000000"_s,
                   const QVariant& intime = QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)),
                   const QString& userid = u"acct"_s) {
    TFieldList row = rowWithId(1);
    row.append(TField(u"userid"_s, userid));
    row.append(TField(u"pwd"_s, u"secret"_s));
    row.append(TField(u"mobno"_s, mobno));
    row.append(TField(u"msg"_s, msg));
    row.append(TField(u"intime"_s, intime));
    return messageFields([&](QStringView name) -> const TField& { return row.fieldByName(name); });
}

const UnwrittenAnswers::Write failingWrite = [](const QString&) {
    throw EDatabaseError(u"Lost connection to server during query"_s);
};

// Keeps the answer of a row whose write-back fails, as the cycles do.
void sendAndFail(UnwrittenAnswers& memory, const TFieldList& row, const QString& answer,
                 const TFieldList& sent = message()) {
    EXPECT_THROW(memory.writeBack(row, sent, answer, failingWrite), EDatabaseError);
}

// The kept answer of the row, written and so forgotten; nullopt when none is kept.
std::optional<QString> takeKept(UnwrittenAnswers& memory, const TFieldList& row,
                                const TFieldList& held = message()) {
    std::optional<QString> written;
    if (!memory.writeKept(row, held, [&](const QString& answer) { written = answer; }))
        return std::nullopt;
    return written;
}

TEST(UnwrittenAnswers, KeepAnAnswerOnlyUntilItsWriteBackSucceeds) {
    UnwrittenAnswers memory;
    memory.writeBack(rowWithId(4), message(), u"0,4"_s, [](const QString&) {});
    EXPECT_EQ(memory.count(), 0);
    {
        CapturedOutput errors(STDERR_FILENO);
        sendAndFail(memory, rowWithId(5), u"0,5"_s);
        EXPECT_TRUE(errors.written().contains(
            "row id 5 was sent, but its answer could not be written back (Lost connection to "
            "server during query); it is kept"));
    }
    EXPECT_EQ(memory.count(), 1);
    EXPECT_EQ(takeKept(memory, rowWithId(4)), std::nullopt);

    // A write of the kept answer that fails keeps it too.
    EXPECT_THROW(memory.writeKept(rowWithId(5), message(), failingWrite), EDatabaseError);
    EXPECT_EQ(takeKept(memory, rowWithId(5)), u"0,5"_s);
    EXPECT_EQ(memory.count(), 0);
    EXPECT_EQ(takeKept(memory, rowWithId(5)), std::nullopt);
}

// A table without a key: the row is known by every column as read, NULLs and
// types included.
TEST(UnwrittenAnswers, KnowARowByEveryFieldItIsKnownBy) {
    const auto row = [](const QVariant& id, const QVariant& sendvtag) {
        TFieldList fields = rowWithId(id);
        fields.append(TField(u"userid"_s, u"acct"_s));
        fields.append(TField(u"sendvtag"_s, sendvtag));
        return fields;
    };
    const QVariant null(QMetaType::fromType<QString>());
    UnwrittenAnswers memory;
    sendAndFail(memory, row(7, null), u"0,7"_s);
    EXPECT_EQ(takeKept(memory, row(7, u""_s)), std::nullopt);
    EXPECT_EQ(takeKept(memory, row(u"7"_s, null)), std::nullopt);
    EXPECT_EQ(takeKept(memory, row(7, null)), u"0,7"_s);
}

// A key that comes up again with another message (the row deleted and its
// key reused) is a new message: it is sent, whichever of the message's fields
// differs, and the old message's answer, which no row holds any more, is
// forgotten. The same message under the key is the one sent.
TEST(UnwrittenAnswers, KnowAMessageByItsFieldsBesideTheRowsKey) {
    const QDateTime later(QDate(2026, 12, 31), QTime(4, 14, 52));
    const struct {
        const char* change;
        TFieldList held;
    } others[] = {
        {"msg", message(u"hello again"_s)},
        {"mobno", message(u"hello"_s, u"13900000000"_s)},
        {"intime", message(u"hello"_s, u"13800000000"_s, later)},
        {"userid", message(u"hello"_s, u"13800000000"_s,
                           QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)), u"other"_s)},
        {"intime as text", message(u"hello"_s, u"13800000000"_s, u"2026-12-31 04:14:51"_s)},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.change);
        UnwrittenAnswers memory;
        sendAndFail(memory, rowWithId(1), u"0,1"_s);
        CapturedOutput errors(STDERR_FILENO);
        EXPECT_EQ(takeKept(memory, rowWithId(1), other.held), std::nullopt);
        EXPECT_TRUE(errors.written().contains("row id 1 holds another message than the one sent "
                                              "under its key"));
        EXPECT_EQ(memory.count(), 0);
        EXPECT_EQ(takeKept(memory, rowWithId(1)), std::nullopt) << "forgotten";
    }
    UnwrittenAnswers memory;
    sendAndFail(memory, rowWithId(1), u"0,1"_s);
    EXPECT_EQ(takeKept(memory, rowWithId(1), message()), u"0,1"_s);
}

TEST(UnwrittenAnswers, KeepTheNewestTenThousandRowsAndSayWhichRowIsForgotten) {
    UnwrittenAnswers memory;
    ASSERT_EQ(UnwrittenAnswers::defaultMaxRows, 10000);
    CapturedOutput errors(STDERR_FILENO);
    for (int id = 1; id <= 10001; ++id)
        sendAndFail(memory, rowWithId(id), u"0,%1"_s.arg(id));
    EXPECT_EQ(memory.count(), 10000);
    const QByteArray notes = errors.written();
    EXPECT_EQ(notes.count("is no longer kept"), 1);
    EXPECT_TRUE(notes.contains("row id 1 was sent, but its answer is no longer kept: more than "
                               "10000 rows"));
    EXPECT_EQ(takeKept(memory, rowWithId(1)), std::nullopt);
    EXPECT_EQ(takeKept(memory, rowWithId(2)), u"0,2"_s);
    EXPECT_EQ(takeKept(memory, rowWithId(10001)), u"0,10001"_s);
}

TEST(UnwrittenAnswers, KeepAtMostTheirCharactersButAlwaysTheNewestRow) {
    UnwrittenAnswers memory(100, 10);
    CapturedOutput errors(STDERR_FILENO);
    sendAndFail(memory, rowWithId(1), u"aaaa"_s);
    sendAndFail(memory, rowWithId(2), u"bbbb"_s);
    sendAndFail(memory, rowWithId(3), u"cccc"_s); // 12 characters: the first goes
    EXPECT_EQ(memory.count(), 2);
    EXPECT_EQ(takeKept(memory, rowWithId(1)), std::nullopt);
    sendAndFail(memory, rowWithId(4), QString(11, u'd')); // longer than the bound alone
    EXPECT_EQ(memory.count(), 1);
    EXPECT_EQ(takeKept(memory, rowWithId(4)), QString(11, u'd'));
    EXPECT_EQ(errors.written().count("is no longer kept"), 3);
}

} // namespace
