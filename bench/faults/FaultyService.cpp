#include "bench/faults/FaultyService.h"

#include "bench/faults/Promises.h"
#include "bench/faults/RunLog.h"
#include "core/text/AnsiCodePage.h"
#include "testkit/LoopbackPorts.h"

#include <QLocale>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int pollMs = 100;

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower-case digits are not what the gateways write
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    return address;
}

// Waits up to timeoutMs for the socket to become readable (or closed).
bool waitReadable(int socket, int timeoutMs) {
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

bool sendAll(int socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// A proper HTTP/1.1 answer with Content-Length; extraHeaders are whole
// header lines.
QByteArray head(int status, const char* reason, const QByteArray& contentType, qsizetype length,
                const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n";
}

// An answer's text as bytes, with its content type: UTF-8 or the ANSI code
// page, with or without a charset that says so, by the request's number.
std::pair<QByteArray, QByteArray> encoded(const QString& text, int number) {
    if (number % 3 == 1)
        return {"text/plain; charset=gbk", core::toAnsi(text)};
    return {number % 3 == 2 ? "text/plain" : "text/plain; charset=utf-8", text.toUtf8()};
}

// Ends the exchange cleanly: no more bytes from here, what the client still
// sends is read (so that the close sends no reset), then the socket closes.
void closeGracefully(int socket) {
    shutdown(socket, SHUT_WR);
    char buffer[512];
    for (int i = 0; i < 20 && waitReadable(socket, 50); ++i)
        if (recv(socket, buffer, sizeof buffer, 0) <= 0)
            break;
    close(socket);
}

} // namespace

std::pair<QByteArray, double> retryAfterDate(const QDateTime& now, int seconds) {
    const QDateTime at = now.addMSecs(-now.time().msec()).addSecs(seconds + 1);
    return {QLocale::c().toString(at, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s).toLatin1(),
            double(now.msecsTo(at)) / 1000 - 1};
}

bool percentDecode(const QByteArray& encoded, QByteArray& bytes) {
    bytes.clear();
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (isUnreserved(c)) {
            bytes.append(c);
            continue;
        }
        if (c != '%' || i + 2 >= encoded.size())
            return false;
        const int high = hexDigit(encoded[i + 1]);
        const int low = hexDigit(encoded[i + 2]);
        if (high < 0 || low < 0)
            return false;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return true;
}

QString FaultyService::faultName(Fault fault) {
    switch (fault) {
    case Fault::Answer:
        return u"answer 200"_s;
    case Fault::Slow:
        return u"slow answer 200"_s;
    case Fault::RandomBody:
        return u"answer 200 of random bytes"_s;
    case Fault::Status500:
        return u"status 500"_s;
    case Fault::Garbage:
        return u"garbage bytes"_s;
    case Fault::Close:
        return u"closed without answer"_s;
    case Fault::Hang:
        return u"no answer (held)"_s;
    case Fault::OverCap:
        return u"answer 200 over the cap (1.5 MiB)"_s;
    case Fault::TooLong:
        return u"answer 200 too long for sendvtag"_s;
    case Fault::Trickle:
        return u"answer 200 at 1 byte/s, within the limit"_s;
    case Fault::TrickleOverLimit:
        return u"answer 200 at 2 bytes/s, past the limit"_s;
    case Fault::NotNow503:
        return u"not now: 503 with Retry-After"_s;
    case Fault::NotNow429:
        return u"not now: 429 without Retry-After"_s;
    }
    return {};
}

namespace {

// A round of requests under faults: each fault's share of them. A gateway
// that sends several requests a second gets a round of 44, which spends
// less of its time in the trickles; one that sends one request per tick
// gets a round of 15, so that a short run, in which the database faults
// hold it up for much of the time, meets every fault. A card of "not now"
// starts a run of them.
std::vector<FaultyService::Fault> faultDeck(bool fewRequests) {
    using Fault = FaultyService::Fault;
    struct Share {
        Fault fault;
        int many, few; // cards in a round of 40 and of 13
    };
    const Share shares[] = {{Fault::Answer, 11, 2},
                            {Fault::Slow, 5, 1},
                            {Fault::RandomBody, 2, 1},
                            {Fault::Status500, 4, 1},
                            {Fault::Garbage, 3, 1},
                            {Fault::Close, 4, 1},
                            {Fault::Hang, 3, 1},
                            {Fault::OverCap, 2, 1},
                            {Fault::TooLong, 3, 2},
                            {Fault::Trickle, 2, 1},
                            {Fault::TrickleOverLimit, 1, 1},
                            {Fault::NotNow503, 2, 1},
                            {Fault::NotNow429, 2, 1}};
    std::vector<Fault> cards;
    for (const Share& share : shares)
        cards.insert(cards.end(), size_t(fewRequests ? share.few : share.many), share.fault);
    return cards;
}

} // namespace

FaultyService::FaultyService(RunLog& log, unsigned seed, bool fewRequests,
                             DatabaseFault databaseFault)
    : log_(log)
    , databaseFault_(std::move(databaseFault))
    , deck_(faultDeck(fewRequests), seed)
    , notNowRandom_(seed ^ 0x7e7e7e7eu) {
    const auto uniform = [this](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(notNowRandom_);
    };
    firstNotNow_ = {{{Fault::NotNow503, runSeconds() + uniform(15, 60)},
                     {Fault::NotNow429, runSeconds() + uniform(60, 110)}}};
    // Bound to a port named, not to one the kernel picks: only such a
    // socket keeps its port when it stops listening (goDown).
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        const int port = testkit::freeLoopbackPort();
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopbackAddress(port);
        if (listener_ >= 0 &&
            bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_, 64) == 0)
            port_ = port;
        else if (listener_ >= 0)
            close(listener_);
    }
    if (port_ == 0)
        throw std::runtime_error("the stub SMS service cannot listen on 127.0.0.1");
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FaultyService::~FaultyService() {
    stop();
}

