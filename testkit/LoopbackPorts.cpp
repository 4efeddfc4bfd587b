/*
 * Gives tests both ends of awkward TCP connections on loopback: ports, listeners and a service
 * that fail to answer in chosen ways, and a client that works on raw bytes. The listening side
 * binds port 0 and asks getsockname which port the kernel chose. HangUpService works on one thread
 * that takes one connection at a time and is ended through a pipe. RawConnection has no thread:
 * its reads go through receiveSome(), which fills a buffer that receiveAnswer() takes whole
 * answers from.
 */
#include "testkit/LoopbackPorts.h"

#include <arpa/inet.h>
#include <array>
#include <exception>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

namespace {

// The port stays 0, with which bind picks a free one; RawConnection fills it in for the address it
// connects to.
sockaddr_in loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback();
    socklen_t length = sizeof address;
    // The socket is bound but never listens or connects, so closing it leaves the port free at
    // once.
    const bool bound = fd >= 0 &&
                       bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        close(fd);
    if (!bound)
        throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

SilentListener::SilentListener(std::chrono::milliseconds longest, Kind kind) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback();
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, kind == Kind::Silent ? 64 : 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            close(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    listener_ = listener;
    // -1 marks a filler without a socket, which the closing function below skips.
    std::array<int, 2> fillers{-1, -1};
    if (kind == Kind::Unanswered) {
        // A backlog of 0 still queues one connection; these fill the queue.
        for (int& filler : fillers) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // Non-blocking: the connection is under way when this returns.
            static_cast<void>(
                connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address));
        }
    }
    // The closing function holds copies of the descriptors and not `this`, so it needs nothing
    // from the listener object.
    open_ = std::make_unique<BoundedHold>([] {},
                                          [listener, fillers] {
                                              for (const int filler : fillers)
                                                  if (filler >= 0)
                                                      close(filler);
                                              close(listener);
                                          },
                                          longest);
}

int SilentListener::connectionsMade() const {
    // For a listening socket the kernel reports the length of its queue of
    // connections not yet accepted as tcpi_unacked.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        throw std::runtime_error("cannot read the listener's queue");
    return int(info.tcpi_unacked);
}

HangUpService::HangUpService(When when)
    : when_(when) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback();
    socklen_t length = sizeof address;
    // The pipe comes last in the chain, so a failure leaves at most the listener to close.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe(wake_.data()) != 0) {
        if (listener_ >= 0)
            close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HangUpService::~HangUpService() {
    if (::write(wake_[1], "x", 1) != 1)
        std::terminate(); // the thread would never end
    // The thread polls the listener and the pipe, so they are closed only after it has ended.
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

QByteArray HangUpService::baseUrl() const {
    return "http://127.0.0.1:" + QByteArray::number(port_);
}

// Further clients wait in the backlog while one is served. The pipe is looked at only between
// connections, so the destructor may have to wait for a head being read, for up to 5 s each.
void HangUpService::serve() {
    for (;;) {
        std::array<pollfd, 2> ready{pollfd{listener_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
        if (::poll(ready.data(), ready.size(), -1) < 0 || ready[1].revents)
            return;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            continue;
        // Each request's head, read for at most 5 s.
        QByteArray head;
        std::array<char, 4096> buffer{};
        const auto readHead = [&] {
            // Starts empty for each request, which also drops what came after the previous head.
            head.clear();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!head.contains("\r\n\r\n") && std::chrono::steady_clock::now() < deadline) {
                pollfd readable{connection, POLLIN, 0};
                // Waits in steps of 50 ms, so that the deadline is checked while the client is
                // silent.
                if (::poll(&readable, 1, 50) <= 0)
                    continue;
                const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    return false;
                head.append(buffer.data(), got);
            }
            if (!head.contains("\r\n\r\n"))
                return false;
            // Counted only once the blank line has come; a client that leaves or stalls before it
            // does not count.
            ++requests_;
            return true;
        };
        const auto answer = [&] {
            static const char ok[] =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
            // sizeof counts the closing zero of the literal, which must not go out after the two
            // bytes of the body.
            return ::send(connection, ok, sizeof ok - 1, MSG_NOSIGNAL) > 0;
        };
        switch (when_) {
        case When::AtOnce:
            if (readHead())
                ++hangUps_;
            break;
        case When::AfterAnAnswer:
            // The chain stops at the first false, so a client that leaves after its answer is not
            // counted as hung up on.
            if (readHead() && answer() && readHead())
                ++hangUps_;
            break;
        case When::AtRandom:
            while (readHead()) {
                // 0 hangs up, 1 answers and closes, 2 answers and reads on. The breaks below leave
                // the inner loop, and the close after the switch does the hanging up.
                const auto draw = random_() % 3;
                if (draw == 0) {
                    ++hangUps_;
                    break;
                }
                if (!answer() || draw == 1)
                    break; // answered, and closed at once
            }
            break;
        }
        ::close(connection);
    }
}

RawConnection::RawConnection(int port, const char* fromAddress)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in source = loopback();
    sockaddr_in address = loopback();
    address.sin_port = htons(quint16(port));
    // The bind fixes the address the server sees as its peer; the source port is 0, so the kernel
    // picks one.
    if (fd_ < 0 || ::inet_pton(AF_INET, fromAddress, &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + " from " +
                                 fromAddress);
    }
}

RawConnection::~RawConnection() {
    ::close(fd_);
}

void RawConnection::send(const QByteArray& bytes) {
    (void)::send(fd_, bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// True also when nothing came in time, so callers keep a deadline of their own. One call reads at
// most 4096 bytes.
bool RawConnection::receiveSome(std::chrono::milliseconds longest) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, int(longest.count())) <= 0)
        return true;
    std::array<char, 4096> buffer{};
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // Zero is an orderly end, a negative result an error such as a reset; both count as closed.
    if (got <= 0)
        return false;
    received_.append(buffer.data(), got);
    return true;
}

bool RawConnection::closedByPeer(std::chrono::milliseconds longest) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    do {
        // With a `longest` of 0 the poll returns at once; otherwise each look lasts at most 50 ms
        // before the deadline is checked.
        if (!receiveSome(std::chrono::milliseconds(longest.count() > 0 ? 50 : 0)))
            return true;
        // This also drops bytes that receiveAnswer() had kept for its next call.
        received_.clear();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

QByteArray RawConnection::receiveAnswer(std::chrono::milliseconds longest, bool toHead) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    for (;;) {
        // Looks at the buffer before reading, so an answer left over from the last call is
        // returned without touching the socket.
        const qsizetype headEnd = received_.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            qsizetype length = headEnd + 4;
            // An answer to a HEAD may name a length though no body follows; waiting for one would
            // use up the time.
            if (!toHead) {
                const qsizetype field =
                    received_.left(headEnd).toLower().indexOf("content-length:");
                if (field >= 0) {
                    const qsizetype lineEnd = received_.indexOf("\r\n", field);
                    // 15 is the length of "content-length:". For "Content-Length: 2" the rest
                    // trims to "2", so the answer is the head, its four closing bytes and 2 more.
                    // The line break is found even for the last field, where it begins the blank
                    // line.
                    length +=
                        received_.mid(field + 15, lineEnd - field - 15).trimmed().toLongLong();
                }
            }
            if (received_.size() >= length) {
                const QByteArray answer = received_.left(length);
                received_.remove(0, length);
                return answer;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline ||
            !receiveSome(std::chrono::milliseconds(50)))
            return {};
    }
}

} // namespace testkit
