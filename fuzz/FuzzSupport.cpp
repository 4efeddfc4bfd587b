/*
 * Splits fuzz input into header lines and a body, passes bytes through a reused file on disk, and
 * turns values into printable ASCII for failure reports. A failed check prints its property and
 * detail to stderr and aborts, so nothing after it runs.
 */
#include "fuzz/FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

void violated(const char* property, const QString& detail) {
    std::fprintf(stderr, "\nproperty violated: %s\n%s\n", property, detail.toUtf8().constData());
    std::abort();
}

HeaderedInput splitHeader(const uint8_t* data, size_t size, int count) {
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    HeaderedInput input;
    qsizetype at = 0;
    while (input.lines.size() < count && at < all.size()) {
        const qsizetype lf = all.indexOf('\n', at);
        const qsizetype end = lf < 0 ? all.size() : lf;
        input.lines.append(all.mid(at, end - at));
        at = lf < 0 ? all.size() : lf + 1;
    }
    // Pads with empty lines so that callers can index every line below count: with count 2, the
    // input "a" gives "a", "" and an empty rest.
    while (input.lines.size() < count)
        input.lines.append(QByteArray());
    input.rest = all.mid(at);
    return input;
}

QString scratchFile(const QByteArray& bytes) {
    // Static, so the folder outlives the call and the returned path stays usable until the program
    // exits.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input"));
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(bytes) == bytes.size(),
            "the scratch file can be written", [&] { return path; });
    return path;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString shown(const QByteArray& bytes) {
    QString text = QStringLiteral("\"");
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\')
            text += QLatin1Char('\\');
        if (byte >= 32 && byte < 127)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text + u'"';
}

QString shown(const QString& text) {
    QString result = QStringLiteral("u\"");
    // Goes by UTF-16 units, so a character beyond U+FFFF shows as two escapes and an unpaired
    // surrogate stays visible.
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            result += u'\\';
        if (c.unicode() >= 32 && c.unicode() < 127)
            result += c;
        else
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return result + u'"';
}