void FaultyService::stop() {
    if (stopping_.exchange(true))
        return;
    acceptThread_.join();
    close(listener_);
    for (Exchange& exchange : exchanges_)
        exchange.thread.join();
    exchanges_.clear();
}

void FaultyService::setFaults(bool on) {
    faults_ = on;
    if (!on)
        wantDown_ = false;
}

std::vector<FaultyService::Request> FaultyService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FaultyService::acceptLoop() {
    int number = 0;
    while (!stopping_) {
        // Exchanges that have ended are joined as the loop goes.
        exchanges_.remove_if([](Exchange& exchange) {
            if (!*exchange.done)
                return false;
            exchange.thread.join();
            return true;
        });
        if (wantDown_ != down_) {
            if (wantDown_)
                goDown(number);
            else
                comeUp();
        } else if (down_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        } else if (waitReadable(listener_, pollMs)) {
            acceptOne(number);
        }
    }
}

void FaultyService::acceptOne(int& number) {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0)
        return;
    ++inFlight_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    exchanges_.push_back({std::thread([this, client, n = ++number, done] {
                              serve(client, n);
                              *done = true;
                          }),
                          done});
}

// Going down must not reset a connection on which a request was written
// unseen. So new connections are kept out first: a filter on the listener
// drops every SYN (a client tries again a second later, when nothing
// listens, and is refused). What completed its handshake before is
// accepted and served like any other request; then the listener stops
// listening (a connect to AF_UNSPEC), which keeps its port bound, so that
// no other socket takes the port before the service comes up on it.
void FaultyService::goDown(int& number) {
    static sock_filter dropSyn[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13), // the TCP header's flags
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, 1), // SYN without ACK
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu),
    };
    const sock_fprog program{sizeof dropSyn / sizeof dropSyn[0], dropSyn};
    const bool filtered =
        setsockopt(listener_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
    for (const double until = runSeconds() + 0.2; runSeconds() < until;)
        if (waitReadable(listener_, 20))
            acceptOne(number);
    while (waitReadable(listener_, 0))
        acceptOne(number);
    tcp_info info{};
    socklen_t length = sizeof info;
    const bool queueEmpty = getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                            info.tcpi_unacked == 0; // a listener's accept queue
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    connect(listener_, &unspecified, sizeof unspecified);
    down_ = true;
    QStringList flaws;
    if (!filtered)
        flaws << u"no SYN filter"_s;
    if (!queueEmpty)
        flaws << u"connections reset in its accept queue"_s;
    log_.record(serviceDownEvent, flaws.join(u"; "_s));
}

