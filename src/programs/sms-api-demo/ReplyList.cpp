#include "programs/sms-api-demo/ReplyList.h"

#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"

namespace apidemo {

namespace {

bool isControlOrBlank(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

bool inRange(const QByteArray& text, qsizetype at, unsigned char low, unsigned char high) {
    if (at >= text.size())
        return false;
    const auto byte = static_cast<unsigned char>(text.at(at));
    return byte >= low && byte <= high;
}

// The number of bytes of the GB18030 character at `at`: four for a lead byte,
// a digit, a lead byte and a digit; two for a lead byte and a second byte of
// 0x40 to 0xFE but 0x7F; else one (an ASCII byte, or a damaged sequence,
// which then swallows no delimiter).
qsizetype characterLength(const QByteArray& text, qsizetype at) {
    if (!inRange(text, at, 0x81, 0xFE))
        return 1;
    if (inRange(text, at + 1, 0x30, 0x39) && inRange(text, at + 2, 0x81, 0xFE) &&
        inRange(text, at + 3, 0x30, 0x39))
        return 4;
    if (inRange(text, at + 1, 0x40, 0xFE) && text.at(at + 1) != '\x7F')
        return 2;
    return 1;
}

qsizetype skipControls(const QByteArray& text, qsizetype at) {
    while (at < text.size() && isControlOrBlank(text.at(at)))
        ++at;
    return at;
}

// The quoted item that starts at the quote at `at`; `at` ends after the
// closing quote, or at the end when there is none.
QByteArray quotedItem(const QByteArray& text, qsizetype& at) {
    QByteArray item;
    ++at;
    while (at < text.size()) {
        if (text.at(at) == '"') {
            if (at + 1 < text.size() && text.at(at + 1) == '"') {
                item += '"';
                at += 2;
                continue;
            }
            ++at;
            break;
        }
        const qsizetype length = characterLength(text, at);
        item += text.mid(at, length);
        at += length;
    }
    return item;
}

const QByteArray& field(const QList<QByteArray>& fields, qsizetype index) {
    if (index >= fields.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return fields.at(index);
}

} // namespace

QList<QByteArray> splitDelimited(const QByteArray& text, char delimiter) {
    QList<QByteArray> items;
    qsizetype at = skipControls(text, 0);
    while (at < text.size()) {
        if (text.at(at) == '"') {
            items.append(quotedItem(text, at));
        } else {
            const qsizetype start = at;
            while (at < text.size() && text.at(at) != delimiter && !isControlOrBlank(text.at(at)))
                at += characterLength(text, at);
            items.append(text.mid(start, at - start));
        }
        at = skipControls(text, at);
        if (at < text.size() && text.at(at) == delimiter) {
            if (at == text.size() - 1)
                items.append(QByteArray());
            at = skipControls(text, at + 1);
        }
    }
    return items;
}

void replyListLines(const QByteArray& answer, const ReplyLineSink& appendLine) {
    // Bytes, not characters: a second byte of '|' counts here.
    if (answer.indexOf('|') < 1)
        return;
    QByteArray text = answer;
    text.replace("<br>", "/");
    text.replace(' ', '^');
    const QList<QByteArray> records = splitDelimited(text, '/');
    static const QByteArray labels[] = {
        core::toAnsi(QStringLiteral("接收号码:")), core::toAnsi(QStringLiteral("  短信内容:")),
        core::toAnsi(QStringLiteral("  端口号:")), core::toAnsi(QStringLiteral("  时间:"))};
    for (qsizetype r = 0; r + 1 < records.size(); ++r) {
        const QList<QByteArray> fields = splitDelimited(records.at(r), '|');
        QByteArray line;
        for (qsizetype f = 0; f < 4; ++f)
            line += labels[f] + field(fields, f);
        appendLine(core::fromAnsi(line));
    }
}

} // namespace apidemo
