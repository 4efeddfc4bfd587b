/*
 * Rewrites named parameters in one pass from left to right, with the helpers of SqlScanning
 * carrying the index over quotes and comments, and copies the text between parameters in
 * stretches.
 */
#include "core/db/SqlParameters.h"

#include "core/db/SqlScanning.h"

namespace core {

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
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
            i = afterQuoted(s, i, c);
        } else if (c == u'[') {
            i = afterQuoted(s, i, u']');
        } else if (const qsizetype afterIt = afterComment(s, i); afterIt != i) {
            i = afterIt;
        } else if (c == u':' && i + 1 < s.size() && s.at(i + 1) == u':') {
            // Both colons are taken together: a single step would leave the second one before a
            // name, and "a::int" would become "a:?".
            i += 2;
        } else if (c == u':' && i + 1 < s.size() && isNameStart(s.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < s.size() && isNameChar(s.at(end)))
                ++end;
            // For "id = :id", copied is 0, i is 5 and end is 8: "id = " and "?" go to the text,
            // "id" to the names.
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

} // namespace core
