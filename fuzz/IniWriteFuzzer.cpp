// TIniFile writing followed by reading. Input: the section, the key, the
// value and another key of the same section, each ended by a line feed, then
// the file's bytes.
//
// Properties, from the profile rules:
// - a value holding a line break is refused and the file stays as it was;
// - otherwise reading the key gives the value as the reading rules take it
//   (blanks around it and one pair of enclosing quotes dropped, cut to 2047
//   ANSI bytes), and the other key reads as before (unless the write left a
//   file valid UTF-8 that was not, so that its text is read anew);
// - the bytes change in one of three ways only: the key's line replaced by
//   "key=value"; that line added after the last line of its section that is
//   not blank; or the section added at the end of the file. Every other byte
//   stays, new text is in the encoding the file is read in (UTF-8, or the
//   ANSI code page for a file that is not valid UTF-8) and new line breaks
//   are the file's.
#include "fuzz/FuzzSupport.h"

#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"
#include "core/text/TextRules.h"
#include "vcl/data/IniFile.h"

#include <QFile>

namespace {

const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// A name that the reading rules give back as it was written.
bool isReadableName(const QString& name, bool isSection) {
    if (name.isEmpty() || name != core::trimText(name) || name.contains(u'\n') ||
        name.contains(u'\r'))
        return false;
    if (isSection)
        return !name.contains(u']');
    return !name.contains(u'=') && !name.startsWith(u';') && !name.startsWith(u'[');
}

QString asRead(const QString& value) {
    QString text = core::trimText(value);
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
        text.back() == text.front())
        text = text.mid(1, text.size() - 2);
    return core::truncateToAnsiBytes(text, 2047);
}

// One line of the file: its text is [begin, end), the line break (LF, CR LF,
// or a final CR) runs to next.
struct Line {
    qsizetype begin;
    qsizetype end;
    qsizetype next;
};

QList<Line> linesOf(const QByteArray& bytes) {
    QList<Line> lines;
    for (qsizetype at = bytes.startsWith(utf8Bom) ? utf8Bom.size() : 0; at < bytes.size();) {
        const qsizetype lf = bytes.indexOf('\n', at);
        Line line{at, lf < 0 ? bytes.size() : lf, lf < 0 ? bytes.size() : lf + 1};
        if (line.end > line.begin && bytes.at(line.end - 1) == '\r')
            --line.end;
        lines.append(line);
        at = line.next;
    }
    return lines;
}

bool isBlank(const QByteArray& bytes, const Line& line) {
    for (qsizetype i = line.begin; i < line.end; ++i)
        if (static_cast<unsigned char>(bytes.at(i)) > 32)
            return false;
    return true;
}

// A line that may open a section. Looking at bytes finds every section line
// and some others (a ']' that is the second byte of an ANSI character).
bool mayOpenSection(const QByteArray& bytes, const Line& line) {
    qsizetype begin = line.begin;
    while (begin < line.end && static_cast<unsigned char>(bytes.at(begin)) <= 32)
        ++begin;
    const qsizetype close = bytes.indexOf(']', begin);
    return begin < line.end && bytes.at(begin) == '[' && close > begin && close < line.end;
}

// The number of bytes at the front and at the back that two arrays share.
qsizetype commonPrefix(const QByteArray& a, const QByteArray& b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a.at(n) == b.at(n))
        ++n;
    return n;
}

qsizetype commonSuffix(const QByteArray& a, const QByteArray& b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a.at(a.size() - 1 - n) == b.at(b.size() - 1 - n))
        ++n;
    return n;
}

// after == before with [begin, end) replaced by `text`.
bool isSplice(const QByteArray& before, const QByteArray& after, qsizetype begin, qsizetype end,
              const QByteArray& text, qsizetype prefix, qsizetype suffix) {
    return after.size() == before.size() - (end - begin) + text.size() && begin <= prefix &&
           before.size() - end <= suffix && after.mid(begin, text.size()) == text;
}

