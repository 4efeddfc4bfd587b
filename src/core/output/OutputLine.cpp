#include "core/output/OutputLine.h"

#include <utility>

namespace core {

namespace {

void appendHex(QString& to, char16_t c, int digits) {
    to += QString::number(c, 16).rightJustified(digits, u'0');
}

// The characters whose escape is a letter: "\n" and the like.
constexpr std::pair<char16_t, char16_t> namedEscapes[] = {
    {u'\\', u'\\'}, {u'\n', u'n'}, {u'\r', u'r'}, {u'\t', u't'}, {u'\0', u'0'}};

// Appends the escaped form of one UTF-16 unit.
void appendEscaped(QString& to, QChar qc) {
    const char16_t c = qc.unicode();
    for (const auto& [character, letter] : namedEscapes) {
        if (c == character) {
            to += u'\\';
            to += QChar(letter);
            return;
        }
    }
    if (c < 0x20 || c == 0x7f) {
        to += u"\\x";
        appendHex(to, c, 2);
    } else if ((c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) {
        to += u"\\u";
        appendHex(to, c, 4);
    } else {
        to += qc;
    }
}

// Characters in the text, a surrogate pair counting as one.
qsizetype characterCount(QStringView text) {
    qsizetype count = text.size();
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
            --count;
            ++i;
        }
    }
    return count;
}

} // namespace

QString escapeControls(QStringView text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar qc : text)
        appendEscaped(escaped, qc);
    return escaped;
}

QString outputLineText(QStringView text, qsizetype longest) {
    // No unit's escape is longer than 6 characters ("\u2028"): such a text
    // fits whole.
    if (text.size() * 6 <= longest)
        return escapeControls(text);
    QString line;
    line.reserve(std::min(text.size(), longest) + 32);
    qsizetype next = 0;
    while (next < text.size()) {
        // A surrogate pair is one character: it fits whole or not at all.
        const qsizetype units = next + 1 < text.size() && text.at(next).isHighSurrogate() &&
                                        text.at(next + 1).isLowSurrogate()
                                    ? 2
                                    : 1;
        const qsizetype before = line.size();
        for (qsizetype i = next; i < next + units; ++i)
            appendEscaped(line, text.at(i));
        if (line.size() > longest) {
            line.truncate(before);
            break;
        }
        next += units;
    }
    if (next < text.size()) {
        const qsizetype left = characterCount(text.mid(next));
        line += left == 1 ? QStringLiteral(" … (1 more character)")
                          : QStringLiteral(" … (%1 more characters)").arg(left);
    }
    return line;
}

void writeOutputLine(std::FILE* stream, QStringView text, Priority priority) {
    const QByteArray bytes =
        journalPrefix(fileno(stream), priority) + outputLineText(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    if (std::fflush(stream) != 0)
        std::clearerr(stream);
}

} // namespace core
