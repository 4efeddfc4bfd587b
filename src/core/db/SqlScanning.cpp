/*
 * Finds where comments and quoted parts end, so that a scanner can jump over them; an unclosed one
 * runs to the end of the text.
 */
#include "core/db/SqlScanning.h"

namespace core {

qsizetype afterComment(const QString& text, qsizetype i) {
    if (i + 1 >= text.size())
        return i;
    if (text.at(i) == u'-' && text.at(i + 1) == u'-') {
        const qsizetype end = text.indexOf(u'\n', i);
        return end < 0 ? text.size() : end;
    }
    if (text.at(i) == u'/' && text.at(i + 1) == u'*') {
        const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
        return end < 0 ? text.size() : end + 2;
    }
    return i;
}

qsizetype afterQuoted(const QString& text, qsizetype i, QChar close, bool* closed) {
    if (closed)
        *closed = false;
    for (++i; i < text.size(); ++i) {
        if (text.at(i) != close)
            continue;
        // In 'it''s' the quote at 3 is followed by another, so the scan goes on and gives 7.
        if (close != u']' && i + 1 < text.size() && text.at(i + 1) == close) {
            ++i; // a doubled quote stands for itself
            continue;
        }
        if (closed)
            *closed = true;
        return i + 1;
    }
    return text.size();
}

} // namespace core
