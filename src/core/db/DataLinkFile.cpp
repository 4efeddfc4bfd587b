/*
 * Turns a file's bytes into text first and then scans that text line by line, so the scan need not
 * care about the encoding.
 */
#include "core/db/DataLinkFile.h"

#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace core {

namespace {

QString decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xff\xfe"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xfe\xff"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    if (bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes.mid(3));
    // Without a mark, one invalid sequence, such as byte E9 before a plain letter, sends the whole
    // content through the ANSI code page.
    return isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromAnsi(bytes);
}

} // namespace

QString readDataLinkFile(const QString& path) {
    const QString shown = QFileInfo(path).absoluteFilePath();
    QFile file(path);
    if (!file.exists())
        throw EDatabaseError(QStringLiteral("The data link file %1 does not exist").arg(shown));
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("The data link file %1 cannot be read: %2")
                                 .arg(shown, file.errorString()));
    const QString text = decode(file.readAll());
    // The views point into text, which must outlive the loop. A CRLF ending leaves '\r' on the
    // line until trimmed() drops it, so "\r" alone counts as blank.
    for (QStringView line : QStringView(text).split(u'\n')) {
        QString trimmed = line.trimmed().toString();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') ||
            trimmed.compare(u"[oledb]", Qt::CaseInsensitive) == 0)
            continue;
        return trimmed;
    }
    throw EDatabaseError(
        QStringLiteral("The data link file %1 holds no connection string").arg(shown));
}

} // namespace core
