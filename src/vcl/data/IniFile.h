#pragma once

#include <QString>

// An INI profile file. Every read and write goes to the file itself, so a
// reader always sees what is on disk.
//
// Reading: section and key names are case-insensitive; blanks around names and
// values are dropped; one pair of enclosing quotes (" or ') is dropped from a
// value; the first matching section and, inside it, the first matching key
// win; a value is cut to 2047 bytes in the ANSI code page. Lines starting with
// ';' are comments.
//
// Writing changes only the line of its key, or adds the key at the end of its
// section, or the section at the end of the file; every other byte stays as it
// was. Files are UTF-8, a byte-order mark skipped at their start only; a file
// that is not valid UTF-8 is read in the ANSI code page and written back in it,
// unless the write leaves it valid UTF-8: the new line is then in UTF-8 too.
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& fileName() const { return fileName_; }

    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Whether the file holds the section (false too when it cannot be read).
    bool sectionExists(const QString& section) const;

    // A file that the write creates gets mode 0660. Raises EIniFileException
    // "Unable to write to <full path>" when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    QString fileName_;
};
