#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <memory>

// A program started as on a machine without a screen: its environment
// without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM. Its standard output
// and standard error are read apart; it is terminated when the object ends.
class HeadlessProgram {
public:
    // Where standard error goes: a pipe, as from a shell; or a file that
    // JOURNAL_STREAM names by its device and inode, as a service manager
    // names the journal's stream.
    enum class StandardError { Pipe, Journal };

    HeadlessProgram(const QString& path, QProcessEnvironment environment,
                    const QStringList& arguments = {},
                    StandardError standardError = StandardError::Pipe);
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    // Waits until a whole line of standard output matches; false when the
    // time is up or the program has ended first.
    bool waitForLine(const QRegularExpression& pattern, int timeoutMs);
    // The whole lines written to standard output so far.
    QStringList outputLines();
    QString errorOutput();
    // Waits until a whole line of standard error matches; false when the
    // time is up or the program has ended first.
    bool waitForErrorLine(const QRegularExpression& pattern, int timeoutMs);
    // How many lines of standard error match so far.
    qsizetype errorLinesMatching(const QRegularExpression& pattern);
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    // Waits until the program has ended by itself; false when the time is up.
    bool waitForExit(int timeoutMs);
    // The status it exited with; -1 when a signal ended it.
    int exitStatus() const;
    // Sends it SIGTERM, as a service manager's stop does; returns at once.
    void terminate();
    // Ends it with SIGKILL, as a crash or an operator's kill -9 does, and
    // waits until it is gone.
    void killHard();
    // Everything read so far, for a failure's message.
    QString transcript();

private:
    void readAvailable();

    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
    std::unique_ptr<QTemporaryFile> journal_; // standard error, when it stands for the journal
};

// A log line on standard output: "yyyy-MM-dd HH:mm:ss " and then the text.
QRegularExpression echoedLine(const QString& textPattern);

// A note on standard error: "yyyy-MM-dd HH:mm:ss <program>: " and then the text.
QRegularExpression noteLine(const QString& program, const QString& textPattern);
