#include "programs/multi-relay/SendCycle.h"

#include "core/text/Clock.h"
#include "core/text/TextRules.h"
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
    // Making and setting up the cycle's objects: a failure goes to the worker.
    auto connection = std::make_unique<TADOConnection>();
    connection->setLoginPrompt(false);
    connection->setConnectionString(context.connectionString);
    auto selectQuery = std::make_unique<TADOQuery>();
    auto updateQuery = std::make_unique<TADOQuery>();
    try {
        selectQuery->setConnection(connection.get());
        updateQuery->setConnection(connection.get());
    } catch (...) {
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
        if (!selectQuery->isEmpty() &&
            (!context.sharedQueue || claimDueRow(*selectQuery, *updateQuery))) {
            const auto field = [&](const char16_t* name) -> const TField& {
                return selectQuery->fieldByName(name);
            };
            // Marked before anything else is read: from here on the row is
            // never offered again, whatever happens to this cycle.
            const qint32 id = field(u"id").asInteger();
            if (!context.sharedQueue) {
                updateQuery->setSqlText(queue::multiRelayMarkStatement(id));
                updateQuery->execSql();
            }

            request::SendValues values;
            values.id = core::trimText(field(u"userid").asString());
            values.pwd = core::trimText(field(u"pwd").asString());
            values.to = core::trimText(field(u"mobno").asString());
            values.content = core::trimText(field(u"msg").asString());
            // The task line's date too is read before the request: a row
            // whose intime cannot be read is marked and not sent, rather than
            // sent with its answer lost.
            const QString intime = core::dateTimeText(field(u"intime").asDateTime());
            const QString url = request::multiRelaySendUrl(context.settings.SMSGateway, values,
                                                           core::currentDateTime());
            const QString answer =
                HttpGetText(url, GetTextForm::MultiRelay, context.log, context.cancel);

            context.log(u"任务信息："_s + intime + u'/' + field(u"msg").asString());
            context.log(field(u"userid").asString() + u'/' + u"返回状态:"_s + answer);

            // An answer longer than sendvtag takes is stored cut to fit.
            const auto writeAnswer = [&](const QString& text) {
                updateQuery->setSqlText(queue::multiRelayAnswerStatement());
                updateQuery->setParameter(u"sendvtag"_s, text);
                updateQuery->setParameter(u"id"_s, id);
                updateQuery->execSql();
            };
            TFieldList row;
            row.append(field(u"id"));
            queue::writeAnswerThatFits(answer, field(u"sendvtag").size(), writeAnswer, {}, row);
        }
        selectQuery->close();
        selectQuery.reset();
        updateQuery->close();
        updateQuery.reset();
        connection->close();
        connection.reset();
    } catch (...) {
        context.log(statementText);
        context.log(u"请检查数据库设置和连接网络!"_s);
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
