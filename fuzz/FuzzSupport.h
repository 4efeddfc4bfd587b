#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

// Shared pieces of the fuzz targets.

// Ends the run: libFuzzer keeps the input that broke the property.
[[noreturn]] void violated(const char* property, const QString& detail);

// Ends the run when a property does not hold. `detail` gives the text that
// says which values disagreed; it is called only then.
template <typename Detail> void require(bool holds, const char* property, const Detail& detail) {
    if (!holds)
        violated(property, detail());
}

// The input split at its first `count` line feeds: the lines (fewer when the
// input has fewer), then the bytes after them.
struct HeaderedInput {
    QList<QByteArray> lines;
    QByteArray rest;
};
HeaderedInput splitHeader(const uint8_t* data, size_t size, int count);

// The path of a file in the run's scratch folder that holds exactly `bytes`.
// Each call rewrites the same file.
QString scratchFile(const QByteArray& bytes);

// The bytes of a file; a null array when it cannot be read.
QByteArray fileBytes(const QString& path);

// A value shown in a failure: its characters as C escapes.
QString shown(const QString& text);
QString shown(const QByteArray& bytes);
