#pragma once

#include <QByteArray>
#include <QTemporaryFile>

namespace testkit {

// Catches what this process writes to one of its standard streams
// (STDOUT_FILENO, STDERR_FILENO) while the object lives, at the file
// descriptor, so C stdio and Qt alike. What was written before is flushed
// first. written() reads only what has reached the descriptor: text still in
// a stdio buffer is not there, so a test sees whether the writer flushed.
class CapturedOutput {
public:
    explicit CapturedOutput(int fd);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    QByteArray written();

private:
    int fd_;
    int saved_ = -1;
    QTemporaryFile file_;
};

} // namespace testkit
