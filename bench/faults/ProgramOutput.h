#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

// What the gateway wrote to standard output and standard error: each Log
// memo line comes with its date and time ("yyyy-MM-dd HH:mm:ss ", to the
// second). The lines that a cycle wrote are the program's signs of life; the
// window's own lines (its start, the screen cleared every minute by a timer
// of its own) say nothing about its cycles and are left out.
struct ProgramOutput {
    // Run seconds, in order: the end of each line's second, as a line comes
    // after the request it logs, which may have come in the same second.
    std::vector<double> cycleLines;
    qsizetype bytes = 0;
    qsizetype longestLineBytes = 0;
};

// wallAtZero: the local date and time at run second 0.
ProgramOutput readProgramOutput(const QString& path, const QDateTime& wallAtZero);
