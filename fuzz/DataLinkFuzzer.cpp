// The Data Link file reader. Input: a file's bytes, read as they are; and the
// same bytes taken as UTF-8 text, written as a Data Link file in each of its
// encodings.
//
// Properties: the reader either gives one line of the text, trimmed, not
// blank, not a comment and not the "[oledb]" line, or raises EDatabaseError
// naming the file; and UTF-16LE with a byte-order mark, UTF-8 and the ANSI
// code page give the same connection string for the same text.
#include "fuzz/FuzzSupport.h"

#include "core/Exceptions.h"
#include "core/db/DataLinkFile.h"
#include "core/text/AnsiCodePage.h"

#include <QFileInfo>
#include <optional>

namespace {

template <typename Context>
std::optional<QString> readFile(const QByteArray& bytes, const Context& context) {
    const QString path = scratchFile(bytes);
    try {
        const QString text = core::readDataLinkFile(path);
        require(!text.isEmpty() && text == text.trimmed() && !text.contains(u'\n'),
                "the connection string is one line, trimmed", context);
        require(!text.startsWith(u';') && text.compare(u"[oledb]", Qt::CaseInsensitive) != 0,
                "comments and the section line are skipped", context);
        return text;
    } catch (const EDatabaseError& e) {
        require(e.message().contains(QFileInfo(path).absoluteFilePath()),
                "a failure names the file", [&] { return context() + u' ' + e.message(); });
        return std::nullopt;
    }
}

QByteArray utf16LeWithBom(const QString& text) {
    QByteArray bytes = QByteArrayLiteral("\xFF\xFE");
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    readFile(bytes, [&] { return shown(bytes); });

    // Text that the code page holds exactly; a byte-order mark is no part of it.
    QString text = core::fromAnsi(core::toAnsi(QString::fromUtf8(bytes)));
    text.remove(QChar(0xFEFF));
    const auto context = [&] { return shown(text); };
    const auto fromUtf16 = readFile(utf16LeWithBom(text), context);
    require(readFile(text.toUtf8(), context) == fromUtf16, "UTF-8 reads as UTF-16LE does", context);
    const QByteArray ansi = core::toAnsi(text);
    // ANSI bytes that happen to be valid UTF-8 are read as UTF-8.
    if (!core::isValidUtf8(ansi))
        require(readFile(ansi, context) == fromUtf16, "the ANSI code page reads as UTF-16LE does",
                context);
    return 0;
}
