#include "service/ServiceNotify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace service {

namespace {

// The socket, made at the first notification and kept open; -1 when
// NOTIFY_SOCKET is not set or names no usable address.
class NotifySocket {
public:
    NotifySocket() {
        const char* name = std::getenv("NOTIFY_SOCKET");
        if (!name || (name[0] != '/' && name[0] != '@'))
            return;
        const std::size_t length = std::strlen(name);
        if (length >= sizeof address_.sun_path)
            return;
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path, name, length);
        if (name[0] == '@')
            address_.sun_path[0] = '\0';
        addressLength_ = socklen_t(offsetof(sockaddr_un, sun_path) + length);
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~NotifySocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    void send(std::string_view state) const {
        if (fd_ < 0)
            return;
        ::sendto(fd_, state.data(), state.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address_), addressLength_);
    }

private:
    sockaddr_un address_{};
    socklen_t addressLength_ = 0;
    int fd_ = -1;
};

void notify(std::string_view state) {
    static const NotifySocket socket;
    socket.send(state);
}

} // namespace

void notifyReady() {
    notify("READY=1");
}

void notifyWatchdog() {
    notify("WATCHDOG=1");
}

void notifyStopping() {
    notify("STOPPING=1");
}

} // namespace service
