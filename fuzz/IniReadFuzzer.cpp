// TIniFile reading. Input: the section name, a line feed, the key name, a
// line feed, then the file's bytes.
//
// Properties: a value found is one line's text cut to 2047 ANSI bytes; and
// the value read does not depend on what the rules say cannot matter: LF or
// CR LF line breaks, a UTF-8 byte-order mark, and whether the same text is
// stored in UTF-8 or in the ANSI code page.
#include "fuzz/FuzzSupport.h"

#include "core/text/AnsiCodePage.h"
#include "vcl/data/IniFile.h"

namespace {

// No value holds a line feed, so the default cannot be mistaken for one.
const QString absent = QStringLiteral("\n");
const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

QString read(const QByteArray& file, const QString& section, const QString& key) {
    return TIniFile(scratchFile(file)).readString(section, key, absent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HeaderedInput input = splitHeader(data, size, 2);
    const QString section = QString::fromUtf8(input.lines.at(0));
    const QString key = QString::fromUtf8(input.lines.at(1));
    const QByteArray& file = input.rest;

    const QString value = read(file, section, key);
    const auto context = [&] {
        return QStringLiteral("value %1 of %2").arg(shown(value), shown(file));
    };
    if (value != absent) {
        require(!value.contains(u'\n'), "a value is the text of one line", context);
        require(core::ansiByteCount(value) <= 2047, "a value is at most 2047 ANSI bytes", context);
    }

    QByteArray crlf = file;
    crlf.replace("\n", "\r\n");
    require(read(crlf, section, key) == value, "CR LF line breaks read as LF ones", context);

    if (!file.startsWith(utf8Bom))
        require(read(utf8Bom + file, section, key) == value, "a UTF-8 byte-order mark is skipped",
                context);

    if (core::isValidUtf8(file) && !file.startsWith(utf8Bom)) {
        const QString text = QString::fromUtf8(file);
        const QByteArray ansi = core::toAnsi(text);
        // Text that the code page holds exactly, in bytes that are not UTF-8 too.
        if (!core::isValidUtf8(ansi) && core::fromAnsi(ansi) == text)
            require(read(ansi, section, key) == value,
                    "the same text in the ANSI code page reads the same", context);
    }
    return 0;
}
