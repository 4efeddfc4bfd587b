#include "core/output/OutputLine.h"

namespace core {

namespace {

void appendHex(QString& to, char16_t c, int digits) {
    to += QString::number(c, 16).rightJustified(digits, u'0');
}

} // namespace

QString escapeControls(QStringView text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\\':
            escaped += u"\\\\";
            continue;
        case u'\n':
            escaped += u"\\n";
            continue;
        case u'\r':
            escaped += u"\\r";
            continue;
        case u'\t':
            escaped += u"\\t";
            continue;
        case u'\0':
            escaped += u"\\0";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7f) {
            escaped += u"\\x";
            appendHex(escaped, c, 2);
        } else if ((c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) {
            escaped += u"\\u";
            appendHex(escaped, c, 4);
        } else {
            escaped += qc;
        }
    }
    return escaped;
}

void writeOutputLine(std::FILE* stream, QStringView text) {
    const QByteArray bytes = escapeControls(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    if (std::fflush(stream) != 0)
        std::clearerr(stream);
}

} // namespace core
