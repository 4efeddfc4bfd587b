#pragma once

#include <QObject>
#include <atomic>
#include <functional>

class QSocketNotifier;

namespace service {

// SIGTERM (systemctl stop) and SIGINT (Ctrl+C) end a gateway in order rather
// than at once: while an object of this class lives, either signal sets
// stopRequested() at once, so that an HTTP request under way is abandoned,
// and runs `stop` on the object's thread from its event loop, once the
// handler that is running (a monitor tick) has returned. One object at a
// time; its end restores the default actions.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(std::function<void()> stop, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void signalled();

    std::function<void()> stop_;
    QSocketNotifier* notifier_ = nullptr;
};

// True once SIGTERM or SIGINT has come: the program is ending. A request may
// watch it as its cancel flag (httpGet).
const std::atomic<bool>& stopRequested();

} // namespace service
