#include "protocol/CycleCauses.h"
#include "protocol/BlockedRowWatch.h"
#include "protocol/FailureWatch.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Notes = QList<std::optional<QString>>;

TEST(FailureWatch, NotesTheStartEachChangeOfCauseAndTheEndWithItsCount) {
    FailureWatch database(QStringLiteral("database"), QStringLiteral("cycle"));
    Notes notes;
    notes << database.succeeded(0); // nothing was failing
    notes << database.failed(QStringLiteral("Access denied"), 1000);
    for (qint64 ms = 1003; ms < 1030; ms += 3)
        notes << database.failed(QStringLiteral("Access denied"), ms);
    notes << database.failed(QStringLiteral("Lost connection"), 30000);
    // Back to a cause noted less than a minute ago, and again after that.
    notes << database.failed(QStringLiteral("Access denied"), 31000);
    notes << database.failed(QStringLiteral("Lost connection"), 40000);
    notes << database.failed(QStringLiteral("Access denied"), 61000);
    EXPECT_TRUE(database.failing());
    notes << database.succeeded(62999);
    notes << database.succeeded(63000);
    EXPECT_FALSE(database.failing());

    const Notes expected = {
        std::nullopt,
        QStringLiteral("database failing: Access denied"),
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        QStringLiteral("database still failing, now: Lost connection"),
        std::nullopt,
        std::nullopt,
        QStringLiteral("database still failing, now: Access denied"),
        QStringLiteral("database reachable again after 61 s, 14 cycles failed"),
        std::nullopt,
    };
    EXPECT_EQ(notes, expected);
}

// A cause that changes with every cycle (a number in the driver's text)
// gives at most ten notes a minute, however fast the cycles come.
TEST(FailureWatch, ACauseThatChangesEveryCycleIsNotedAtMostTenTimesAMinute) {
    FailureWatch database(QStringLiteral("database"), QStringLiteral("cycle"));
    qsizetype noted = 0;
    for (qint64 ms = 0; ms < 120000; ms += 2)
        noted += database.failed(QStringLiteral("thread %1 lost").arg(ms), ms).has_value();
    EXPECT_EQ(noted, 20);
}

TEST(FailureWatch, AFailureAfterTheEndStartsAnewAndOneFailureIsSingular) {
    FailureWatch service(QStringLiteral("SMS service"), QStringLiteral("request"));
    service.failed(QStringLiteral("timed out"), 0);
    service.succeeded(5000);
    EXPECT_EQ(service.failed(QStringLiteral("timed out"), 6000),
              QStringLiteral("SMS service failing: timed out"));
    EXPECT_EQ(service.succeeded(6500),
              QStringLiteral("SMS service reachable again after 0 s, 1 request failed"));
}

TEST(BlockedRowWatch, NamesTheRowOnceAndAgainOnlyForAnotherRowOrCause) {
    BlockedRowWatch watch;
    Notes notes;
    notes << watch.moved();
    const QString idCause =
        QStringLiteral("Field 'id' holds 4294967296, which is not a 32-bit integer");
    for (int cycle = 0; cycle < 5; ++cycle)
        notes << watch.blocks(QStringLiteral("row id 4294967296"), idCause);
    ASSERT_TRUE(watch.blocked());
    EXPECT_EQ(watch.blocked()->rowName, QStringLiteral("row id 4294967296"));
    EXPECT_EQ(watch.blocked()->cause, idCause);
    notes << watch.blocks(QStringLiteral("row id 7"), QStringLiteral("Field 'msg' is NULL"));
    notes << watch.blocks(QStringLiteral("row id 7"), QStringLiteral("Field 'intime' is NULL"));
    notes << watch.moved() << watch.moved();
    EXPECT_FALSE(watch.blocked());

    const Notes expected = {
        std::nullopt,
        QStringLiteral("row id 4294967296 blocks the queue: ") + idCause,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        QStringLiteral("row id 7 blocks the queue: Field 'msg' is NULL"),
        QStringLiteral("row id 7 blocks the queue: Field 'intime' is NULL"),
        QStringLiteral("row id 7 no longer blocks the queue"),
        std::nullopt,
    };
    EXPECT_EQ(notes, expected);
}

std::exception_ptr raised(const auto& failure) {
    return std::make_exception_ptr(failure);
}

// What a gateway's cycles tell the causes, and the notes that come of it.
TEST(CycleCauses, TellsTheRowsFailuresApartFromTheDatabasesAndMasksSecrets) {
    QStringList notes;
    CycleCauses causes([&](const QString& text) { notes << text; });

    causes.cycleFailed(raised(EDatabaseError(QStringLiteral(
        "Cannot connect to Driver={MariaDB Unicode};UID=u;PWD=hunter2;DB=q: denied"))));
    causes.cycleFailed(raised(EDatabaseError(QStringLiteral(
        "Cannot connect to Driver={MariaDB Unicode};UID=u;PWD=hunter2;DB=q: denied"))));
    // The database answers: a row is at fault, twice.
    const EUnreadableRow blocking(QStringLiteral("row id 9"),
                                  QStringLiteral("Field 'msg' is NULL and cannot be read as text"),
                                  false);
    causes.cycleFailed(raised(blocking));
    causes.cycleFailed(raised(blocking));
    EXPECT_TRUE(causes.blockedRows().blocked());
    // A row read after it was marked: named, and the queue moves on.
    causes.cycleFailed(raised(EUnreadableRow(QStringLiteral("row id 10"),
                                             QStringLiteral("Field 'intime' is NULL"), true)));
    EXPECT_FALSE(causes.blockedRows().blocked());
    causes.requestEnded(QStringLiteral("Failed to connect to http://ops:pass@h/ port 80"));
    causes.requestEnded(QStringLiteral("Failed to connect to http://ops:pass@h/ port 80"));
    causes.requestEnded({});
    causes.cycleFailed(raised(std::runtime_error("out of memory")));
    causes.cycleFailed(raised(42));
    causes.queueMoved();

    ASSERT_EQ(notes.size(), 10) << notes.join(u'\n').toStdString();
    EXPECT_EQ(notes.at(0).toStdString(), "database failing: Cannot connect to Driver={MariaDB "
                                         "Unicode};UID=u;PWD=******;DB=q: denied");
    EXPECT_TRUE(notes.at(1).startsWith(QStringLiteral("database reachable again after ")))
        << notes.at(1).toStdString();
    EXPECT_TRUE(notes.at(1).endsWith(QStringLiteral(" s, 2 cycles failed")));
    EXPECT_EQ(notes.at(2), QStringLiteral("row id 9 blocks the queue: Field 'msg' is NULL and "
                                          "cannot be read as text"));
    EXPECT_EQ(notes.at(3), QStringLiteral("row id 9 no longer blocks the queue"));
    EXPECT_EQ(notes.at(4),
              QStringLiteral("row id 10 was marked as taken and not sent: Field 'intime' is NULL"));
    EXPECT_EQ(notes.at(5),
              QStringLiteral("SMS service failing: Failed to connect to http://******@h/ port 80"));
    EXPECT_TRUE(notes.at(6).endsWith(QStringLiteral(" s, 2 requests failed")));
    EXPECT_EQ(notes.at(7), QStringLiteral("database failing: out of memory"));
    EXPECT_EQ(notes.at(8),
              QStringLiteral("database still failing, now: a failure of unknown kind"));
    EXPECT_TRUE(notes.at(9).endsWith(QStringLiteral(" s, 2 cycles failed")));
}

} // namespace
