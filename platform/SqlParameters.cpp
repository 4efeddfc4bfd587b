#include "SqlParameters.h"

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// The index after the quoted part that starts at i and ends with `close`.
qsizetype skipQuoted(const QString& text, qsizetype i, QChar close) {
    for (++i; i < text.size(); ++i) {
        if (text.at(i) != close)
            continue;
        if (close != u']' && i + 1 < text.size() && text.at(i + 1) == close) {
            ++i; // a doubled quote stands for itself
            continue;
        }
        return i + 1;
    }
    return text.size();
}

} // namespace

PositionalStatement toPositional(const QString& statement) {
    PositionalStatement result;
    const QString& s = statement;
    qsizetype i = 0;
    qsizetype copied = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == u'\'' || c == u'"' || c == u'`') {
            i = skipQuoted(s, i, c);
        } else if (c == u'[') {
            i = skipQuoted(s, i, u']');
        } else if (c == u'-' && i + 1 < s.size() && s.at(i + 1) == u'-') {
            const qsizetype end = s.indexOf(u'\n', i);
            i = end < 0 ? s.size() : end;
        } else if (c == u'/' && i + 1 < s.size() && s.at(i + 1) == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? s.size() : end + 2;
        } else if (c == u':' && i + 1 < s.size() && s.at(i + 1) == u':') {
            i += 2;
        } else if (c == u':' && i + 1 < s.size() && isNameStart(s.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < s.size() && isNameChar(s.at(end)))
                ++end;
            result.text += QStringView(s).mid(copied, i - copied);
            result.text += u'?';
            result.names.append(s.mid(i + 1, end - i - 1));
            i = end;
            copied = end;
        } else {
            ++i;
        }
    }
    result.text += QStringView(s).mid(copied);
    return result;
}
