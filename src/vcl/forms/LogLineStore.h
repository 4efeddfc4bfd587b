#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

namespace vcl {

// The lines of a log, kept compactly for a log that is never cleared: each
// line's text is held in the ANSI code page, packed into large chunks, with a
// 12-byte index entry per line. Appending costs the same however many lines
// there are. A line that is changed gets new bytes; the old ones stay unused
// in their chunk until the store is cleared (changes are rare: an operator
// typing into the log).
class LogLineStore {
public:
    qsizetype size() const { return static_cast<qsizetype>(index_.size()); }
    bool isEmpty() const { return index_.empty(); }

    QString at(qsizetype line) const;
    void append(const QString& text);
    void insert(qsizetype line, const QString& text);
    void replace(qsizetype line, const QString& text);
    // Removes count lines from line on.
    void remove(qsizetype line, qsizetype count = 1);
    void clear();

    // Bytes held by the chunks and the index.
    qsizetype memoryBytes() const;

private:
    struct Entry {
        quint32 chunk;
        quint32 offset;
        quint32 length;
    };

    Entry store(const QString& text);

    std::vector<QByteArray> chunks_;
    std::vector<Entry> index_;
};

} // namespace vcl
