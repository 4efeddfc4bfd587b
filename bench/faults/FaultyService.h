#pragma once

#include "bench/faults/Deck.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

class RunLog;

// A stand-in for the SMS service on 127.0.0.1, on plain sockets so that it can
// misbehave below HTTP. While faults are on it picks for each request from a
// shuffled deck (a round of requests, each fault its share): a proper
// answer, a slow one (late, then trickled), a 200 whose body is random
// bytes, status 500, garbage bytes instead of HTTP, a closed connection
// without an answer, no answer at all (the connection held until the client
// gives up or a bound passes, kept below the gateways' own time-outs), a 200
// over the answer cap, a 200 longer than the sendvtag column takes, a 200
// whose body trickles, at 1 byte a second within the client's total limit or
// at 2 bytes a second well past it, or the start of a run of "not now": this
// request and the next one to three answered 503 with a Retry-After of one or
// two seconds (in whole seconds, or as an HTTP date), or 429 without one.
// Besides the deck's, one run of each kind starts at a random moment early
// on (503 15 to 60 s after the service started, 429 60 to 110 s after), so
// that a gateway that sends few requests meets both. A run never follows
// another straight away (a card drawn then gets a proper answer, an early
// run waits): each hold of the gateway's queue ends before the next begins.
// Now and then a database fault starts between a request and its answer,
// which is then a proper one. It can also go down: its listener stops
// listening, so that every connection is refused, and listens again on the
// same port when it comes up. It records every request with its keys in
// order and its values decoded from their percent-encoded ANSI bytes, and
// what it answered.
class FaultyService {
public:
    enum class Fault {
        Answer,
        Slow,
        RandomBody,
        Status500,
        Garbage,
        Close,
        Hang,
        OverCap,
        TooLong,
        Trickle,
        TrickleOverLimit,
        NotNow503, // 503 with Retry-After
        NotNow429, // 429 without it
    };

    struct Request {
        int number = 0;
        double at = 0;    // run seconds when the request had arrived
        double done = 0;  // run seconds when the exchange ended
        QDateTime wallAt; // the local clock when the request had arrived
        QByteArray requestLine;
        QString endpoint;       // the target up to '?'
        QStringList keys;       // in order
        QStringList values;     // decoded
        bool wellFormed = true; // only unreserved characters and %XX in the query
        Fault fault = Fault::Answer;
        QString databaseFault;       // the database fault started during it, if any
        QString answerText;          // the body's text, for the answers 200 but OverCap
        bool answerComplete = false; // the whole answer was written
        bool clientGaveUp = false;   // the client closed before the answer
        // "Not now": the run of them it belongs to (counted from 1), the
        // Retry-After it carried (empty for none) and the least wait, in
        // seconds from the exchange's end, that the header asked for.
        int notNowRun = 0;
        QByteArray retryAfter;
        double askedWait = 0;
    };

    // Starts a database fault during the request of that number; says what
    // it did, or is empty when it started none.
    using DatabaseFault = std::function<QString(int requestNumber)>;

    // fewRequests: the gateway sends one request per tick (a shorter round
    // of faults). Every request under faults asks for a database fault;
    // databaseFault decides whether one comes.
    FaultyService(RunLog& log, unsigned seed, bool fewRequests, DatabaseFault databaseFault);
    ~FaultyService();
    FaultyService(const FaultyService&) = delete;
    FaultyService& operator=(const FaultyService&) = delete;

    int port() const { return port_; }
    // Off: every request gets a proper answer at once, and the service is up.
    void setFaults(bool on);
    // Down: the listener first serves the connections that completed their
    // handshake, then stops listening, keeping its port; up: it listens
    // again. The accept loop makes the change within a moment and logs it.
    void setDown(bool down) { wantDown_ = down; }
    // Exchanges not yet ended.
    int inFlight() const { return inFlight_; }
    // The last request was answered "not now": the gateway holds its queue.
    bool saidNotNow() const { return lastNotNow_; }
    std::vector<Request> requests() const;
    // Ends the accept loop and every exchange under way.
    void stop();

    static QString faultName(Fault fault);
    static bool isNotNow(Fault fault) {
        return fault == Fault::NotNow503 || fault == Fault::NotNow429;
    }

private:
    // What a request is answered: a fault, and for "not now" its run.
    struct Draw {
        Fault fault = Fault::Answer;
        int notNowRun = 0;
        int retrySeconds = 0; // 503: the Retry-After in seconds, or as a date that far ahead
        bool retryAsDate = false;
    };

    void acceptLoop();
    void acceptOne(int& number);
    void goDown(int& number);
    void comeUp();
    void serve(int socket, int number);
    // The next answer of a run of "not now" under way, or the first of the
    // early run that is due, if there is one.
    std::optional<Draw> continueNotNow();
    Draw startNotNow(Fault kind); // under mutex_
    Draw drawFault();

    RunLog& log_;
    DatabaseFault databaseFault_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> faults_{true};
    std::atomic<bool> wantDown_{false};
    std::atomic<bool> lastNotNow_{false};
    bool down_ = false; // the accept loop's alone
    std::atomic<int> inFlight_{0};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    Deck<Fault> deck_;
    std::mt19937 notNowRandom_;
    Draw notNow_;        // the run of "not now" under way
    int notNowLeft_ = 0; // its answers still to come
    int notNowRuns_ = 0;
    std::array<std::pair<Fault, double>, 2> firstNotNow_; // when each is due; below 0: done
    struct Exchange {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Exchange> exchanges_; // the accept loop's alone
    std::vector<Request> requests_;
};

// A Retry-After as an HTTP date on a whole second, `seconds` and a part of
// a second after `now` (UTC), and the least wait it asks of a client that
// counts the whole seconds up to it, in seconds from `now`: the time to it
// less one second.
std::pair<QByteArray, double> retryAfterDate(const QDateTime& now, int seconds);

// Percent-decoding of a query value: the bytes it stands for; false when the
// text holds anything but unreserved characters and %XX.
bool percentDecode(const QByteArray& encoded, QByteArray& bytes);
