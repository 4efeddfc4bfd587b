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
    // The program's notes to an operator ("<program>: text" after the date
    // and time), in order; each at the start of its second, in run seconds.
    struct Note {
        double at;
        QString text;
    };
    std::vector<Note> notes;
    qsizetype bytes = 0;
    qsizetype longestLineBytes = 0;
};

// wallAtZero: the local date and time at run second 0; program: the name
// the program gives its notes.
ProgramOutput readProgramOutput(const QString& path, const QDateTime& wallAtZero,
                                const QString& program);
