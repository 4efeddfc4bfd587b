// The edition of mysql-relay: the MySQL poll cycle with its settings file
// db.ini, the first tray image 1 and the window at 206, 77.
#include "programs/monitor/MySqlEdition.h"

#include "settings/DbIniSettings.h"

#include "core/ExecutableFolder.h"
#include "core/text/Clock.h"
#include "protocol/MonitorSteps.h"
#include "protocol/OperatorNote.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "tray/TrayImages.h"
#include "vcl/forms/LogMemo.h"

using namespace Qt::StringLiterals;

namespace monitor {

MySqlPollCycle::MySqlPollCycle(TLogMemo& memo, const QString& settingsFolder)
    : PollCycle(memo)
    , SQLQuery1(&SQLConnection1)
    , settingsFolder_(settingsFolder) {
    SQLConnection1.setConnectionName(u"MySQLConnection"_s);
    SQLConnection1.setDriverName(u"MySQL"_s);
    SQLConnection1.setGetDriverFunc(u"getSQLDriverMYSQL"_s);
    SQLConnection1.setLoginPrompt(false);
    vcl::NameValueList& params = SQLConnection1.params();
    params.setValue(u"DriverName"_s, u"MySQL"_s);
    params.setValue(u"BlobSize"_s, u"-1"_s);
    // ErrorResourceFile is empty, which a parameter list holds as no line.
    params.setValue(u"ErrorResourceFile"_s, QString());
    params.setValue(u"LocaleCode"_s, u"0000"_s);
    SQLQuery1.setMaxBlobSize(-1);
}

void MySqlPollCycle::FormCreate() {
    if (const auto trouble = settings::dbIniTrouble(settingsFolder_))
        protocol::noteOnStandardError(*trouble);
    settings::readDbIni(settingsFolder_, SQLConnection1.params());
    SQLConnection1.setVendorLib(core::executableFolder() + u"libmysql.dll"_s);
    SQLConnection1.setLibraryName(core::executableFolder() + u"dbexpmysql.dll"_s);
}

namespace {

// One cycle's steps on mysql-relay's components: SQLConnection1 is connected
// for the cycle and SQLQuery1 selects at most one due row; an update query
// of the cycle's own writes the answer back, finding the row by its id as
// read, as the memory of answers not yet written back does.
class MySqlCycleSteps final : public protocol::MonitorSteps {
public:
    MySqlCycleSteps(MySqlPollCycle& edition, protocol::UnwrittenAnswers& unwritten)
        : MonitorSteps(unwritten)
        , e_(edition) {}

    QString statement() const override { return e_.SQLQuery1.sqlText(); }

    bool selectDue() override {
        e_.SQLConnection1.setConnected(true);
        update_ = std::make_unique<TSQLQuery>(&e_.SQLConnection1);
        e_.SQLQuery1.setSqlText(
            protocol::queue::mysqlRelayDueRowStatement(core::currentDateTime()));
        e_.SQLQuery1.open();
        return !e_.SQLQuery1.isEmpty();
    }

    QString sendUrl(const protocol::request::SendValues& values) const override {
        return protocol::request::mysqlRelaySendUrl(values);
    }

    qint64 countDue() override {
        TSQLQuery count(&e_.SQLConnection1);
        count.setSqlText(protocol::queue::monitorDueCountStatement(core::currentDateTime()));
        count.open();
        return count.fieldByName(u"due").value().toLongLong();
    }

    // The clean-up, on every way out: after the update, after finding no due
    // row and after a failure.
    void finish() override {
        update_.reset();
        if (e_.SQLQuery1.active())
            e_.SQLQuery1.close();
        if (e_.SQLConnection1.connected())
            e_.SQLConnection1.setConnected(false);
    }
    void finishAfterFailure() noexcept override {
        try {
            finish();
        } catch (...) {
            // What the failure left is let go of by the next cycle's clean-up.
        }
    }

protected:
    const TField& field(QStringView name) const override { return e_.SQLQuery1.fieldByName(name); }

    TFieldList identity() const override {
        const TField& id = e_.SQLQuery1.fieldByName(u"id");
        TFieldList row;
        row.append(TField(id.fieldName(), id.nonNullValue()));
        return row;
    }

    protocol::AnswerWrites writes() override {
        const QVariant id = e_.SQLQuery1.fieldByName(u"id").value();
        return {[this, id](const QString& answer) {
                    update_->setSqlText(protocol::queue::mysqlRelayUpdateStatement());
                    update_->setParameter(u"sendvtag"_s, answer);
                    update_->setParameter(u"id"_s, id);
                    update_->execSql();
                },
                [this, id] {
                    update_->setSqlText(protocol::queue::mysqlRelayTakenOnlyStatement());
                    update_->setParameter(u"id"_s, id);
                    update_->execSql();
                }};
    }

private:
    MySqlPollCycle& e_;
    std::unique_ptr<TSQLQuery> update_;
};

} // namespace

std::unique_ptr<protocol::CycleSteps> MySqlPollCycle::cycleSteps() {
    return std::make_unique<MySqlCycleSteps>(*this, unwritten_);
}

const MonitorEdition& mysqlRelayEdition() {
    static const MonitorEdition edition{tray::images::mysqlRelayFirst, QPoint(206, 77),
                                        &makePollCycle<MySqlPollCycle>, u"mysql", u"db.ini"};
    return edition;
}

} // namespace monitor
