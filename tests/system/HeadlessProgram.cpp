#include "tests/system/HeadlessProgram.h"

#include <QDeadlineTimer>
#include <stdexcept>

HeadlessProgram::HeadlessProgram(const QString& path, QProcessEnvironment environment,
                                 const QStringList& arguments) {
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")})
        environment.remove(name);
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
    readAvailable();
    return !running();
}

bool HeadlessProgram::terminate(int timeoutMs) {
    process_.terminate();
    return waitForExit(timeoutMs);
}

int HeadlessProgram::exitStatus() const {
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void HeadlessProgram::killHard() {
    process_.kill();
    process_.waitForFinished(60000);
    readAvailable();
}

void HeadlessProgram::readAvailable() {
    output_ += process_.readAllStandardOutput();
    errors_ += process_.readAllStandardError();
}

QStringList HeadlessProgram::outputLines() {
    readAvailable();
    QStringList lines = QString::fromUtf8(output_).split(u'\n');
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
        if (deadline.hasExpired() || !running())
            return false;
        process_.waitForReadyRead(100);
    }
}

QString HeadlessProgram::transcript() {
    readAvailable();
    return QStringLiteral("standard output:\n%1\nstandard error:\n%2")
        .arg(QString::fromUtf8(output_), QString::fromUtf8(errors_));
}

QRegularExpression echoedLine(const QString& textPattern) {
    return QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )") + textPattern +
                              u'$');
}
