// What a program's stop does to a statement under way (core/db/DatabaseStop.h),
// through the layer the gateways use on each server backend: a statement
// that changes rows and waits for a lock that another session holds is
// cancelled by the server, so that it is not carried out once the lock is let
// go; a statement that ends within its patience is left to end; and the
// calls under way are named for the operator.
#include "core/db/DatabaseStop.h"
#include "testkit/QueueDatabase.h"
#include "tests/unit/vcl/LayerSession.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testkit::Backend;

namespace {

const QString mark = u"update sendlist set vtag=1 where id=1"_s;

struct StopCase {
    const char* name;
    Backend backend;
    QString beginTransaction;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// The statement on a thread of its own, as a gateway's worker runs it: what
// it came to, once it has ended.
class StatementElsewhere {
public:
    StatementElsewhere(const testkit::QueueDatabase& queue, const QString& statement)
        : thread_([this, &queue, statement] {
            try {
                LayerSession session(queue);
                session.execute(statement, {});
                outcome_ = u"carried out"_s;
            } catch (const std::exception& failure) {
                outcome_ = QString::fromUtf8(failure.what());
            }
        }) {}
    ~StatementElsewhere() {
        if (thread_.joinable())
            thread_.join();
    }
    StatementElsewhere(const StatementElsewhere&) = delete;
    StatementElsewhere& operator=(const StatementElsewhere&) = delete;

    // Waits (within the lock wait's bound, which ends the statement anyway)
    // until it has ended; what it came to.
    QString outcome() {
        if (thread_.joinable())
            thread_.join();
        return outcome_;
    }

private:
    QString outcome_;
    std::thread thread_;
};

bool underWay(const QString& statement) {
    for (const QString& call : core::databaseCallsUnderWay())
        if (call.startsWith(u"the statement \""_s + statement + u'"'))
            return true;
    return false;
}

bool waitUntilUnderWay(const QString& statement) {
    const QDeadlineTimer patience(30000);
    while (!underWay(statement) && !patience.hasExpired())
        QThread::msleep(10);
    return underWay(statement);
}

class DatabaseStop : public testing::TestWithParam<StopCase> {
protected:
    DatabaseStop() { queue_.insert({}); }

    std::unique_ptr<testkit::BoundedHold> holdRowLock() const {
        return queue_.holdLock(
            {GetParam().beginTransaction, u"SELECT id FROM sendlist WHERE id=1 FOR UPDATE"_s}, 60s);
    }

    testkit::QueueDatabase queue_{GetParam().backend};
};

TEST_P(DatabaseStop, CancelsAStatementThatWaitsForALockSoThatItIsNeverCarriedOut) {
    auto lock = holdRowLock();
    StatementElsewhere statement(queue_, mark);
    ASSERT_TRUE(waitUntilUnderWay(mark));
    EXPECT_TRUE(core::databaseCallsUnderWay().join(u'\n').contains(queue_.server().name()))
        << "the call names its database: "
        << core::databaseCallsUnderWay().join(u'\n').toStdString();

    core::stopDatabaseCalls();
    // Cancelled by the server, not ended by its lock wait: it has ended
    // while the lock is still held.
    const QString outcome = statement.outcome();
    EXPECT_NE(outcome, u"carried out"_s);
    EXPECT_FALSE(outcome.contains(u"timeout"_s, Qt::CaseInsensitive)) << outcome.toStdString();
    EXPECT_FALSE(underWay(mark));

    lock->release();
    EXPECT_EQ(queue_.column(1, u"vtag"_s).toInt(), 0) << "carried out after the lock went";
}

// A statement that ends within its patience is not cancelled: the stop
// waits for it.
TEST_P(DatabaseStop, LeavesAStatementThatEndsWithinItsPatienceToEnd) {
    auto lock = holdRowLock();
    StatementElsewhere statement(queue_, mark);
    ASSERT_TRUE(waitUntilUnderWay(mark));
    std::thread letGo([&] {
        QThread::msleep(core::statementPatience.count() / 5);
        lock->release();
    });
    core::stopDatabaseCalls();
    letGo.join();
    EXPECT_EQ(statement.outcome(), u"carried out"_s);
    EXPECT_EQ(queue_.column(1, u"vtag"_s).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DatabaseStop,
    testing::Values(StopCase{"MariaDbOdbc", Backend::MariaDbOdbc, u"START TRANSACTION"_s},
                    StopCase{"MariaDbQmysql", Backend::MariaDbQmysql, u"START TRANSACTION"_s},
                    StopCase{"PostgreSqlOdbc", Backend::PostgreSqlOdbc, u"BEGIN"_s}),
    [](const testing::TestParamInfo<StopCase>& c) { return std::string(c.param.name); });

} // namespace
