/*
 * Points the descriptor at a temporary file with dup2 and keeps a duplicate of its old target,
 * which the destructor puts back.
 */
#include "testkit/CapturedOutput.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace testkit {

namespace {

void flushAll() {
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace

CapturedOutput::CapturedOutput(int fd)
    : fd_(fd) {
    if (!file_.open())
        throw std::runtime_error("no temporary file for the captured output");
    flushAll();
    saved_ = dup(fd_);
    if (saved_ < 0 || dup2(static_cast<int>(file_.handle()), fd_) < 0)
        throw std::runtime_error("the output cannot be redirected");
}

CapturedOutput::~CapturedOutput() {
    // Text still buffered must reach the file before the descriptor is switched back, or it would
    // come out on the original stream.
    flushAll();
    dup2(saved_, fd_);
    close(saved_);
}

QByteArray CapturedOutput::written() {
    // A separate open has its own offset, so reading does not move the position at which the
    // captured stream writes.
    QFile reader(file_.fileName());
    if (!reader.open(QIODevice::ReadOnly))
        throw std::runtime_error("the captured output cannot be read");
    return reader.readAll();
}

} // namespace testkit
