// The ANSI code page (GB18030) in both directions. Input: bytes, decoded as
// they are; and two texts made from them (the bytes read as UTF-8, and as
// UTF-16 with unpaired surrogates replaced), encoded.
//
// Properties: text -> bytes -> text gives the text back (a private-use
// character of an older mapping may come back as the standard character
// that replaced it, never as '?' or U+FFFD), the byte count is
// the encoded size and truncation keeps the longest whole-character prefix
// that fits. Bytes -> text never fails; invalid bytes do not disturb the text
// around them (a line feed, or the end of a valid encoding, puts the decoder
// back in step); every input byte shows in the text; and the decoded text
// encodes and decodes to itself.
#include "fuzz/FuzzSupport.h"

#include "core/text/AnsiCodePage.h"

namespace {

constexpr QChar replacement(0xFFFD);

QString fromUtf16(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes.at(i)) |
                                            static_cast<unsigned char>(bytes.at(i + 1)) << 8));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = replacement;
    }
    return text;
}

bool isPrivateUse(uint c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// The same characters, but that a private-use one may stand for a standard one.
bool sameText(const QString& given, const QString& back) {
    const QList<uint> a = given.toUcs4();
    const QList<uint> b = back.toUcs4();
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i) && (!isPrivateUse(a.at(i)) || isPrivateUse(b.at(i)) ||
                                   b.at(i) == u'?' || b.at(i) == replacement.unicode()))
            return false;
    }
    return true;
}

void checkText(const QString& text, qsizetype limit) {
    const QByteArray bytes = core::toAnsi(text);
    require(sameText(text, core::fromAnsi(bytes)), "text -> bytes -> text gives the text back",
            [&] {
                return shown(text) + QStringLiteral(" -> ") + shown(bytes) +
                       QStringLiteral(" -> ") + shown(core::fromAnsi(bytes));
            });
    require(core::ansiByteCount(text) == bytes.size(), "the byte count is the encoded size",
            [&] { return shown(text); });

    const QString cut = core::truncateToAnsiBytes(text, limit);
    const auto context = [&] { return shown(text) + QStringLiteral(" cut to %1").arg(limit); };
    require(text.startsWith(cut) && core::ansiByteCount(cut) <= limit,
            "a cut text is a prefix that fits", context);
    if (cut.size() < text.size()) {
        require(!text.at(cut.size()).isLowSurrogate(), "a cut never splits a surrogate pair",
                context);
        const qsizetype width = text.at(cut.size()).isHighSurrogate() ? 2 : 1;
        require(core::ansiByteCount(text.left(cut.size() + width)) > limit,
                "a cut keeps every character that fits", context);
    }
}

qsizetype codePoints(const QString& text) {
    return text.toUcs4().size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype limit = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes.at(0)) % 64;
    const QString utf8Text = QString::fromUtf8(bytes);
    checkText(utf8Text, limit);
    checkText(fromUtf16(bytes), limit);

    const QString decoded = core::fromAnsi(bytes);
    const auto context = [&] { return shown(bytes) + QStringLiteral(" -> ") + shown(decoded); };
    require(codePoints(decoded) * 4 >= bytes.size(), "every byte shows in the text", context);
    const QString utf8Back = core::fromAnsi(core::toAnsi(utf8Text));
    require(core::fromAnsi(bytes + '\n' + core::toAnsi(utf8Text)) == decoded + u'\n' + utf8Back,
            "a line feed puts the decoder back in step", context);
    require(core::fromAnsi(core::toAnsi(utf8Text) + bytes) == utf8Back + decoded,
            "the bytes decode alike after valid text", context);
    // A few characters have two encodings, so the decoded text, not the
    // bytes, is what must survive.
    require(core::fromAnsi(core::toAnsi(decoded)) == decoded,
            "decoded text encodes and decodes alike",
            [&] { return context() + QStringLiteral(" -> ") + shown(core::toAnsi(decoded)); });
    return 0;
}
