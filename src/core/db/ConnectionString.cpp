#include "core/db/ConnectionString.h"

#include "core/Exceptions.h"

namespace core {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

void skipBlanks(const QString& text, qsizetype& i) {
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
}

[[noreturn]] void unclosed(QChar mark, const QString& key) {
    throw EDatabaseError(
        QStringLiteral("The connection string is malformed: the %1 that opens "
                       "the value of '%2' is never closed")
            .arg(mark == u'{' ? QStringLiteral("brace") : QStringLiteral("quote"), key));
}

// Reads a key up to its '='; in OLE DB syntax "==" stands for '='.
QString readKey(const QString& text, qsizetype& i, ConnectionString::Syntax syntax) {
    QString key;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'=') {
            if (syntax == ConnectionString::Syntax::OleDb && i + 1 < text.size() &&
                text.at(i + 1) == u'=') {
                key += u'=';
                i += 2;
                continue;
            }
            break;
        }
        if (c == u';')
            break;
        key += c;
        ++i;
    }
    return key.trimmed();
}

// Reads a value up to the ';' that ends its pair.
QString readValue(const QString& text, qsizetype& i, ConnectionString::Syntax syntax,
                  const QString& key) {
    skipBlanks(text, i);
    if (i >= text.size())
        return {};
    const QChar first = text.at(i);
    const bool quoted = syntax == ConnectionString::Syntax::OleDb
                            ? (first == u'"' || first == u'\'')
                            : first == u'{';
    if (!quoted) {
        const qsizetype end = text.indexOf(u';', i);
        const qsizetype stop = end < 0 ? text.size() : end;
        QString value = text.mid(i, stop - i).trimmed();
        i = stop;
        return value;
    }
    const QChar close = first == u'{' ? u'}' : first;
    QString value;
    ++i;
    for (;;) {
        if (i >= text.size())
            unclosed(first, key);
        const QChar c = text.at(i++);
        if (c == close) {
            if (i < text.size() && text.at(i) == close) {
                value += close;
                ++i;
                continue;
            }
            break;
        }
        value += c;
    }
    skipBlanks(text, i);
    if (i < text.size() && text.at(i) != u';')
        throw EDatabaseError(
            QStringLiteral("The connection string is malformed: text follows the quoted "
                           "value of '%1'")
                .arg(key));
    return value;
}

// Braces keep what the parser would trim: any white space at either end.
bool needsBraces(const QString& value) {
    return value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
           (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
}

QString bracedValue(const QString& value) {
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

QString odbcPair(const QString& key, const QString& value) {
    if (!needsBraces(value) && key.compare(u"Driver", Qt::CaseInsensitive) != 0)
        return key + u'=' + value;
    return key + u'=' + bracedValue(value);
}

} // namespace

QString odbcValueText(const QString& value) {
    return needsBraces(value) ? bracedValue(value) : value;
}

bool isPasswordKey(QStringView key) {
    return key.compare(u"Password", Qt::CaseInsensitive) == 0 ||
           key.compare(u"PWD", Qt::CaseInsensitive) == 0;
}

ConnectionString ConnectionString::parse(const QString& text, Syntax syntax) {
    ConnectionString result(syntax);
    qsizetype i = 0;
    while (i < text.size()) {
        skipBlanks(text, i);
        if (i < text.size() && text.at(i) == u';') {
            ++i;
            continue;
        }
        if (i >= text.size())
            break;
        QString key = readKey(text, i, syntax);
        QString value;
        if (i < text.size() && text.at(i) == u'=') {
            ++i;
            value = readValue(text, i, syntax, key);
        }
        if (i < text.size() && text.at(i) == u';')
            ++i;
        if (!key.isEmpty())
            result.pairs_.append({std::move(key), std::move(value)});
    }
    return result;
}

qsizetype ConnectionString::indexOf(QStringView key) const {
    qsizetype found = -1;
    for (qsizetype i = 0; i < pairs_.size(); ++i) {
        if (pairs_.at(i).first.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        found = i;
        if (syntax_ == Syntax::Odbc)
            break;
    }
    return found;
}

bool ConnectionString::contains(QStringView key) const {
    return indexOf(key) >= 0;
}

QString ConnectionString::value(QStringView key) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? QString() : pairs_.at(i).second;
}

QString ConnectionString::firstValue(std::initializer_list<QStringView> keys) const {
    for (QStringView key : keys) {
        if (contains(key))
            return value(key);
    }
    return {};
}

void ConnectionString::remove(QStringView key) {
    pairs_.removeIf(
        [key](const Pair& pair) { return pair.first.compare(key, Qt::CaseInsensitive) == 0; });
}

void ConnectionString::set(const QString& key, const QString& value) {
    const qsizetype i = indexOf(key);
    if (i < 0)
        pairs_.append({key, value});
    else
        pairs_[i].second = value;
}

QString ConnectionString::toOdbcText() const {
    QStringList parts;
    for (const Pair& pair : pairs_)
        parts.append(odbcPair(pair.first, pair.second));
    return parts.join(u';');
}

QString ConnectionString::toMaskedText() const {
    QStringList parts;
    for (const Pair& pair : pairs_)
        parts.append(
            odbcPair(pair.first, isPasswordKey(pair.first) ? QStringLiteral("***") : pair.second));
    return parts.join(u';');
}

} // namespace core
