#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace core {

// The programs' ANSI code page is GB18030: identical to GBK for every GBK
// character and able to encode every other one. Text lives in QString and is
// turned into these bytes only where bytes are counted, compared or sent.
// Text -> bytes -> text gives the text back, but for 24 private-use code
// points (U+E78D to U+E796 and 14 from U+E816 to U+E864) that older mappings
// gave to characters Unicode has encoded since: they are written in those
// characters' two bytes, as GBK writes them, and read back as the standard
// characters.

QByteArray toAnsi(const QString& text);

// Bytes that are not valid GB18030 become U+FFFD; nothing is dropped silently.
QString fromAnsi(const QByteArray& bytes);

// The number of bytes the text takes in the ANSI code page.
qsizetype ansiByteCount(const QString& text);

// The longest leading part of the text that fits in maxBytes ANSI bytes,
// never cutting a character in two.
QString truncateToAnsiBytes(const QString& text, qsizetype maxBytes);

bool isValidUtf8(const QByteArray& bytes);

// Bytes whose encoding nothing names, as a database driver may give a text:
// UTF-8 when they are valid UTF-8, else the ANSI code page.
QString textFromBytes(const QByteArray& bytes);

// Decodes bytes in the named character set (as a Content-Type names it).
// The GB family maps to GB18030. No value when the name is unknown.
std::optional<QString> decodeCharset(const QByteArray& bytes, const QByteArray& charset);

} // namespace core
