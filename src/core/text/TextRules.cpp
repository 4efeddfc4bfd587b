/*
 * Two indexes move inward from the ends and meet when nothing is kept, giving an empty string.
 */
#include "core/text/TextRules.h"

namespace core {

QString trimText(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace core