void FaultyService::comeUp() {
    const int none = 0;
    setsockopt(listener_, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none);
    if (listen(listener_, 64) != 0) {
        // Tried again on the loop's next turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        return;
    }
    down_ = false;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    log_.record(serviceUpEvent, ntohs(address.sin_port) == port_
                                    ? QString()
                                    : u"on another port, %1"_s.arg(ntohs(address.sin_port)));
}

std::optional<FaultyService::Draw> FaultyService::continueNotNow() {
    std::lock_guard lock(mutex_);
    if (!faults_) {
        notNowLeft_ = 0;
        return std::nullopt;
    }
    if (notNowLeft_ > 0) {
        --notNowLeft_;
        return notNow_;
    }
    for (auto& [kind, at] : firstNotNow_)
        if (at >= 0 && runSeconds() >= at && !lastNotNow_) {
            at = -1;
            return startNotNow(kind);
        }
    return std::nullopt;
}

FaultyService::Draw FaultyService::startNotNow(Fault kind) {
    Draw draw{kind, ++notNowRuns_};
    draw.retrySeconds = std::uniform_int_distribution<int>(1, 2)(notNowRandom_);
    draw.retryAsDate = std::bernoulli_distribution(0.5)(notNowRandom_);
    notNow_ = draw;
    notNowLeft_ = std::uniform_int_distribution<int>(1, 3)(notNowRandom_);
    return draw;
}

FaultyService::Draw FaultyService::drawFault() {
    std::lock_guard lock(mutex_);
    if (!faults_)
        return {};
    const Fault card = deck_.draw();
    if (!isNotNow(card))
        return {card};
    return lastNotNow_ ? Draw{} : startNotNow(card);
}

