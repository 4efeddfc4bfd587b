#include "programs/multi-relay/LogHandOff.h"

namespace multirelay {

LogHandOff::LogHandOff(QObject* receiver, Append append)
    : receiver_(receiver)
    , append_(std::move(append)) {}

// Posting under the lock orders the lines of all threads and keeps close()
// from returning while a post is under way.
void LogHandOff::post(const QString& line) {
    std::lock_guard lock(mutex_);
    if (!open_)
        return;
    QMetaObject::invokeMethod(
        receiver_, [append = append_, line] { append(line); }, Qt::QueuedConnection);
}

void LogHandOff::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

} // namespace multirelay
