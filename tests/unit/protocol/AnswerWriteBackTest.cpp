// Storing an answer that sendvtag does not take whole, against a column of
// the test's own that refuses values as a database in strict mode does.
#include "protocol/AnswerWriteBack.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Whether a text holds half of a surrogate pair: a character split in two.
bool splitsACharacter(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() &&
            !(i + 1 < text.size() && text.at(i + 1).isLowSurrogate()))
            return true;
        if (text.at(i).isLowSurrogate() && !(i > 0 && text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

// A sendvtag column: it takes at most `length` characters (code points), none
// of the characters in `unstorable`, and no text at all when `takesNoText`.
struct Column {
    qsizetype length = 8;
    QString unstorable = {};
    bool takesNoText = false;
    std::optional<QString> stored = {};
    bool takenOnly = false;
    QStringList tried = {};

    void write(const QString& answer) {
        tried << answer;
        const qsizetype characters = answer.toUcs4().size();
        bool refused = takesNoText || characters > length;
        for (const QChar c : unstorable)
            refused = refused || answer.contains(c);
        if (refused)
            throw EDatabaseValueError(u"Data too long for column 'sendvtag'"_s);
        stored = answer;
    }
};

struct FitCase {
    const char* name;
    QString answer;
    Column column;
    int declaredLength;
    std::optional<QString> stored; // nullopt: the row is taken without its answer
    qsizetype maxStatements;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswerThatFits : public testing::TestWithParam<FitCase> {};

TEST_P(AnswerThatFits, IsTheLongestStartTheColumnTakesInFewStatements) {
    const FitCase& c = GetParam();
    Column column = c.column;
    const cycle::StoredAnswer stored = protocol::queue::writeAnswerThatFits(
        c.answer, c.declaredLength, [&](const QString& answer) { column.write(answer); },
        [&] { column.takenOnly = true; });
    EXPECT_EQ(column.stored, c.stored);
    EXPECT_EQ(column.takenOnly, !c.stored.has_value());
    EXPECT_LE(column.tried.size(), c.maxStatements) << column.tried.join(u" | ").toStdString();
    for (const QString& tried : column.tried) {
        EXPECT_TRUE(c.answer.startsWith(tried)) << tried.toStdString();
        EXPECT_FALSE(splitsACharacter(tried)) << tried.toStdString();
    }
    if (!c.stored) {
        EXPECT_EQ(stored.how, cycle::Stored::TakenOnly);
    } else if (*c.stored != c.answer) {
        EXPECT_EQ(stored.how, cycle::Stored::Cut);
        EXPECT_EQ(stored.characters, c.answer.toUcs4().size());
        EXPECT_EQ(stored.stored, c.stored->toUcs4().size());
    } else {
        EXPECT_EQ(stored.how, cycle::Stored::Whole);
    }
}

const QString mebibyte(1024 * 1024, u'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerThatFits,
    testing::Values(
        FitCase{"FitsWhole", u"0,123"_s, {}, 8, u"0,123"_s, 1},
        // The declared length in characters (ODBC): one more statement.
        FitCase{"CutAtTheDeclaredLength", u"0,2026123456"_s, {}, 8, u"0,202612"_s, 2},
        // In bytes (QMYSQL: four per character in utf8mb4), a bound from above.
        FitCase{"DeclaredInBytes", u"0,2026123456"_s, {}, 32, u"0,202612"_s, 2 + 6},
        FitCase{"NoDeclaredLength", mebibyte, {}, -1, mebibyte.left(8), 2 + 21},
        // U+20000 is one character in two code units: the cut falls after it
        // or before it, never inside.
        FitCase{"ACutAfterAPairOfSurrogates", u"ab𠀀cdefghij"_s, {}, -1, u"ab𠀀cdefg"_s, 2 + 4},
        FitCase{"ACutRightAfterAPairOfSurrogates", u"ab𠀀cdefghij"_s, {3}, 3, u"ab𠀀"_s, 2},
        FitCase{"ACutRightBeforeAPairOfSurrogates", u"ab𠀀cdefghij"_s, {2}, -1, u"ab"_s, 2 + 4},
        FitCase{
            "MultiByteCharacters", u"成功:发送完毕了吗好的"_s, {}, 32, u"成功:发送完毕了"_s, 2 + 6},
        // A character the column's character set cannot hold ends the start.
        FitCase{"CharacterTheColumnCannotHold", u"ok:成功"_s, {64, u"成"_s}, 64, u"ok:"_s, 2 + 3},
        FitCase{"EvenAnEmptyTextIsRefused", u"abc"_s, {8, {}, true}, 8, std::nullopt, 1 + 2}),
    [](const testing::TestParamInfo<FitCase>& c) { return std::string(c.param.name); });

TEST(AnswerWriteBack, WithoutATakenOnlyWriteARefusalOfEveryStartIsRaised) {
    Column column{8, {}, true};
    EXPECT_THROW(protocol::queue::writeAnswerThatFits(
                     u"abc"_s, -1, [&](const QString& answer) { column.write(answer); }, {}),
                 EDatabaseValueError);
    EXPECT_FALSE(column.stored);
}

TEST(AnswerWriteBack, AnotherFailureIsRaisedUnlessAStartWasWrittenAlready) {
    // The database went away at the first write: nothing else is tried.
    int writes = 0;
    EXPECT_THROW(protocol::queue::writeAnswerThatFits(
                     u"0,2026123456"_s, 8,
                     [&](const QString&) {
                         ++writes;
                         throw EDatabaseError(u"Lost connection to server"_s);
                     },
                     [] { FAIL() << "taken without its answer"; }),
                 EDatabaseError);
    EXPECT_EQ(writes, 1);

    // It went away after a shorter start was written: that start stands.
    Column column;
    column.length = 4;
    const cycle::StoredAnswer stored = protocol::queue::writeAnswerThatFits(
        u"0,2026123456"_s, -1,
        [&](const QString& answer) {
            if (column.stored)
                throw EDatabaseError(u"Lost connection to server"_s);
            column.write(answer);
        },
        [] { FAIL() << "taken without its answer"; });
    EXPECT_EQ(column.stored, u"0,"_s);
    EXPECT_EQ(stored.how, cycle::Stored::Cut);
    EXPECT_EQ(stored.stored, 2);
}

} // namespace
