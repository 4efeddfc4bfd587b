/*
 * Receives notify datagrams on a Unix socket in a temporary folder and keeps them as a list. No
 * thread reads in the background: datagrams wait in the socket until received() or waitFor() calls
 * readPending(), which appends them to the list both share.
 */
#include "testkit/NotifyListener.h"

#include <QDeadlineTimer>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testkit {

NotifyListener::NotifyListener() {
    path_ = folder_.filePath(QStringLiteral("notify"));
    const QByteArray name = path_.toLocal8Bit();
    sockaddr_un address{};
    // The path must be shorter than sun_path, so that the zeroed address keeps a terminating null
    // after the copy.
    if (!folder_.isValid() || std::size_t(name.size()) >= sizeof address.sun_path)
        throw std::runtime_error("no folder for the notify socket");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot make the notify socket " + name.toStdString() + ": " +
                                 std::strerror(errno));
}

NotifyListener::~NotifyListener() {
    if (fd_ >= 0)
        ::close(fd_);
}

void NotifyListener::readPending(int timeoutMs) {
    pollfd ready{fd_, POLLIN, 0};
    while (::poll(&ready, 1, timeoutMs) > 0) {
        char datagram[4096];
        const ssize_t length = ::recv(fd_, datagram, sizeof datagram, MSG_DONTWAIT);
        if (length < 0)
            return;
        received_.append(QString::fromUtf8(datagram, length));
        // Only the first wait may last; after a datagram the loop just drains what is already
        // queued.
        timeoutMs = 0;
    }
}

QStringList NotifyListener::received() {
    readPending(0);
    return received_;
}

bool NotifyListener::waitFor(const QString& state, int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readPending(0);
        if (received_.count(state) >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        // Waits in slices of at most 100 ms, then counts again over the whole list, so
        // notifications from before the call count too.
        readPending(int(std::min<qint64>(deadline.remainingTime(), 100)));
    }
}

} // namespace testkit
