/*
 * Runs a program as a child process and gathers its output, so that a test can block until a line
 * appears or the program ends. The constructor starts the child or throws. The reading methods and
 * the waits go through readAvailable(), which refreshes output_ and errors_, and match against the
 * whole text so far, so a line that came before the call still counts. The waits poll in slices of
 * at most 100 ms until their deadline.
 */
#include "tests/system/HeadlessProgram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

HeadlessProgram::HeadlessProgram(const QString& path, QProcessEnvironment environment,
                                 const QStringList& arguments, StandardError standardError) {
    // An inherited JOURNAL_STREAM would name the stream of the test's own run, so it goes too;
    // only the Journal case below sets one.
    for (const QString& name :
         {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
          QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("JOURNAL_STREAM")})
        environment.remove(name);
    if (standardError == StandardError::Journal) {
        journal_ = std::make_unique<QTemporaryFile>();
        struct stat status {};
        // The file must be open first: QTemporaryFile has neither a handle nor a file name before
        // that.
        if (!journal_->open() || ::fstat(int(journal_->handle()), &status) != 0)
            throw std::runtime_error("no file for standard error");
        environment.insert(QStringLiteral("JOURNAL_STREAM"),
                           QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
        process_.setStandardErrorFile(journal_->fileName(), QIODevice::Append);
    }
    process_.setProcessEnvironment(environment);
    process_.start(path, arguments);
    if (!process_.waitForStarted(60000))
        throw std::runtime_error("cannot start " + path.toStdString() + ": " +
                                 process_.errorString().toStdString());
}

HeadlessProgram::~HeadlessProgram() {
    process_.terminate();
    if (!process_.waitForFinished(60000))
        process_.kill();
    process_.waitForFinished();
}

bool HeadlessProgram::waitForExit(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (running() && !deadline.hasExpired()) {
        process_.waitForFinished(100);
        readAvailable();
    }
    // Needed when the program had already ended on entry and the loop never ran.
    readAvailable();
    return !running();
}

int HeadlessProgram::exitStatus() const {
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void HeadlessProgram::terminate() {
    process_.terminate();
}

void HeadlessProgram::killHard() {
    process_.kill();
    process_.waitForFinished(60000);
    readAvailable();
}

void HeadlessProgram::readAvailable() {
    output_ += process_.readAllStandardOutput();
    if (!journal_) {
        errors_ += process_.readAllStandardError();
        return;
    }
    QFile written(journal_->fileName());
    // The file is read from its start each time, so its content replaces errors_; the pipe above
    // hands over only new bytes, which are appended.
    if (written.open(QIODevice::ReadOnly))
        errors_ = written.readAll();
}

QStringList HeadlessProgram::outputLines() {
    readAvailable();
    QStringList lines = QString::fromUtf8(output_).split(u'\n');
    // "a\nb" splits into "a" and "b", and "b" is dropped as unfinished; empty output still splits
    // into one empty part, so there is always one to remove.
    lines.removeLast(); // the part after the last line break
    return lines;
}

QString HeadlessProgram::errorOutput() {
    readAvailable();
    return QString::fromUtf8(errors_);
}

bool HeadlessProgram::waitForLine(const QRegularExpression& pattern, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const QString& line : outputLines()) {
            if (pattern.match(line).hasMatch())
                return true;
        }
        // Checked after the lines, so that output arriving with the program's end is still matched
        // and a timeout of 0 gets one look.
        if (deadline.hasExpired() || !running())
            return false;
        process_.waitForReadyRead(100);
    }
}

qsizetype HeadlessProgram::errorLinesMatching(const QRegularExpression& pattern) {
    const QStringList lines = errorOutput().split(u'\n');
    return std::count_if(lines.begin(), lines.end(),
                         [&](const QString& line) { return pattern.match(line).hasMatch(); });
}

bool HeadlessProgram::waitForErrorLine(const QRegularExpression& pattern, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (errorLinesMatching(pattern) == 0) {
        if (deadline.hasExpired() || !running())
            return false;
        // Standard output is the channel waited on; its lines come with
        // standard error's, and the wait is at most this short.
        process_.waitForReadyRead(100);
    }
    return true;
}

QString HeadlessProgram::transcript() {
    readAvailable();
    return QStringLiteral("standard output:\n%1\nstandard error:\n%2")
        .arg(QString::fromUtf8(output_), QString::fromUtf8(errors_));
}

namespace {

// The date and time that starts every line the programs write.
QString stamped(const QString& rest) {
    // The anchors make the pattern cover the whole line; an alternation in rest needs its own
    // group, or "a|b" would tear them apart.
    return QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )") + rest + u'$';
}

} // namespace

QRegularExpression echoedLine(const QString& textPattern) {
    return QRegularExpression(stamped(textPattern));
}

QRegularExpression noteLine(const QString& program, const QString& textPattern) {
    // The program's name goes in unescaped, as part of the pattern.
    return QRegularExpression(stamped(program + QStringLiteral(": ") + textPattern));
}
