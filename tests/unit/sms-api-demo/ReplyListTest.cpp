#include "programs/sms-api-demo/ReplyList.h"
#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"

#include <gtest/gtest.h>

namespace {

QString displayLine(const QString& number, const QString& text, const QString& port,
                    const QString& time) {
    return QStringLiteral("接收号码:") + number + QStringLiteral("  短信内容:") + text +
           QStringLiteral("  端口号:") + port + QStringLiteral("  时间:") + time;
}

struct ReplyCase {
    const char* name;
    QByteArray answer; // as the service sends it, in the ANSI code page
    QStringList lines;
    int missingField; // the index in the failure, or -1 for none
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyListLines : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyListLines, GiveTheDisplayLinesThenTheFailure) {
    const ReplyCase& c = GetParam();
    QStringList lines;
    QString failure;
    try {
        apidemo::replyListLines(c.answer, [&](const QString& line) { lines << line; });
    } catch (const EListError& e) {
        failure = e.message();
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(failure, c.missingField < 0
                           ? QString()
                           : QStringLiteral("List index out of bounds (%1)").arg(c.missingField));
}

const QString first = displayLine(QStringLiteral("13800138000"), QStringLiteral("你好"),
                                  QStringLiteral("10657"), QStringLiteral("2024-05-01"));

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyListLines,
    testing::Values(
        ReplyCase{
            "TwoRecords",
            core::toAnsi(QStringLiteral("13800138000|你好|10657|2024-05-01<br>"
                                        "13900139000|收到|10658|2024-05-02<br>")),
            {QStringLiteral("接收号码:13800138000  短信内容:你好  端口号:10657  时间:2024-05-01"),
             displayLine(QStringLiteral("13900139000"), QStringLiteral("收到"),
                         QStringLiteral("10658"), QStringLiteral("2024-05-02"))},
            -1},
        ReplyCase{"BlanksInTextAndTimeShowAsCarets",
                  core::toAnsi(QStringLiteral("13800138000|明天 见|10657|2024-05-01 10:20:30<br>")),
                  {displayLine(QStringLiteral("13800138000"), QStringLiteral("明天^见"),
                               QStringLiteral("10657"), QStringLiteral("2024-05-01^10:20:30"))},
                  -1},
        ReplyCase{"LastRecordWithoutBrIsNotShown",
                  core::toAnsi(QStringLiteral("13800138000|你好|10657|2024-05-01<br>"
                                              "13900139000|收到|10658|2024-05-02")),
                  {first},
                  -1},
        ReplyCase{"SingleRecordWithoutBr",
                  core::toAnsi(QStringLiteral("13800138000|你好|10657|2024")),
                  {},
                  -1},
        ReplyCase{"CapitalBrMakesOneRecord",
                  core::toAnsi(QStringLiteral("13800138000|你好|10657|2024<BR>139|b|106|t<BR>")),
                  {},
                  -1},
        ReplyCase{"NoBar", core::toAnsi(QStringLiteral("没有新回复 <br>")), {}, -1},
        ReplyCase{"LeadingBar", QByteArray("|138|a|106|t<br>139|b|106|t<br>"), {}, -1},
        ReplyCase{"EmptyAnswer", QByteArray(), {}, -1},
        ReplyCase{"ThreeFieldsFailAtIndexThreeAfterTheLinesBefore",
                  core::toAnsi(QStringLiteral("13800138000|你好|10657|2024-05-01<br>"
                                              "139|b|106<br>140|c|106|t<br>")),
                  {first},
                  3},
        ReplyCase{"OneFieldFailsAtIndexOne", QByteArray("138<br>139|b|106|t<br>"), {}, 1},
        ReplyCase{"EmptyRecordFailsAtIndexZero",
                  core::toAnsi(
                      QStringLiteral("13800138000|你好|10657|2024-05-01<br><br>139|b|106|t<br>")),
                  {first},
                  0},
        ReplyCase{"FiveFieldsShowTheirFirstFour",
                  core::toAnsi(QStringLiteral("13800138000|你好|10657|2024-05-01|extra<br>")),
                  {first},
                  -1},
        // The '/' ends the record: "138|a|106|2024", then "05" as a record of one field.
        ReplyCase{"SlashInsideAFieldEndsTheRecord",
                  QByteArray("138|a|106|2024/05/01<br>"),
                  {displayLine(QStringLiteral("138"), QStringLiteral("a"), QStringLiteral("106"),
                               QStringLiteral("2024"))},
                  1},
        // A line break ends the record as well: "139|第一行" has two fields.
        ReplyCase{"LineBreakInsideATextEndsTheRecord",
                  core::toAnsi(QStringLiteral("13800138000|你好|10657|2024-05-01<br>"
                                              "139|第一行\r\n第二行|106|t<br>")),
                  {first},
                  2},
        ReplyCase{"LeadingLineBreakIsSkipped",
                  core::toAnsi(QStringLiteral("\r\n13800138000|你好|10657|2024-05-01<br>")),
                  {first},
                  -1},
        // After the last "<br>" comes a line break, so the delimiter is not the
        // last byte and no empty record follows: the second record is the last.
        ReplyCase{"LineBreakAfterTheLastBrHidesTheLastRecord",
                  core::toAnsi(QStringLiteral("13800138000|你好|10657|2024-05-01<br>"
                                              "139|b|106|t<br>\r\n")),
                  {first},
                  -1},
        // 億 is 0x83 0x7C in the ANSI code page: its second byte is '|'.
        ReplyCase{"SecondByteBarDoesNotSplitAField",
                  core::toAnsi(QStringLiteral("138|億元|106|t<br>")),
                  {displayLine(QStringLiteral("138"), QStringLiteral("億元"), QStringLiteral("106"),
                               QStringLiteral("t"))},
                  -1},
        ReplyCase{"SecondByteBarCountsForTheListTest",
                  core::toAnsi(QStringLiteral("億<br>x<br>")),
                  {},
                  1}),
    [](const testing::TestParamInfo<ReplyCase>& c) { return std::string(c.param.name); });

TEST(ReplyListLines, SecondByteBarIsWhatTheBytesSay) {
    EXPECT_EQ(core::toAnsi(QStringLiteral("億")), QByteArray("\x83|"));
}

struct SplitCase {
    const char* name;
    QByteArray text;
    char delimiter;
    QList<QByteArray> items;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitDelimited : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitDelimited, FollowsThePlatformRule) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(apidemo::splitDelimited(c.text, c.delimiter), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitDelimited,
    testing::Values(
        SplitCase{"Plain", "a|bc|d", '|', {"a", "bc", "d"}}, SplitCase{"Empty", "", '|', {}},
        SplitCase{"OnlyControls", " \r\n\t", '|', {}},
        SplitCase{"LeadingControlsSkipped",
                  "\r\n \x01"
                  "a|b",
                  '|',
                  {"a", "b"}},
        SplitCase{"TwoDelimitersGiveAnEmptyItem", "a||b", '|', {"a", "", "b"}},
        SplitCase{"DelimiterAtTheStart", "|a", '|', {"", "a"}},
        SplitCase{"DelimiterAtTheEnd", "a|", '|', {"a", ""}},
        SplitCase{"DelimiterThenABlankAtTheEnd", "a| ", '|', {"a"}},
        SplitCase{"ControlsAroundADelimiter", "a \t| \r\nb", '|', {"a", "b"}},
        SplitCase{"ControlBetweenItems", "a\tb|c", '|', {"a", "b", "c"}},
        SplitCase{
            "NulIsAnOrdinaryByte", QByteArray("a\0b|c", 5), '|', {QByteArray("a\0b", 3), "c"}},
        SplitCase{"QuotedItemKeepsDelimitersAndBlanks", "\"x| y\"|z", '|', {"x| y", "z"}},
        SplitCase{"DoubledQuotesStandForOne", "\"say \"\"hi\"\"\"|z", '|', {"say \"hi\"", "z"}},
        SplitCase{"EmptyQuotedItem", "\"\"|z", '|', {"", "z"}},
        SplitCase{"TextAfterTheClosingQuoteIsAnItemOfItsOwn", "\"ab\"cd|e", '|', {"ab", "cd", "e"}},
        SplitCase{"QuoteInsideAnItemIsOrdinary", "a\"b|c", '|', {"a\"b", "c"}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", "\"ab|c", '|', {"ab|c"}},
        SplitCase{
            "DoubleByteCharacterWithSecondByteDelimiter", "\x83|\x83||z", '|', {"\x83|\x83|", "z"}},
        SplitCase{"FourByteCharacterSteppedOverWhole",
                  "x\x95\x32\x82\x36"
                  "y2z",
                  '2',
                  {"x\x95\x32\x82\x36"
                   "y",
                   "z"}},
        SplitCase{"LeadByteAtTheEnd", "a|\x81", '|', {"a", "\x81"}},
        // 0x2F is no second byte of the code page: the damaged lead byte stands
        // alone and the delimiter still splits.
        SplitCase{"DamagedLeadByteSwallowsNoDelimiter", "\x81/z", '/', {"\x81", "z"}}),
    [](const testing::TestParamInfo<SplitCase>& c) { return std::string(c.param.name); });

} // namespace
