// The reply-list parser. Input: an answer's bytes, parsed as they are; and
// the same bytes taken as UTF-8 text, from which answers of known content are
// built (records at line feeds, fields at tabs) in the ANSI code page.
//
// Properties: any answer gives display lines or EListError, never anything
// else; unquoted items are the answer's bytes, in order, without blanks or
// control characters. Quoted items of any text split back into that text.
// A built answer gives the display line of each record ended by "<br>", in
// order, up to the first with fewer than four fields, which fails with the
// index of its first missing field.
#include "fuzz/FuzzSupport.h"

#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"
#include "programs/sms-api-demo/ReplyList.h"

#include <optional>

namespace {

const QString firstLabel = QStringLiteral("接收号码:");

struct Outcome {
    QStringList lines;
    std::optional<QString> failure;
};

Outcome linesOf(const QByteArray& answer) {
    Outcome outcome;
    try {
        apidemo::replyListLines(answer, [&](const QString& line) { outcome.lines.append(line); });
    } catch (const EListError& e) {
        outcome.failure = e.message();
    }
    return outcome;
}

void checkRawSplit(const QByteArray& bytes, char delimiter) {
    if (bytes.contains('"'))
        return;
    qsizetype at = 0;
    for (const QByteArray& item : apidemo::splitDelimited(bytes, delimiter)) {
        for (const char c : item)
            require(static_cast<unsigned char>(c) == 0 || static_cast<unsigned char>(c) > 32,
                    "an unquoted item holds no blank or control character",
                    [&] { return shown(bytes); });
        at = bytes.indexOf(item, at);
        require(at >= 0, "unquoted items are the text's bytes in order",
                [&] { return shown(bytes); });
        at += item.size();
    }
}

void checkQuotedItems(const QString& text) {
    const QStringList items = text.split(u'\t');
    QList<QByteArray> expected;
    QList<QByteArray> quoted;
    for (const QString& item : items) {
        expected.append(core::toAnsi(item));
        quoted.append('"' + core::toAnsi(item).replace("\"", "\"\"") + '"');
    }
    const QByteArray joined = quoted.join('|');
    require(apidemo::splitDelimited(joined, '|') == expected,
            "quoted items split back into their text", [&] { return shown(joined); });
}

// A field the list cannot hold is made into one it can: no record or field
// separator, no control character, no opening quote.
QString asField(QString field) {
    field.removeIf([](QChar c) {
        return (c.unicode() >= 1 && c.unicode() < 32) || c == u'|' || c == u'/' || c == u'<';
    });
    while (field.startsWith(u'"'))
        field.remove(0, 1);
    return field;
}

void checkBuiltAnswer(const QString& text) {
    const QStringList records = text.split(u'\n');
    QByteArray answer;
    QList<QStringList> shownRecords;
    for (qsizetype r = 0; r < records.size(); ++r) {
        QStringList fields = records.at(r).split(u'\t');
        for (QString& field : fields)
            field = asField(field);
        answer += core::toAnsi(fields.join(u'|'));
        if (r + 1 < records.size()) {
            answer += "<br>";
            shownRecords.append(fields);
        }
    }

    Outcome expected;
    if (answer.indexOf('|') >= 1) {
        for (const QStringList& fields : shownRecords) {
            const qsizetype count =
                fields.size() == 1 && fields.front().isEmpty() ? 0 : fields.size();
            if (count < 4) {
                expected.failure = QStringLiteral("List index out of bounds (%1)").arg(count);
                break;
            }
            const auto shownField = [&](int f) {
                return QString(fields.at(f)).replace(u' ', u'^');
            };
            expected.lines.append(firstLabel + shownField(0) + QStringLiteral("  短信内容:") +
                                  shownField(1) + QStringLiteral("  端口号:") + shownField(2) +
                                  QStringLiteral("  时间:") + shownField(3));
        }
    }
    const Outcome actual = linesOf(answer);
    require(actual.lines == expected.lines && actual.failure == expected.failure,
            "a built answer gives its records' lines, then the failure", [&] {
                return shown(answer) + QStringLiteral(" gave ") + shown(actual.lines.join(u'\n')) +
                       QStringLiteral(" / ") +
                       actual.failure.value_or(QStringLiteral("no failure"));
            });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& line : linesOf(bytes).lines)
        require(line.startsWith(firstLabel), "every display line starts with its label",
                [&] { return shown(bytes); });
    checkRawSplit(bytes, '|');
    checkRawSplit(bytes, '/');

    // Text that the code page holds exactly.
    const QString text = core::fromAnsi(core::toAnsi(QString::fromUtf8(bytes)));
    checkQuotedItems(text);
    checkBuiltAnswer(text);
    return 0;
}
