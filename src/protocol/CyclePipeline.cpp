#include "protocol/CyclePipeline.h"

#include "core/Exceptions.h"
#include "core/output/MaskedText.h"
#include "core/text/Clock.h"
#include "core/text/TextRules.h"

#include <exception>

using cycle::Failure;
using cycle::Request;
using cycle::RowFate;

namespace protocol {

QueueRow QueueRow::read(const std::function<const TField&(QStringView name)>& field) {
    QueueRow row;
    row.userid = field(u"userid").asString();
    row.pwd = field(u"pwd").asString();
    row.mobno = field(u"mobno").asString();
    row.msg = field(u"msg").asString();
    row.intime = core::dateTimeText(field(u"intime").asDateTime());
    return row;
}

request::SendValues QueueRow::sendValues() const {
    return {core::trimText(userid), core::trimText(pwd), core::trimText(mobno),
            core::trimText(msg)};
}

cycle::ShownRow QueueRow::shown() const {
    return {userid, mobno, msg, intime};
}

namespace {

// A step's failure: where it happened, and why.
struct StepFailed {
    Failure failure;
    QString cause;
};

// Runs one step; a failure becomes a StepFailed of the step's kind.
template <typename Step> auto step(Failure kind, Step&& run) {
    try {
        return run();
    } catch (...) {
        throw StepFailed{kind, core::maskSecrets(failureMessage(std::current_exception()))};
    }
}

class Cycle {
public:
    Cycle(CycleSteps& steps, const PipelineSettings& settings, core::HttpSession* session)
        : steps_(steps)
        , settings_(settings)
        , session_(session) {}

    cycle::Outcome run() {
        o_.started = std::chrono::steady_clock::now();
        try {
            step(Failure::Objects, [&] { steps_.prepare(); });
            body();
            o_.statement = steps_.statement();
            step(Failure::Database, [&] { steps_.finish(); });
        } catch (const StepFailed& failed) {
            fail(failed);
        } catch (...) {
            fail({Failure::Database, core::maskSecrets(failureMessage(std::current_exception()))});
        }
        o_.ended = std::chrono::steady_clock::now();
        o_.endedAt = std::chrono::system_clock::now();
        return o_;
    }

private:
    void fail(const StepFailed& failed) {
        o_.failure = failed.failure;
        o_.cause = failed.cause;
        o_.statement = steps_.statement();
        steps_.finishAfterFailure();
    }

    bool stopping() const { return settings_.stop && settings_.stop->load(); }

    void standOnDueRow() {
        const DueRow due = steps_.dueRow();
        o_.rowKey = due.key;
        o_.rowName = due.name;
    }

    void body() {
        const bool due = step(Failure::Database, [&] { return steps_.selectDue(); });
        o_.databaseReached = true;
        if (!due)
            return;
        standOnDueRow();
        o_.row = RowFate::LeftDue;
        if (stopping() || (settings_.paceRequest && !settings_.paceRequest())) {
            o_.stopped = true;
            return;
        }
        const bool before = settings_.takeAt == TakeAt::BeforeRequest;
        if (before) {
            bool taken = false;
            try {
                taken = step(Failure::Row, [&] { return steps_.take(); });
            } catch (const StepFailed&) {
                // A stop has the database cancel a take that waits (for a
                // lock): the row was not taken and stays due.
                if (!stopping())
                    throw;
                o_.stopped = true;
                return;
            }
            if (!taken) {
                o_.row = RowFate::None;
                o_.rowKey.reset();
                o_.rowName.clear();
                o_.lostToOthers = true;
                return;
            }
            standOnDueRow(); // the take may have moved on to another candidate
            o_.row = RowFate::Taken;
        } else if (const auto kept =
                       step(Failure::Record, [&] { return steps_.storeKeptAnswer(); })) {
            o_.stored = *kept;
            o_.row = RowFate::Taken;
            return;
        }
        const QueueRow row = step(Failure::Row, [&] { return steps_.read(); });
        o_.shown = row.shown();
        if (stopping()) {
            o_.stopped = true;
            leaveDue();
            return;
        }
        send(row);
    }

    // Undoes this cycle's take, if it made one: the row is due again.
    void leaveDue() {
        if (o_.row != RowFate::Taken)
            return;
        step(Failure::Row, [&] { steps_.undoTake(); });
        o_.row = RowFate::LeftDue;
    }

    void send(const QueueRow& row) {
        const QString url = step(Failure::Row, [&] { return steps_.sendUrl(row.sendValues()); });
        const core::HttpCancel cancel(settings_.stop, settings_.requestGraceOnStop);
        const ServiceExchange exchange = sendToService(url, settings_.form, cancel, session_);
        if (exchange.request == Request::Unreachable || exchange.request == Request::Failed)
            o_.maskedUrl = request::maskPassword(url);
        o_.request = exchange.request;
        o_.status = exchange.status;
        o_.answer = exchange.answer;
        o_.requestCause = core::maskSecrets(exchange.cause);
        o_.retryAfter = exchange.retryAfter;

        const bool reached =
            exchange.request == Request::Answered || exchange.request == Request::Failed;
        if (!reached) {
            if (stopping() && exchange.request == Request::Unreachable) {
                // The stop ended the request before it was written.
                o_.request = Request::None;
                o_.stopped = true;
                leaveDue();
                return;
            }
            leaveDue();
            o_.row = RowFate::Held;
            countDue();
            return;
        }
        // The monitor editions abandon a request that a stop cut short: their
        // row stays due, and goes at the next start.
        if (stopping() && exchange.request == Request::Failed &&
            settings_.takeAt == TakeAt::WithRecord) {
            o_.stopped = true;
            return;
        }
        o_.stopped = stopping();
        o_.stored = step(Failure::Record, [&] { return steps_.record(exchange.answer); });
        o_.row = RowFate::Taken;
    }

    void countDue() {
        try {
            o_.dueRows = steps_.countDue();
        } catch (...) {
            o_.dueRows = -1;
        }
    }

    CycleSteps& steps_;
    const PipelineSettings& settings_;
    core::HttpSession* session_;
    cycle::Outcome o_;
};

} // namespace

cycle::Outcome runCycle(CycleSteps& steps, const PipelineSettings& settings,
                        core::HttpSession* session) {
    return Cycle(steps, settings, session).run();
}

} // namespace protocol
