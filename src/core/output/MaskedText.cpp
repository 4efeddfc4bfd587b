#include "core/output/MaskedText.h"

#include <QRegularExpression>

namespace core {

QString maskUrlUserInfo(const QString& text) {
    // The user-info runs from "//" to the last '@' before the path, query or
    // fragment begins; the host itself holds no '@'.
    static const QRegularExpression userInfo(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s]*@"));
    QString masked = text;
    masked.replace(userInfo, QStringLiteral("\\1******@"));
    return masked;
}

QString maskSecrets(const QString& text) {
    // A value in braces or quotes runs to its closing one; any other to the
    // next separator of a query or a connection string.
    static const QRegularExpression passwordValue(
        QStringLiteral(
            "(\\b(?:pwd|password)\\s*=\\s*)(\\{[^}]*\\}?|\"[^\"]*\"?|'[^']*'?|[^&;\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = maskUrlUserInfo(text);
    masked.replace(passwordValue, QStringLiteral("\\1******"));
    return masked;
}

} // namespace core
