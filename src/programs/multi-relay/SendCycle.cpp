#include "programs/multi-relay/SendCycle.h"

#include "core/text/Clock.h"
#include "core/text/TextRules.h"
#include "metrics/ReportedCycle.h"
#include "programs/multi-relay/SharedQueue.h"
#include "protocol/AnswerWriteBack.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace multirelay {

void runSendCycle(const SendCycleContext& context) {
    metrics::CycleReport& report = *context.report;
    metrics::ReportedCycle reported(report);
    // Making and setting up the cycle's objects: a failure goes to the worker.
    auto connection = std::make_unique<TADOConnection>();
    connection->setLoginPrompt(false);
    connection->setConnectionString(context.connectionString);
    connection->setSettingsFolder(context.settingsFolder);
    auto selectQuery = std::make_unique<TADOQuery>();
    auto updateQuery = std::make_unique<TADOQuery>();
    try {
        selectQuery->setConnection(connection.get());
        updateQuery->setConnection(connection.get());
    } catch (...) {
        reported.fail();
        context.log(u"查询数据时异常"_s);
        return;
    }

    // Kept apart from the query, which may be gone when a late step fails.
    QString statementText;
    try {
        if (const auto statement =
                queue::multiRelayDueRowStatement(context.settings.dbtype, core::currentDateTime()))
            selectQuery->addSqlLine(*statement);
        statementText = selectQuery->sqlText();
        if (context.sharedQueue)
            selectQuery->setRowsKept(claimCandidates);
        selectQuery->open();
        report.queueRead(selectQuery->isEmpty() ? 0 : 1);
        if (!selectQuery->isEmpty() &&
            (!context.sharedQueue || claimDueRow(*selectQuery, *updateQuery))) {
            const auto field = [&](const char16_t* name) -> const TField& {
                return selectQuery->fieldByName(name);
            };
            // A failure to read the row is the row's, not the database's;
            // before the mark, the row blocks the queue.
            TFieldList row;
            row.append(field(u"id"));
            const auto readOf = [&](bool taken, const auto& read) {
                try {
                    return read();
                } catch (...) {
                    throw EUnreadableRow(queue::rowName(row),
                                         CycleCauses::causeOf(std::current_exception()), taken);
                }
            };
            // Marked before anything else is read: from here on the row is
            // never offered again, whatever happens to this cycle.
            const qint32 id = readOf(false, [&] { return field(u"id").asInteger(); });
            report.dueRowIs(id);
            if (!context.sharedQueue) {
                updateQuery->setSqlText(queue::multiRelayMarkStatement(id));
                updateQuery->execSql();
            }

            // The task line's date too is read before the request: a row
            // whose intime cannot be read is marked and not sent, rather than
            // sent with its answer lost.
            const auto [values, intime] = readOf(true, [&] {
                request::SendValues read;
                read.id = core::trimText(field(u"userid").asString());
                read.pwd = core::trimText(field(u"pwd").asString());
                read.to = core::trimText(field(u"mobno").asString());
                read.content = core::trimText(field(u"msg").asString());
                return std::pair(read, core::dateTimeText(field(u"intime").asDateTime()));
            });
            const QString url = request::multiRelaySendUrl(context.settings.SMSGateway, values,
                                                           core::currentDateTime());
            QString failure;
            const QString answer = HttpGetText(url, GetTextForm::MultiRelay, context.log,
                                               context.cancel, &failure, report);
            if (context.causes && !(context.cancel && *context.cancel))
                context.causes->requestEnded(failure);

            context.log(u"任务信息："_s + intime + u'/' + field(u"msg").asString());
            context.log(field(u"userid").asString() + u'/' + u"返回状态:"_s + answer);

            // An answer longer than sendvtag takes is stored cut to fit.
            const auto writeAnswer = [&](const QString& text) {
                updateQuery->setSqlText(queue::multiRelayAnswerStatement());
                updateQuery->setParameter(u"sendvtag"_s, text);
                updateQuery->setParameter(u"id"_s, id);
                updateQuery->execSql();
            };
            queue::writeAnswerThatFits(answer, field(u"sendvtag").size(), writeAnswer, {}, row);
        }
        selectQuery->close();
        selectQuery.reset();
        updateQuery->close();
        updateQuery.reset();
        connection->close();
        connection.reset();
        if (context.causes)
            context.causes->queueMoved();
    } catch (...) {
        reported.fail();
        context.log(statementText);
        context.log(u"请检查数据库设置和连接网络!"_s);
        if (context.causes)
            context.causes->cycleFailed(std::current_exception());
        // Each object once: what the normal end released already is gone.
        // A failure here goes to the worker.
        if (selectQuery) {
            selectQuery->close();
            selectQuery.reset();
        }
        if (updateQuery) {
            updateQuery->close();
            updateQuery.reset();
        }
        if (connection) {
            connection->close();
            connection.reset();
        }
    }
}

} // namespace multirelay
