#include "programs/multi-relay/SendCycle.h"

#include "core/Exceptions.h"
#include "core/text/Clock.h"
#include "programs/multi-relay/SharedQueue.h"
#include "protocol/AnswerWriteBack.h"
#include "protocol/MonitorSteps.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"

using namespace Qt::StringLiterals;

namespace multirelay {

protocol::PipelineSettings multiRelayPipeline(const std::atomic<bool>* stop,
                                              protocol::RatePacer* pacer) {
    protocol::PipelineSettings settings;
    settings.takeAt = protocol::TakeAt::BeforeRequest;
    settings.form = protocol::GetTextForm::MultiRelay;
    settings.stop = stop;
    settings.requestGraceOnStop = requestGraceOnStop;
    if (pacer)
        settings.paceRequest = [pacer, stop] { return pacer->waitForTurn(*stop); };
    return settings;
}

namespace {

class SendCycleSteps final : public protocol::CycleSteps {
public:
    explicit SendCycleSteps(const SendCycleContext& context)
        : context_(context) {}

    // Making and setting up the cycle's objects.
    void prepare() override {
        connection_ = std::make_unique<TADOConnection>();
        connection_->setLoginPrompt(false);
        connection_->setConnectionString(context_.connectionString);
        connection_->setSettingsFolder(context_.settingsFolder);
        // Claims lock the rows they take and no gaps, which would hold up
        // the other gateways' claims (SharedQueue.h).
        if (context_.sharedQueue)
            connection_->setIsolationLevel(TADOConnection::IsolationLevel::ReadCommitted);
        select_ = std::make_unique<TADOQuery>();
        update_ = std::make_unique<TADOQuery>();
        select_->setConnection(connection_.get());
        update_->setConnection(connection_.get());
    }

    // Kept apart from the query, which is gone once the cycle has let go.
    QString statement() const override { return statement_; }

    bool selectDue() override {
        const QDateTime now = core::currentDateTime();
        if (const auto text =
                protocol::queue::multiRelayDueRowStatement(context_.settings.dbtype, now))
            select_->addSqlLine(*text);
        statement_ = select_->sqlText();
        if (context_.sharedQueue)
            select_->setRowsKept(claimCandidates);
        select_->open();
        return !select_->isEmpty();
    }

    protocol::DueRow dueRow() const override {
        TFieldList row;
        try {
            row.append(field(u"id"));
        } catch (const EDatabaseError&) {
            return {std::nullopt, protocol::queue::rowName(row)}; // a row without an id
        }
        return {protocol::queueRowId(&row.fields().front()), protocol::queue::rowName(row)};
    }

    // Marked before anything else is read: from here on the row is never
    // offered again, whatever happens to this cycle, unless the cycle itself
    // undoes its mark.
    bool take() override {
        if (context_.sharedQueue && !claimDueRow(*select_, *update_))
            return false;
        id_ = field(u"id").asInteger();
        vtag_ = field(u"vtag").value();
        if (!context_.sharedQueue) {
            update_->setSqlText(protocol::queue::multiRelayMarkStatement(id_));
            update_->execSql();
        }
        return true;
    }

    void undoTake() override {
        update_->setSqlText(protocol::queue::multiRelayUndoMarkStatement());
        update_->setParameter(u"vtag"_s, vtag_);
        update_->setParameter(u"id"_s, id_);
        update_->execSql();
    }

    // The task line's date too is read before the request: a row whose
    // intime cannot be read is marked and not sent, rather than sent with its
    // answer lost.
    protocol::QueueRow read() override {
        return protocol::QueueRow::read(
            [this](QStringView name) -> const TField& { return field(name); });
    }

    QString sendUrl(const protocol::request::SendValues& values) const override {
        return protocol::request::multiRelaySendUrl(context_.settings.SMSGateway, values,
                                                    core::currentDateTime());
    }

    // An answer longer than sendvtag takes is stored cut to fit.
    cycle::StoredAnswer record(const QString& answer) override {
        const auto write = [this](const QString& text) {
            update_->setSqlText(protocol::queue::multiRelayAnswerStatement());
            update_->setParameter(u"sendvtag"_s, text);
            update_->setParameter(u"id"_s, id_);
            update_->execSql();
        };
        return protocol::queue::writeAnswerThatFits(answer, field(u"sendvtag").size(), write, {});
    }

    qint64 countDue() override {
        const auto text = protocol::queue::multiRelayDueCountStatement(context_.settings.dbtype,
                                                                       core::currentDateTime());
        if (!text)
            return -1;
        TADOQuery count;
        count.setConnection(connection_.get());
        count.setSqlText(*text);
        count.open();
        const qint64 due = count.fieldByName(u"due").value().toLongLong();
        count.close();
        return due;
    }

    // Each object once, the queries before their connection.
    void finish() override {
        if (select_) {
            select_->close();
            select_.reset();
        }
        if (update_) {
            update_->close();
            update_.reset();
        }
        if (connection_) {
            connection_->close();
            connection_.reset();
        }
    }

    void finishAfterFailure() noexcept override {
        try {
            finish();
        } catch (...) {
            // What cannot be closed goes with its object.
            select_.reset();
            update_.reset();
            connection_.reset();
        }
    }

private:
    const TField& field(QStringView name) const { return select_->fieldByName(name); }

    const SendCycleContext& context_;
    std::unique_ptr<TADOConnection> connection_;
    std::unique_ptr<TADOQuery> select_;
    std::unique_ptr<TADOQuery> update_;
    QString statement_;
    qint32 id_ = 0;
    QVariant vtag_; // as the row had it before the mark
};

} // namespace

cycle::Outcome runSendCycle(const SendCycleContext& context, protocol::GatewayCycles& cycles,
                            core::HttpSession* session) {
    SendCycleSteps steps(context);
    return cycles.run(steps, session);
}

} // namespace multirelay
