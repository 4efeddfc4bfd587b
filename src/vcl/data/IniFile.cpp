#include "vcl/data/IniFile.h"

#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"
#include "core/text/TextRules.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <optional>

namespace {

constexpr qsizetype maxValueBytes = 2047;
const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// One line of the file: [begin, end) is its text without the line break,
// next is where the following line starts.
struct Line {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    bool terminated = false;
};

// What a line means to the profile rules.
struct Entry {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    QString value;
};

// Only the file's first bytes can be a byte-order mark: a U+FEFF that
// starts a later line is a character of it, as in the ANSI code page.
QString decodeUtf8(const QByteArray& line) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(line);
}

class Document {
public:
    explicit Document(QByteArray bytes)
        : bytes_(std::move(bytes)) {
        const qsizetype start = bytes_.startsWith(utf8Bom) ? utf8Bom.size() : 0;
        ansi_ = !core::isValidUtf8(bytes_.mid(start));
        for (qsizetype pos = start; pos < bytes_.size();) {
            const qsizetype lf = bytes_.indexOf('\n', pos);
            Line line;
            line.begin = pos;
            line.terminated = lf >= 0;
            line.next = line.terminated ? lf + 1 : bytes_.size();
            line.end = line.terminated ? lf : bytes_.size();
            if (line.end > line.begin && bytes_.at(line.end - 1) == '\r')
                --line.end;
            if (eol_.isEmpty() && line.terminated)
                eol_ = line.end < lf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
            lines_.append(line);
            pos = line.next;
        }
        if (eol_.isEmpty())
            eol_ = QByteArrayLiteral("\n");
    }

    const QByteArray& bytes() const { return bytes_; }
    bool isAnsi() const { return ansi_; }
    const QList<Line>& lines() const { return lines_; }
    const QByteArray& eol() const { return eol_; }

    Entry entry(const Line& line) const {
        const QByteArray raw = bytes_.mid(line.begin, line.end - line.begin);
        const QString text = core::trimText(ansi_ ? core::fromAnsi(raw) : decodeUtf8(raw));
        Entry result;
        if (text.startsWith(u'[')) {
            const qsizetype close = text.indexOf(u']');
            if (close > 0) {
                result.kind = Entry::Section;
                result.name = core::trimText(text.mid(1, close - 1));
            }
            return result;
        }
        if (text.isEmpty() || text.startsWith(u';'))
            return result;
        const qsizetype equals = text.indexOf(u'=');
        result.name = core::trimText(equals < 0 ? text : text.left(equals));
        if (result.name.isEmpty())
            return result;
        result.kind = Entry::Key;
        if (equals >= 0)
            result.value = core::trimText(text.mid(equals + 1));
        return result;
    }

    QByteArray encode(const QString& text) const {
        return ansi_ ? core::toAnsi(text) : text.toUtf8();
    }

    // Index of the header line of the first section with this name.
    std::optional<qsizetype> findSection(const QString& section) const {
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            const Entry e = entry(lines_.at(i));
            if (e.kind == Entry::Section && sameName(e.name, section))
                return i;
        }
        return std::nullopt;
    }

    // Index of the first line of the key inside the section whose header is at
    // sectionLine, and the index of the section's last line that is not blank.
    std::pair<std::optional<qsizetype>, qsizetype> findKey(qsizetype sectionLine,
                                                           const QString& key) const {
        qsizetype lastContent = sectionLine;
        for (qsizetype i = sectionLine + 1; i < lines_.size(); ++i) {
            const Entry e = entry(lines_.at(i));
            if (e.kind == Entry::Section)
                break;
            if (e.kind == Entry::Key && sameName(e.name, key))
                return {i, lastContent};
            if (!isBlank(lines_.at(i)))
                lastContent = i;
        }
        return {std::nullopt, lastContent};
    }

    bool isBlank(const Line& line) const {
        for (qsizetype i = line.begin; i < line.end; ++i)
            if (static_cast<unsigned char>(bytes_.at(i)) > 32)
                return false;
        return true;
    }

    static bool sameName(const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

private:
    QByteArray bytes_;
    bool ansi_ = false;
    QByteArray eol_;
    QList<Line> lines_;
};

QByteArray readBytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString unquote(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

TIniFile::TIniFile(QString fileName)
    : fileName_(std::move(fileName)) {}

QString TIniFile::readString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    const Document document(readBytes(fileName_));
    const auto sectionLine = document.findSection(section);
    if (!sectionLine)
        return defaultValue;
    const auto keyLine = document.findKey(*sectionLine, key).first;
    if (!keyLine)
        return defaultValue;
    const QString value = unquote(document.entry(document.lines().at(*keyLine)).value);
    return core::truncateToAnsiBytes(value, maxValueBytes);
}

bool TIniFile::sectionExists(const QString& section) const {
    return Document(readBytes(fileName_)).findSection(section).has_value();
}

void TIniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString fullPath = QFileInfo(fileName_).absoluteFilePath();
    const auto failure = [&] {
        return EIniFileException(QStringLiteral("Unable to write to %1").arg(fullPath));
    };
    if (value.contains(u'\n') || value.contains(u'\r') || key.contains(u'\n') ||
        section.contains(u'\n'))
        throw failure();

    const QFileInfo info(fullPath);
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        throw failure();

    const Document document(readBytes(fullPath));
    QByteArray bytes = document.bytes();
    const QByteArray pair = document.encode(key + u'=' + value);

    if (const auto sectionLine = document.findSection(section)) {
        const auto [keyLine, lastContent] = document.findKey(*sectionLine, key);
        if (keyLine) {
            const Line& line = document.lines().at(*keyLine);
            bytes.replace(line.begin, line.end - line.begin, pair);
            // The old line may have held the file's only bytes that are not
            // UTF-8: the file is then read as UTF-8, so the line is written so.
            if (document.isAnsi() && core::isValidUtf8(bytes))
                bytes.replace(line.begin, pair.size(), (key + u'=' + value).toUtf8());
        } else {
            const Line& after = document.lines().at(lastContent);
            QByteArray insertion = pair + document.eol();
            if (!after.terminated)
                insertion.prepend(document.eol());
            bytes.insert(after.next, insertion);
        }
    } else {
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes += document.eol();
        // A blank line parts the new section from the last one.
        if (!document.lines().isEmpty() && !document.isBlank(document.lines().constLast()))
            bytes += document.eol();
        bytes += document.encode(u'[' + section + u']') + document.eol() + pair + document.eol();
    }

    QSaveFile file(fullPath);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw failure();
    // A file made here may hold a password: the owner and the group read
    // and write it, nobody else, whatever the umask. One that exists keeps
    // its mode.
    if (!info.exists() && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::WriteGroup))
        throw failure();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw failure();
}