void FaultyService::serve(int socket, int number) {
    Request request;
    request.number = number;
    QByteArray received;
    const double arrived = runSeconds();
    // The request head; a client that sends none within the bound is recorded as is.
    while (!received.contains("\r\n\r\n") && received.size() < 65536 &&
           runSeconds() - arrived < 15 && !stopping_) {
        if (!waitReadable(socket, pollMs))
            continue;
        char buffer[4096];
        const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    request.at = runSeconds();
    request.wallAt = QDateTime::currentDateTime();
    request.requestLine = received.left(received.indexOf("\r\n"));
    const QList<QByteArray> parts = request.requestLine.split(' ');
    const QByteArray target = parts.size() == 3 ? parts[1] : QByteArray();
    const qsizetype mark = target.indexOf('?');
    request.endpoint = QString::fromLatin1(mark < 0 ? target : target.left(mark));
    request.wellFormed =
        parts.size() == 3 && parts[0] == "GET" && mark >= 0 && received.contains("\r\n\r\n");
    if (mark >= 0)
        for (const QByteArray& pair : target.mid(mark + 1).split('&')) {
            const qsizetype equals = pair.indexOf('=');
            QByteArray bytes;
            if (equals < 0 || !percentDecode(pair.mid(equals + 1), bytes))
                request.wellFormed = false;
            request.keys.append(QString::fromLatin1(equals < 0 ? pair : pair.left(equals)));
            request.values.append(core::fromAnsi(bytes));
        }

    // A run of "not now" goes on whatever else happens. Otherwise a database
    // fault while the gateway waits for the answer comes with a proper
    // answer, so that only the database stands in the way.
    std::optional<Draw> draw = continueNotNow();
    if (!draw) {
        if (faults_)
            request.databaseFault = databaseFault_(number);
        draw = request.databaseFault.isEmpty() ? drawFault() : Draw{};
    }
    lastNotNow_ = isNotNow(draw->fault);
    request.fault = draw->fault;
    request.notNowRun = draw->notNowRun;
    std::mt19937 random(unsigned(number) * 7919u + unsigned(port_));
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto pause = [&](double seconds) {
        const double until = runSeconds() + seconds;
        while (!stopping_ && runSeconds() < until) {
            // A client that gives up closes the connection: nothing more to wait for.
            if (waitReadable(socket, pollMs)) {
                char buffer[512];
                if (recv(socket, buffer, sizeof buffer, 0) <= 0) {
                    request.clientGaveUp = true;
                    return false;
                }
            }
        }
        return !stopping_;
    };
    if (!request.databaseFault.isEmpty())
        pause(0.2);

    // The answer's text: unique to the request, with blanks and line breaks at
    // its ends, which the gateways trim, and quotes, '&', '%', '#' and a line
    // break inside, which they keep. Its bytes are UTF-8 or the ANSI code page,
    // with or without a charset that says so.
    const QString text = u" \r\n回执 r%1: '成功' \"&%#\n第二行\t \r\n"_s.arg(number);
    const auto [contentType, body] = encoded(text, number);

    switch (request.fault) {
    case Fault::Answer:
        request.answerText = text;
        request.answerComplete = sendAll(socket, head(200, "OK", contentType, body.size()) + body);
        closeGracefully(socket);
        break;
    case Fault::Slow: {
        request.answerText = text;
        if (!pause(uniform(0.5, 4.0))) {
            close(socket);
            break;
        }
        bool sent = sendAll(socket, head(200, "OK", contentType, body.size()));
        // Every other slow answer trickles its body a few bytes at a time.
        const qsizetype piece = number % 2 ? 3 : body.size();
        for (qsizetype at = 0; sent && at < body.size(); at += piece) {
            sent = sendAll(socket, body.mid(at, piece));
            if (at + piece < body.size())
                sent = sent && pause(0.12);
        }
        request.answerComplete = sent;
        closeGracefully(socket);
        break;
    }
    case Fault::RandomBody: {
        // Read as UTF-8 when they happen to be valid UTF-8, else in the ANSI
        // code page, whose invalid bytes become U+FFFD.
        QByteArray bytes;
        const int length = std::uniform_int_distribution<int>(1, 200)(random);
        for (int i = 0; i < length; ++i)
            bytes.append(char(std::uniform_int_distribution<int>(0, 255)(random)));
        request.answerText =
            core::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : core::fromAnsi(bytes);
        request.answerComplete =
            sendAll(socket, head(200, "OK", "text/plain", bytes.size()) + bytes);
        closeGracefully(socket);
        break;
    }
    case Fault::Status500: {
        const QByteArray error = "internal error";
        request.answerComplete =
            sendAll(socket, head(500, "Internal Server Error", "text/plain", error.size()) + error);
        closeGracefully(socket);
        break;
    }
    case Fault::Garbage: {
        QByteArray garbage;
        const int length = std::uniform_int_distribution<int>(1, 600)(random);
        for (int i = 0; i < length; ++i)
            garbage.append(char(std::uniform_int_distribution<int>(0, 255)(random)));
        // Not the start of a status line, so that no client takes it for one.
        if (garbage.startsWith('H'))
            garbage[0] = '\x01';
        sendAll(socket, garbage);
        closeGracefully(socket);
        break;
    }
    case Fault::Close:
        // Half of these close with a reset, the other half with an orderly close.
        if (number % 2) {
            const linger reset{1, 0};
            setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close(socket);
        break;
    case Fault::Hang:
        pause(uniform(2.0, 10.0));
        close(socket);
        break;
    case Fault::OverCap: {
        // Half again the cap, a unique line of letters.
        QByteArray bytes = "cap r" + QByteArray::number(number) + ' ';
        bytes.append(QByteArray(promise::answerCapBytes * 3 / 2 - bytes.size(), 'x'));
        request.answerComplete =
            sendAll(socket, head(200, "OK", "text/plain", bytes.size()) + bytes);
        closeGracefully(socket);
        break;
    }
    case Fault::TooLong: {
        // Longer than the column takes, well under the cap; no character
        // outside the BMP, so that its characters and code points agree.
        const int length =
            std::uniform_int_distribution<int>(int(promise::sendvtagCharacters) + 1, 3000)(random);
        QString longText = u" 长回执 r%1 "_s.arg(number);
        while (longText.size() < length)
            longText += u"内容'\"&%#+第"_s;
        longText.truncate(length);
        longText += u" \r\n"_s;
        request.answerText = longText;
        const auto [type, bytes] = encoded(longText, number);
        request.answerComplete = sendAll(socket, head(200, "OK", type, bytes.size()) + bytes);
        closeGracefully(socket);
        break;
    }
    case Fault::Trickle:
    case Fault::TrickleOverLimit: {
        // A head at once, then the body a byte at a time: within the
        // client's total limit by 35 s or more at 1 byte a second, or past it
        // by 10 s or more at 2 bytes a second. (A client's low-speed limit
        // of 1 byte a second ends a body at 1 byte a second as a stall after
        // its time, so only the faster pace shows whether a total limit
        // ends a request.) Leading blanks, which the gateways trim, make up
        // the length.
        const bool overLimit = request.fault == Fault::TrickleOverLimit;
        const double pace = overLimit ? 2 : 1; // bytes a second
        const int seconds = overLimit ? std::uniform_int_distribution<int>(70, 85)(random)
                                      : std::uniform_int_distribution<int>(5, 25)(random);
        const QString core = u"滴答 r%1"_s.arg(number);
        auto [type, bytes] = encoded(core, number);
        const qsizetype padding = std::max<qsizetype>(0, qsizetype(seconds * pace) - bytes.size());
        request.answerText = QString(padding, u' ') + core;
        bytes.prepend(QByteArray(padding, ' '));
        // Byte k leaves at its time on the clock: no drift below the pace.
        bool sent = sendAll(socket, head(200, "OK", type, bytes.size()));
        const double start = runSeconds();
        for (qsizetype at = 0; sent && at < bytes.size(); ++at)
            sent = pause(start + double(at + 1) / pace - runSeconds()) &&
                   sendAll(socket, bytes.mid(at, 1));
        request.answerComplete = sent;
        if (request.clientGaveUp)
            close(socket);
        else
            closeGracefully(socket);
        break;
    }
    case Fault::NotNow503:
    case Fault::NotNow429: {
        QByteArray retryHeader;
        if (request.fault == Fault::NotNow503) {
            if (draw->retryAsDate) {
                std::tie(request.retryAfter, request.askedWait) =
                    retryAfterDate(QDateTime::currentDateTimeUtc(), draw->retrySeconds);
            } else {
                request.retryAfter = QByteArray::number(draw->retrySeconds);
                request.askedWait = draw->retrySeconds;
            }
            retryHeader = "Retry-After: " + request.retryAfter + "\r\n";
        }
        const bool busy = request.fault == Fault::NotNow503;
        const QByteArray refusal = busy ? "busy, come back later" : "too many requests";
        request.answerComplete = sendAll(
            socket, head(busy ? 503 : 429, busy ? "Service Unavailable" : "Too Many Requests",
                         "text/plain", refusal.size(), retryHeader) +
                        refusal);
        closeGracefully(socket);
        break;
    }
    }
    request.done = runSeconds();
    log_.record(u"service: "_s + faultName(request.fault));
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    --inFlight_;
}
