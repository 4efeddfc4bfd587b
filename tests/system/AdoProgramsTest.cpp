// The programs ado-relay and ado-relay-auto as they are built, each run from
// a folder of its own with its conn.udl and embedded database, on the
// offscreen platform, sending to the stub SMS service: ado-relay-auto starts
// monitoring by itself and sends its due rows, one per tick; ado-relay waits
// for the operator and sends nothing.
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

// A program copied into a folder of its own, with its conn.udl and its
// database beside it, running until the object ends.
class ProgramInFolder {
public:
    ProgramInFolder(const QString& program, const QString& account, int dueRows,
                    const QByteArray& proxy)
        : queue_(testkit::Backend::Embedded, {folder_.path()}) {
        for (int i = 1; i <= dueRows; ++i) {
            testkit::QueueRow row;
            row.id = i;
            row.userid = u"%1-%2"_s.arg(account).arg(i);
            queue_.insert(row);
        }
        testkit::writeDataLink(folder_.path(), queue_.connectionString());
        const QString copy = QDir(folder_.path()).filePath(QFileInfo(program).fileName());
        if (!QFile::copy(program, copy))
            throw std::runtime_error("cannot copy " + program.toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"http_proxy"_s, QString::fromLatin1(proxy));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // Started from another working folder: only the executable's folder counts.
        process_.setWorkingDirectory(QDir::tempPath());
        process_.start(copy, {});
        if (!process_.waitForStarted(generousMs))
            throw std::runtime_error(program.toStdString() + " does not start");
    }
    ~ProgramInFolder() {
        process_.terminate();
        if (!process_.waitForFinished(generousMs))
            process_.kill();
        process_.waitForFinished();
    }
    ProgramInFolder(const ProgramInFolder&) = delete;
    ProgramInFolder& operator=(const ProgramInFolder&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }
    int taken() { return queue_.scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s).toInt(); }

private:
    QTemporaryDir folder_;
    testkit::QueueDatabase queue_;
    QProcess process_;
};

TEST(AdoPrograms, OnlyAdoRelayAutoStartsMonitoringByItself) {
    testkit::StubSmsService stub;
    stub.respondWith(200, "0,1");
    // ado-relay first: built to start by itself, its first tick would come
    // before the second tick of ado-relay-auto.
    ProgramInFolder manual(QStringLiteral(RELAY_ADO_RELAY_PROGRAM), u"manual"_s, 1,
                           stub.proxyUrl());
    ProgramInFolder automatic(QStringLiteral(RELAY_ADO_RELAY_AUTO_PROGRAM), u"auto"_s, 2,
                              stub.proxyUrl());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return automatic.taken() == 2 || !automatic.running(); }, generousMs))
        << "ado-relay-auto did not send its two due rows";
    EXPECT_TRUE(automatic.running());
    EXPECT_TRUE(manual.running());
    std::multiset<std::string> accounts;
    for (const testkit::StubSmsService::Request& request : stub.requests()) {
        const QString target = QString::fromStdString(request.target);
        accounts.insert(target.section(u'?', 1).section(u'&', 0, 0).toStdString());
    }
    EXPECT_EQ(accounts, (std::multiset<std::string>{"id=auto-1", "id=auto-2"}));
    EXPECT_EQ(manual.taken(), 0);
}

} // namespace
