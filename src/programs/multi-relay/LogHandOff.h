#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <mutex>

namespace multirelay {

// Hands log lines from any thread to a receiver's thread, where they are
// appended in the order in which they were posted. Each line travels as a
// queued call to the receiver; calls still queued when the receiver is
// destroyed go with it. Once close() has returned nothing is posted any
// more, so a thread that outlives the receiver never reaches it.
class LogHandOff {
public:
    using Append = std::function<void(const QString& line)>;

    // append runs on the receiver's thread.
    LogHandOff(QObject* receiver, Append append);
    LogHandOff(const LogHandOff&) = delete;
    LogHandOff& operator=(const LogHandOff&) = delete;

    void post(const QString& line);
    void close();

private:
    std::mutex mutex_;
    bool open_ = true;
    QObject* receiver_;
    Append append_;
};

} // namespace multirelay
