#include "protocol/QueueStatements.h"

#include <gtest/gtest.h>

namespace {

const QDateTime afternoon(QDate(2026, 12, 31), QTime(4, 14, 51));
const QDateTime midnight(QDate(2026, 12, 31), QTime(0, 0));

TEST(QueueStatements, DueRowStatementsByteForByte) {
    struct Case {
        const char* edition;
        std::optional<QString> statement;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"mysql-relay", protocol::queue::mysqlRelayDueRowStatement(afternoon),
         QStringLiteral(
             "select * from sendlist where vtag<>1 and intime<='2026-12-31 04:14:51' LIMIT 0, 1")},
        {"mysql-relay at midnight", protocol::queue::mysqlRelayDueRowStatement(midnight),
         QStringLiteral(
             "select * from sendlist where vtag<>1 and intime<='2026-12-31' LIMIT 0, 1")},
        {"ado-relay", protocol::queue::adoRelayDueRowStatement(afternoon),
         QStringLiteral("select * from sendlist where vtag<>1 and intime<='2026-12-31 04:14:51'")},
        {"multi-relay mssql",
         protocol::queue::multiRelayDueRowStatement(QStringLiteral("mssql"), afternoon),
         QStringLiteral("select * from sendlist where vtag<>1 and intime<=getdate() and "
                        "userid<>'' order by id asc  ")},
        {"multi-relay access",
         protocol::queue::multiRelayDueRowStatement(QStringLiteral("access"), afternoon),
         QStringLiteral("select * from sendlist where vtag<>1 and intime<=now() and userid<>'' "
                        "order by id asc ")},
        {"multi-relay mysql",
         protocol::queue::multiRelayDueRowStatement(QStringLiteral("mysql"), afternoon),
         QStringLiteral("select * from sendlist where vtag<>1 and intime<='2026-12-31 04:14:51' "
                        "and userid<>'' order by id asc ")},
        {"multi-relay oracle",
         protocol::queue::multiRelayDueRowStatement(QStringLiteral("oracle"), midnight),
         QStringLiteral("select * from sendlist where vtag<>1 and intime<='2026-12-31' and "
                        "userid<>'' order by id asc ")},
        {"multi-relay MySQL",
         protocol::queue::multiRelayDueRowStatement(QStringLiteral("MySQL"), afternoon),
         std::nullopt},
        {"multi-relay ' mssql'",
         protocol::queue::multiRelayDueRowStatement(QStringLiteral(" mssql"), afternoon),
         std::nullopt},
        {"multi-relay empty", protocol::queue::multiRelayDueRowStatement(QString(), afternoon),
         std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.statement, c.expected) << c.edition;
}

TEST(QueueStatements, WriteBackStatements) {
    EXPECT_EQ(protocol::queue::multiRelayMarkStatement(7),
              QStringLiteral(" update sendlist set vtag=1 where id=7 "));
    EXPECT_EQ(protocol::queue::multiRelayMarkStatement(-2147483647 - 1),
              QStringLiteral(" update sendlist set vtag=1 where id=-2147483648 "));
    EXPECT_EQ(protocol::queue::multiRelayClaimStatement(7),
              QStringLiteral("update sendlist set vtag=1 where id=7 and vtag<>1"));
    EXPECT_EQ(protocol::queue::multiRelayAnswerStatement(),
              QStringLiteral("update sendlist set sendvtag=:sendvtag where id=:id"));
    EXPECT_EQ(protocol::queue::mysqlRelayUpdateStatement(),
              QStringLiteral("update sendlist set sendvtag=:sendvtag,vtag=1 where id=:id"));
}

} // namespace
