/*
 * Text without an apostrophe returns unchanged before the regular expression is needed; otherwise
 * each quoted date, with or without a time, becomes the same marker.
 */
#include "core/output/LineShape.h"

#include <QRegularExpression>

namespace core {

QString lineShape(QStringView text) {
    if (!text.contains(u'\''))
        return text.toString();
    static const QRegularExpression clockLiteral(
        QStringLiteral("'\\d{4}-\\d\\d-\\d\\d(?: \\d\\d:\\d\\d:\\d\\d)?'"));
    QString shape = text.toString();
    shape.replace(clockLiteral, QStringLiteral("'<clock>'"));
    return shape;
}

} // namespace core