bool changedAsTheRulesAllow(const QByteArray& before, const QByteArray& after,
                            const QString& section, const QString& key, const QString& value) {
    const bool utf8 = core::isValidUtf8(after);
    const auto encode = [&](const QString& text) {
        return utf8 ? text.toUtf8() : core::toAnsi(text);
    };
    const QByteArray pair = encode(key + u'=' + value);
    const qsizetype lf = before.indexOf('\n');
    const QByteArray eol = lf > 0 && before.at(lf - 1) == '\r' ? "\r\n" : "\n";
    const qsizetype prefix = commonPrefix(before, after);
    const qsizetype suffix = commonSuffix(before, after);
    const QList<Line> lines = linesOf(before);

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines.at(i);
        if (isSplice(before, after, line.begin, line.end, pair, prefix, suffix))
            return true;
        // Added after this line: only blank lines may follow it in its section.
        bool lastOfSection = !isBlank(before, line);
        for (qsizetype j = i + 1; lastOfSection && j < lines.size(); ++j) {
            if (mayOpenSection(before, lines.at(j)))
                break;
            lastOfSection = isBlank(before, lines.at(j));
        }
        const bool terminated = line.next > line.end && before.at(line.next - 1) == '\n';
        const QByteArray added = terminated ? pair + eol : eol + pair + eol;
        if (lastOfSection && isSplice(before, after, line.next, line.next, added, prefix, suffix))
            return true;
    }

    if (!after.startsWith(before))
        return false;
    QByteArray tail = after.mid(before.size());
    const QByteArray expected = encode(u'[' + section + u']') + eol + pair + eol;
    if (!tail.endsWith(expected))
        return false;
    tail.chop(expected.size());
    const bool needsBreak = !lines.isEmpty() && !before.endsWith('\n');
    if (needsBreak && tail.isEmpty())
        return false;
    return tail == eol.repeated(tail.size() / eol.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HeaderedInput input = splitHeader(data, size, 4);
    const QString section = QString::fromUtf8(input.lines.at(0));
    const QString key = QString::fromUtf8(input.lines.at(1));
    const QString value = QString::fromUtf8(input.lines.at(2));
    const QString otherKey = QString::fromUtf8(input.lines.at(3));
    const QByteArray& before = input.rest;
    if (!isReadableName(section, true) || !isReadableName(key, false))
        return 0;

    const QString path = scratchFile(before);
    TIniFile ini(path);
    const auto context = [&] {
        return QStringLiteral("[%1] %2=%3 into %4")
            .arg(shown(section), shown(key), shown(value), shown(before));
    };
    const bool checkOther =
        isReadableName(otherKey, false) && otherKey.compare(key, Qt::CaseInsensitive) != 0;
    const QString otherBefore = checkOther ? ini.readString(section, otherKey, {}) : QString();

    if (value.contains(u'\r') || value.contains(u'\n')) {
        bool refused = false;
        try {
            ini.writeString(section, key, value);
        } catch (const EIniFileException&) {
            refused = true;
        }
        require(refused && fileBytes(path) == before,
                "a value with a line break is refused and nothing written", context);
        return 0;
    }

    ini.writeString(section, key, value);
    const QByteArray after = fileBytes(path);
    require(changedAsTheRulesAllow(before, after, section, key, value),
            "only the key's line, or the key or its section added, changes",
            [&] { return context() + QStringLiteral(" gave ") + shown(after); });
    const QString readBack = ini.readString(section, key, {});
    require(readBack == asRead(value), "the key reads back as written",
            [&] { return context() + QStringLiteral(" read ") + shown(readBack); });
    if (checkOther && core::isValidUtf8(after) == core::isValidUtf8(before))
        require(ini.readString(section, otherKey, {}) == otherBefore,
                "another key of the section reads as before",
                [&] { return context() + QStringLiteral(" changed ") + shown(otherKey); });
    return 0;
}
