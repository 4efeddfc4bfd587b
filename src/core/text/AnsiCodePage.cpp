#include "core/text/AnsiCodePage.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>

namespace core {

namespace {

constexpr char ansiCharset[] = "GB18030";

// One iconv descriptor, closed with its scope.
class Converter {
public:
    Converter(const char* to, const char* from)
        : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open's failure value, (iconv_t)-1.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input; an invalid or incomplete sequence is replaced by
    // `replacement` and conversion goes on after its first byte.
    QByteArray convert(const QByteArray& input, const QByteArray& replacement) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QByteArray out;
        out.reserve(input.size() * 2 + 16);
        auto* in = const_cast<char*>(input.constData());
        auto inLeft = static_cast<size_t>(input.size());
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
            if (rc != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one byte of the bad sequence.
            out.append(replacement);
            ++in;
            --inLeft;
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        return out;
    }

private:
    iconv_t cd_;
};

const QByteArray utf8Replacement = QByteArrayLiteral("\xEF\xBF\xBD");

Converter& toAnsiConverter() {
    thread_local Converter converter(ansiCharset, "UTF-8");
    return converter;
}

Converter& fromAnsiConverter() {
    thread_local Converter converter("UTF-8", ansiCharset);
    return converter;
}

// Private-use code points that older mappings of the code page gave to 24
// characters Unicode has encoded since. The system's converter reads these
// bytes as the standard characters and has none for the private-use ones,
// which it would turn into '?'; they are written as these bytes, as GBK and
// the recommended mapping write them, and so read back as the standard ones.
struct LegacyCharacter {
    char16_t codePoint;
    char bytes[3];
};
constexpr LegacyCharacter legacyCharacters[] = {
    {0xE78D, "\xA6\xD9"}, {0xE78E, "\xA6\xDA"}, {0xE78F, "\xA6\xDB"}, {0xE790, "\xA6\xDC"},
    {0xE791, "\xA6\xDD"}, {0xE792, "\xA6\xDE"}, {0xE793, "\xA6\xDF"}, {0xE794, "\xA6\xEC"},
    {0xE795, "\xA6\xED"}, {0xE796, "\xA6\xF3"}, {0xE816, "\xFE\x51"}, {0xE817, "\xFE\x52"},
    {0xE818, "\xFE\x53"}, {0xE81E, "\xFE\x59"}, {0xE826, "\xFE\x61"}, {0xE82B, "\xFE\x66"},
    {0xE82C, "\xFE\x67"}, {0xE831, "\xFE\x6C"}, {0xE832, "\xFE\x6D"}, {0xE83B, "\xFE\x76"},
    {0xE843, "\xFE\x7E"}, {0xE854, "\xFE\x90"}, {0xE855, "\xFE\x91"}, {0xE864, "\xFE\xA0"}};

const char* legacyBytes(QChar c) {
    if (c.unicode() < 0xE78D || c.unicode() > 0xE864)
        return nullptr;
    for (const LegacyCharacter& legacy : legacyCharacters)
        if (legacy.codePoint == c.unicode())
            return legacy.bytes;
    return nullptr;
}

// Every other Unicode character has a GB18030 form; a lone surrogate has
// become U+FFFD in UTF-8 already.
QByteArray convertToAnsi(QStringView text) {
    return text.isEmpty() ? QByteArray()
                          : toAnsiConverter().convert(text.toUtf8(), QByteArrayLiteral("?"));
}

} // namespace

QByteArray toAnsi(const QString& text) {
    QByteArray bytes;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const char* legacy = legacyBytes(text.at(i))) {
            bytes += convertToAnsi(QStringView(text).mid(start, i - start)) + legacy;
            start = i + 1;
        }
    }
    return bytes + convertToAnsi(QStringView(text).mid(start));
}

QString fromAnsi(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    // A leading U+FEFF is a character of the text, not a byte-order mark to drop.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(fromAnsiConverter().convert(bytes, utf8Replacement));
}

qsizetype ansiByteCount(const QString& text) {
    return toAnsi(text).size();
}

QString truncateToAnsiBytes(const QString& text, qsizetype maxBytes) {
    if (ansiByteCount(text) <= maxBytes)
        return text;
    QString result;
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, width);
        const qsizetype bytes = ansiByteCount(character);
        if (used + bytes > maxBytes)
            break;
        result += character;
        used += bytes;
        i += width;
    }
    return result;
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

QString textFromBytes(const QByteArray& bytes) {
    return isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromAnsi(bytes);
}

std::optional<QString> decodeCharset(const QByteArray& bytes, const QByteArray& charset) {
    const QByteArray name = charset.trimmed().toUpper();
    if (name == "GBK" || name == "GB2312" || name == "GB18030" || name == "CP936" ||
        name == "X-GBK" || name == "EUC-CN")
        return fromAnsi(bytes);
    if (name == "UTF-8" || name == "UTF8")
        return QString::fromUtf8(bytes);
    Converter converter("UTF-8", name.constData());
    if (!converter.valid())
        return std::nullopt;
    return QString::fromUtf8(converter.convert(bytes, utf8Replacement));
}

} // namespace core
