#pragma once

#include "core/net/HttpClient.h"
#include "cycle/CycleOutcome.h"
#include "protocol/HttpGetText.h"
#include "protocol/RequestUrl.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace protocol {

// Where a gateway takes its due row: before the request (multi-relay: a
// message goes at most once) or by recording the answer (the monitor
// editions: at least once).
enum class TakeAt { BeforeRequest, WithRecord };

// A due row's values as a cycle reads them (by the rules of Field.h): the
// texts as stored, intime as date-time text.
struct QueueRow {
    QString userid;
    QString pwd;
    QString mobno;
    QString msg;
    QString intime;

    // The request's values: the texts trimmed.
    request::SendValues sendValues() const;
    // What the Log memo may show of it: everything but the password.
    cycle::ShownRow shown() const;
};

// How the key of the row a cycle stands on is given to notes and metrics.
struct DueRow {
    std::optional<qint64> key; // when the key is a whole number
    QString name;              // "row id 7"
};

// The database side of one edition's cycle: what the pipeline asks of it,
// in the order given. A step that fails raises; which step it was says what
// the failure means (cycle::Failure).
class CycleSteps {
public:
    virtual ~CycleSteps() = default;

    // Makes and sets up the cycle's database objects (Failure::Objects).
    virtual void prepare() {}
    // The select's text, for the log; empty until the select is formed.
    virtual QString statement() const = 0;
    // Selects the due rows: true when one stands first (Failure::Database).
    virtual bool selectDue() = 0;
    // The row the cycle stands on; never raises.
    virtual DueRow dueRow() const = 0;
    // TakeAt::BeforeRequest: marks the row as taken. False when other
    // gateways took it, and every other candidate, first: nothing was
    // changed. The steps may move to another candidate row, which dueRow()
    // then names (Failure::Row).
    virtual bool take() { return true; }
    // Undoes this cycle's own take, for a row whose request never reached the
    // service or that the service would not take now (Failure::Row: the row
    // then stays taken).
    virtual void undoTake() {}
    // TakeAt::WithRecord: stores the answer an earlier cycle could not store
    // for this row, which takes it; none when there is none
    // (Failure::Record).
    virtual std::optional<cycle::StoredAnswer> storeKeptAnswer() { return std::nullopt; }
    // Reads the row's values (Failure::Row).
    virtual QueueRow read() = 0;
    // The request URL for these values.
    virtual QString sendUrl(const request::SendValues& values) const = 0;
    // Stores the answer; TakeAt::WithRecord takes the row with it
    // (Failure::Record).
    virtual cycle::StoredAnswer record(const QString& answer) = 0;
    // How many rows are due, for a held queue; raises when it cannot tell.
    virtual qint64 countDue() = 0;
    // Lets go of the database objects once the cycle has done its work, or
    // after a failure; the latter never raises.
    virtual void finish() = 0;
    virtual void finishAfterFailure() noexcept = 0;
};

struct PipelineSettings {
    TakeAt takeAt = TakeAt::WithRecord;
    GetTextForm form = GetTextForm::Gateway;
    // Set when the program is ending: no row is taken from then on, and a
    // request under way ends (the HTTP client's grace for a request that may
    // have reached the service: requestGraceOnStop).
    const std::atomic<bool>* stop = nullptr;
    std::chrono::milliseconds requestGraceOnStop{0};
    // Waits, before the row is taken, for the request's turn under a cap on
    // the rate of requests; false when a stop came first. None: no cap.
    std::function<bool()> paceRequest;
};

// One cycle: select -> stop? -> take -> read -> send -> record (TakeAt::
// BeforeRequest), or select -> stop? -> read -> send -> record and take
// (TakeAt::WithRecord). A request that never reached the service, or that it
// answered with "not now", leaves the row due (a take before it is undone),
// and the due rows are counted. A stop before the take leaves the row due;
// after it, a request not yet written is not made and the take is undone.
// Every failure is caught and ends in the outcome; the queue state in it is
// left for QueueWatch. The request goes on the session's kept connection,
// where one is given.
cycle::Outcome runCycle(CycleSteps& steps, const PipelineSettings& settings,
                        core::HttpSession* session = nullptr);

} // namespace protocol
