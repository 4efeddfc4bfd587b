// The editions of ado-relay and ado-relay-auto: the ADO poll cycle on the
// data link file conn.udl, and the window at 245, 86. The two differ in the
// first tray image.
#include "programs/monitor/AdoEdition.h"

#include "core/Exceptions.h"
#include "core/db/DataLinkFile.h"
#include "core/text/Clock.h"
#include "protocol/MonitorSteps.h"
#include "protocol/OperatorNote.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "tray/TrayImages.h"
#include "vcl/forms/LogMemo.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace monitor {

AdoPollCycle::AdoPollCycle(TLogMemo& memo, const QString& settingsFolder)
    : PollCycle(memo)
    , sqlstr(&conn)
    , settingsFolder_(settingsFolder) {
    // The data link file is the provider: no provider is named apart from it.
    conn.setConnectionString(u"FILE NAME=conn.udl"_s);
    conn.setSettingsFolder(settingsFolder);
    conn.setLoginPrompt(false);
    conn.setKeepConnection(true);
    sqlstr.setCursorLocation(TADOQuery::CursorLocation::Client);
    sqlstr.setCursorType(TADOQuery::CursorType::Static);
    sqlstr.setLockType(TADOQuery::LockType::Optimistic);
}

void AdoPollCycle::FormCreate() {
    const QString dataLink = QDir(settingsFolder_).filePath(u"conn.udl"_s);
    if (!QFileInfo::exists(dataLink))
        return;
    try {
        core::readDataLinkFile(dataLink);
    } catch (const Exception& failure) {
        protocol::noteOnStandardError(failure.message() +
                                      u"; every tick fails until it is mended"_s);
    }
}

namespace {

// One cycle's steps on the ADO editions' components, which carry their state
// from cycle to cycle: sqlstr and conn stay open over cycles that find
// nothing due, both are closed after a cycle that stood on a row, and a
// failure leaves them as it found them, but for a connection that no longer
// answers, which is closed so that the next cycle opens it afresh. The row is
// written back through sqlstr's cursor; the memory of answers not yet written
// back knows it by what the post finds it by (its key, or every column).
class AdoCycleSteps final : public protocol::MonitorSteps {
public:
    AdoCycleSteps(AdoPollCycle& edition, protocol::UnwrittenAnswers& unwritten)
        : MonitorSteps(unwritten)
        , e_(edition) {}

    QString statement() const override { return e_.sqlstr.sqlText(); }

    bool selectDue() override {
        e_.sqlstr.close();
        e_.sqlstr.clearSql();
        e_.sqlstr.addSqlLine(protocol::queue::adoRelayDueRowStatement(core::currentDateTime()));
        e_.sqlstr.open();
        due_ = !e_.sqlstr.isEmpty();
        return due_;
    }

    QString sendUrl(const protocol::request::SendValues& values) const override {
        return protocol::request::adoRelaySendUrl(values, core::currentDateTime());
    }

    qint64 countDue() override {
        TADOQuery count(&e_.conn);
        count.setSqlText(protocol::queue::monitorDueCountStatement(core::currentDateTime()));
        count.open();
        return count.fieldByName(u"due").value().toLongLong();
    }

    void finish() override {
        if (!due_)
            return;
        e_.sqlstr.close();
        e_.conn.close();
    }

    // A connection that the failure left dead (the server restarted, or
    // dropped it) would fail every later cycle for as long as the program
    // runs: it is closed, so that the next cycle opens it afresh. One that
    // still answers stays open, as does everything else the failure left.
    void finishAfterFailure() noexcept override {
        try {
            if (e_.conn.connected() && !e_.conn.ping())
                e_.conn.close();
        } catch (...) {
            // The next cycle finds the connection as the failure left it.
        }
    }

protected:
    const TField& field(QStringView name) const override { return e_.sqlstr.fieldByName(name); }

    TFieldList identity() const override { return e_.sqlstr.rowIdentity(); }

    protocol::AnswerWrites writes() override {
        return {[this](const QString& answer) {
                    e_.sqlstr.edit();
                    e_.sqlstr.setFieldValue(u"sendvtag"_s, answer);
                    e_.sqlstr.setFieldValue(u"vtag"_s, 1);
                    e_.sqlstr.post();
                },
                [this] {
                    e_.sqlstr.cancel();
                    e_.sqlstr.edit();
                    e_.sqlstr.setFieldValue(u"vtag"_s, 1);
                    e_.sqlstr.post();
                }};
    }

private:
    AdoPollCycle& e_;
    bool due_ = false;
};

} // namespace

std::unique_ptr<protocol::CycleSteps> AdoPollCycle::cycleSteps() {
    return std::make_unique<AdoCycleSteps>(*this, unwritten_);
}

const MonitorEdition& adoRelayEdition() {
    static const MonitorEdition edition{tray::images::adoRelayFirst, QPoint(245, 86),
                                        &makePollCycle<AdoPollCycle>, u"ado", u"conn.udl"};
    return edition;
}

const MonitorEdition& adoRelayAutoEdition() {
    static const MonitorEdition edition{tray::images::adoRelayAutoFirst, QPoint(245, 86),
                                        &makePollCycle<AdoPollCycle>, u"ado", u"conn.udl"};
    return edition;
}

} // namespace monitor
