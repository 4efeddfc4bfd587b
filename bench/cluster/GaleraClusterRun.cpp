// multi-relay with shared_queue=1 on a three-node MariaDB Galera cluster, all
// on 127.0.0.1: each gateway a real multi-relay in a folder of its own,
// talking to a node of its own through the MariaDB ODBC driver, sending to
// the stub SMS service. First the scale-out figures (one batch of due rows
// drained by 1, 2 and 3 gateways), then a run under faults: a writer adds
// rows while one node is killed (SIGKILL) and started again and one gateway
// is killed; the survivors drain the queue. Every process is started here
// and ended by its PID; the whole run is bounded in time.
//
//   galera_cluster_run --program <multi-relay> [--batch N] [--seconds S] [--gateways G]
//
// G (3 to 9, default 3): the scale-out goes up to G gateways, gateway i on
// node i modulo 3; the run under faults uses the first three.
#include "testkit/ChildProcess.h"
#include "testkit/DdlStatements.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/StubSmsService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int nodeCount = 3;
constexpr int startMs = 180000; // a node that has not joined by then fails the run
const QString answer = u"0,1"_s;

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        throw std::runtime_error((program + u": "_s + arguments.join(u' ') + u"\n"_s +
                                  QString::fromUtf8(process.readAllStandardError()))
                                     .toStdString());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// One node: its folder (owned by the mysql account, which the rsync state
// transfer needs), its ports, and its server process.
class Node {
public:
    Node(int index, const QString& folder, QString clusterAddress)
        : index_(index)
        , folder_(folder)
        , cluster_(std::move(clusterAddress)) {
        for (const QString& sub : {u"data"_s, u"tmp"_s})
            QDir().mkpath(path(sub));
    }

    void setPorts(int sqlPort, int groupPort, int istPort, int sstPort) {
        sqlPort_ = sqlPort;
        groupPort_ = groupPort;
        istPort_ = istPort;
        sstPort_ = sstPort;
    }
    int groupPort() const { return groupPort_; }
    int sqlPort() const { return sqlPort_; }
    QString path(const QString& name) const { return QDir(folder_).filePath(name); }
    QString socket() const { return path(u"mysqld.sock"_s); }
    pid_t pid() const { return server_.pid(); }

    void start(bool newCluster) {
        QStringList arguments{
            u"--no-defaults"_s, u"--user=mysql"_s, u"--datadir="_s + path(u"data"_s),
            u"--tmpdir="_s + path(u"tmp"_s), u"--socket="_s + socket(),
            u"--port=%1"_s.arg(sqlPort_), u"--bind-address=127.0.0.1"_s, u"--skip-name-resolve"_s,
            u"--character-set-server=utf8mb4"_s, u"--collation-server=utf8mb4_general_ci"_s,
            u"--pid-file="_s + path(u"mysqld.pid"_s), u"--log-error="_s + path(u"error.log"_s),
            u"--max-connections=300"_s,
            // For the claims' counts (claimCounts below).
            u"--performance-schema=ON"_s, u"--wsrep-on=ON"_s,
            u"--wsrep-provider=/usr/lib/galera/libgalera_smm.so"_s, u"--wsrep-cluster-name=relay"_s,
            u"--wsrep-cluster-address="_s + cluster_, u"--wsrep-node-name=node%1"_s.arg(index_),
            u"--wsrep-node-address=127.0.0.1:%1"_s.arg(groupPort_),
            u"--wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:%1;"
            "ist.recv_addr=127.0.0.1:%2"_s.arg(groupPort_)
                .arg(istPort_),
            u"--wsrep-sst-receive-address=127.0.0.1:%1"_s.arg(sstPort_),
            u"--wsrep-sst-method=rsync"_s, u"--binlog-format=ROW"_s,
            u"--default-storage-engine=InnoDB"_s, u"--innodb-autoinc-lock-mode=2"_s};
        if (newCluster)
            arguments << u"--wsrep-new-cluster"_s;
        server_.start(u"/usr/sbin/mariadbd"_s, arguments, testkit::environmentWith({}), folder_,
                      path(u"stdout.log"_s));
    }

    // Waits until the node is part of the cluster and synced.
    void waitSynced() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < startMs) {
            if (!server_.running())
                break;
            QProcess client;
            client.start(u"mariadb"_s,
                         {u"--no-defaults"_s, u"--socket="_s + socket(), u"--user=root"_s,
                          u"--batch"_s, u"--skip-column-names"_s, u"-e"_s,
                          u"SHOW STATUS LIKE 'wsrep_local_state_comment'"_s});
            client.waitForFinished(10000);
            if (QString::fromUtf8(client.readAllStandardOutput()).contains(u"Synced"_s))
                return;
            QThread::msleep(250);
        }
        QFile log(path(u"error.log"_s));
        log.open(QIODevice::ReadOnly);
        throw std::runtime_error(u"node %1 did not join:\n%2"_s.arg(index_)
                                     .arg(QString::fromUtf8(log.readAll().right(3000)))
                                     .toStdString());
    }

    void stop() { server_.stop(60000); }
    void kill() { server_.kill(); }

    QString sql(const QString& statements) const {
        return run(u"mariadb"_s,
                   {u"--no-defaults"_s, u"--socket="_s + socket(), u"--user=root"_s, u"--batch"_s,
                    u"--skip-column-names"_s},
                   statements.toUtf8());
    }

private:
    int index_;
    QString folder_;
    QString cluster_;
    int sqlPort_ = 0, groupPort_ = 0, istPort_ = 0, sstPort_ = 0;
    testkit::ChildProcess server_;
};

// One gateway: a copy of multi-relay in its folder, on one node.
class Gateway {
public:
    Gateway(const QString& program, const QString& folder, const Node& node, int stubPort)
        : folder_(folder) {
        QDir().mkpath(folder);
        path_ = QDir(folder).filePath(u"multi-relay"_s);
        QFile::remove(path_);
        QFile config(QDir(folder).filePath(u"config.ini"_s));
        const QByteArray text =
            u"[config]\ndbtype=mysql\nConnecationstring=Provider=MSDASQL.1;Extended "
            "Properties=\"Driver={MariaDB Unicode};Server=127.0.0.1;Port=%1;Database=queue;"
            "UID=gateway;PWD=gateway-test\"\nsend_speed=1\nSMSGateway=http://127.0.0.1:%2/gw/\n"
            "shared_queue=1\n"_s.arg(node.sqlPort())
                .arg(stubPort)
                .toUtf8();
        if (!QFile::copy(program, path_) || !config.open(QIODevice::WriteOnly) ||
            config.write(text) != text.size())
            throw std::runtime_error("cannot set up the gateway folder " + folder.toStdString());
    }

    void start() {
        process_.start(path_, {},
                       testkit::environmentWith(
                           {}, {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s}),
                       folder_, QDir(folder_).filePath(u"output.log"_s));
    }
    void stop() { process_.stop(30000); }
    void kill() { process_.kill(); }
    pid_t pid() const { return process_.pid(); }
    // Cycles that failed over all its runs: a claim lost to another node's
    // commit (a certification conflict), or its node down.
    int failedCycles() const {
        QFile output(QDir(folder_).filePath(u"output.log"_s));
        if (!output.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(output.readAll().count("请检查数据库设置和连接网络!"));
    }

private:
    QString folder_;
    QString path_;
    testkit::ChildProcess process_;
};

// The rows first..last, due, in one statement.
QString dueRows(int first, int last) {
    QStringList values;
    for (int id = first; id <= last; ++id)
        values << u"(%1,'acct','secret','13800000000','m%1','2020-01-01 10:00:00',0,'')"_s.arg(id);
    return u"INSERT INTO queue.sendlist (id,userid,pwd,mobno,msg,intime,vtag,sendvtag) VALUES "_s +
           values.join(u',');
}

int count(const Node& node, const QString& condition) {
    return node.sql(u"SELECT count(*) FROM queue.sendlist WHERE "_s + condition).toInt();
}

// Waits until no row of the range is left unanswered; the seconds it took,
// or a negative number when the bound passed.
double drain(const Node& node, const QString& range, int boundMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < boundMs) {
        if (count(node, range + u" AND sendvtag<>'0,1'"_s) == 0)
            return waited.elapsed() / 1000.0;
        QThread::msleep(50);
    }
    return -1;
}

// Over all nodes: the row lock waits of InnoDB (a claim waiting for another
// one's commit on the same node) and the certification conflicts (a claim
// that lost against a commit of another node).
std::array<long, 2> contention(const std::vector<std::unique_ptr<Node>>& nodes) {
    std::array<long, 2> sums{0, 0};
    for (const auto& node : nodes) {
        const QString status =
            node->sql(u"SHOW GLOBAL STATUS WHERE Variable_name IN ('Innodb_row_lock_waits', "
                      "'wsrep_local_cert_failures', 'wsrep_local_bf_aborts')"_s);
        for (const QString& line : status.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList pair = line.split(u'\t');
            sums[pair.value(0) == u"Innodb_row_lock_waits" ? 0 : 1] += pair.value(1).toLong();
        }
    }
    return sums;
}

// The claims that the gateways' sessions ran on all nodes, from the
// statement digests of the performance schema: how many, how many changed
// their row (won it), and how many ended in an error (a lost lock conflict
// that the server reported; the gateways pass over it as over a row taken).
struct Claims {
    long run = 0;
    long won = 0;
    long failed = 0;

    Claims operator-(const Claims& earlier) const {
        return {run - earlier.run, won - earlier.won, failed - earlier.failed};
    }
};

Claims claimCounts(const std::vector<std::unique_ptr<Node>>& nodes) {
    Claims sums;
    for (const auto& node : nodes) {
        const QStringList row =
            node->sql(u"SELECT COALESCE(SUM(COUNT_STAR), 0), COALESCE(SUM(SUM_ROWS_AFFECTED), 0), "
                      "COALESCE(SUM(SUM_ERRORS), 0) FROM "
                      "performance_schema.events_statements_summary_by_digest WHERE "
                      "DIGEST_TEXT LIKE 'UPDATE `sendlist` SET `vtag` = ? WHERE % AND "
                      "`vtag` != ?%'"_s)
                .split(u'\t');
        sums.run += row.value(0).toLong();
        sums.won += row.value(1).toLong();
        sums.failed += row.value(2).toLong();
    }
    return sums;
}

// The gateways' failed cycles so far, one count each.
std::vector<int> failedCycles(const std::vector<std::unique_ptr<Gateway>>& gateways) {
    std::vector<int> counts;
    for (const auto& gateway : gateways)
        counts.push_back(gateway->failedCycles());
    return counts;
}

QString failedCyclesText(const std::vector<int>& before, const std::vector<int>& after,
                         std::size_t gateways) {
    QStringList counts;
    for (std::size_t i = 0; i < gateways; ++i)
        counts << QString::number(after[i] - before[i]);
    return counts.join(u", "_s);
}

struct Options {
    QString program;
    int batch = 3000;
    int faultSeconds = 60;
    int scaleOutGateways = nodeCount;
};

Options parse(const QStringList& arguments) {
    Options options;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--program")
            options.program = arguments[i + 1];
        else if (arguments[i] == u"--batch")
            options.batch = arguments[i + 1].toInt();
        else if (arguments[i] == u"--seconds")
            options.faultSeconds = arguments[i + 1].toInt();
        else if (arguments[i] == u"--gateways")
            options.scaleOutGateways = arguments[i + 1].toInt();
    }
    if (options.program.isEmpty() || options.batch <= 0 || options.faultSeconds < 20 ||
        options.scaleOutGateways < nodeCount || options.scaleOutGateways > 9)
        throw std::runtime_error("usage: galera_cluster_run --program <multi-relay> [--batch N] "
                                 "[--seconds S>=20] [--gateways 3..9]");
    return options;
}

int runCluster(const Options& options) {
    if (geteuid() != 0)
        throw std::runtime_error("the nodes run as the mysql account: run as root");
    QTemporaryDir work(QDir::tempPath() + u"/galera-run-XXXXXX"_s);
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                           QFile::ExeGroup);
    say(u"work folder: "_s + work.path());

    // Ports: SQL, group communication, incremental and full state transfer.
    QStringList groupAddresses;
    std::vector<std::array<int, 4>> ports;
    for (int i = 0; i < nodeCount; ++i) {
        ports.push_back({testkit::freeLoopbackPort(), testkit::freeLoopbackPort(),
                         testkit::freeLoopbackPort(), testkit::freeLoopbackPort()});
        groupAddresses << u"127.0.0.1:%1"_s.arg(ports.back()[1]);
    }
    const QString cluster = u"gcomm://"_s + groupAddresses.join(u',');
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < nodeCount; ++i) {
        nodes.push_back(
            std::make_unique<Node>(i + 1, work.filePath(u"node%1"_s.arg(i + 1)), cluster));
        nodes.back()->setPorts(ports[i][0], ports[i][1], ports[i][2], ports[i][3]);
    }
    Node& first = *nodes[0];

    // The first node's data, with the queue, then copied to the joiners, so
    // that they join without a state transfer.
    run(u"/usr/bin/mariadb-install-db"_s,
        {u"--no-defaults"_s, u"--user=mysql"_s, u"--datadir="_s + first.path(u"data"_s),
         u"--skip-test-db"_s, u"--skip-name-resolve"_s});
    run(u"/bin/chown"_s, {u"-R"_s, u"mysql:mysql"_s, work.path()});
    first.start(true);
    first.waitSynced();
    QString setup = u"CREATE DATABASE queue CHARACTER SET utf8mb4;"_s;
    for (const QString& host : {u"localhost"_s, u"127.0.0.1"_s})
        setup += u"CREATE USER 'gateway'@'%1' IDENTIFIED BY 'gateway-test';"
                 "GRANT ALL ON queue.* TO 'gateway'@'%1';"_s.arg(host);
    setup += u"USE queue;"_s;
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        setup += statement + u';';
    first.sql(setup);
    first.stop();
    for (int i = 1; i < nodeCount; ++i) {
        run(u"/bin/cp"_s, {u"-a"_s, first.path(u"data"_s) + u"/."_s, nodes[i]->path(u"data"_s)});
        QFile::remove(nodes[i]->path(u"data/gvwstate.dat"_s));
        run(u"/bin/sed"_s, {u"-i"_s, u"s/^safe_to_bootstrap: 1/safe_to_bootstrap: 0/"_s,
                            nodes[i]->path(u"data/grastate.dat"_s)});
    }
    run(u"/bin/chown"_s, {u"-R"_s, u"mysql:mysql"_s, work.path()});
    QElapsedTimer formed;
    formed.start();
    first.start(true);
    first.waitSynced();
    for (int i = 1; i < nodeCount; ++i)
        nodes[i]->start(false);
    for (int i = 1; i < nodeCount; ++i)
        nodes[i]->waitSynced();
    say(u"cluster of %1 nodes formed in %2 s (node PIDs %3 %4 %5)"_s.arg(nodeCount)
            .arg(formed.elapsed() / 1000.0, 0, 'f', 1)
            .arg(nodes[0]->pid())
            .arg(nodes[1]->pid())
            .arg(nodes[2]->pid()));

    testkit::StubSmsService stub;
    stub.respondWith(200, answer.toStdString());
    std::vector<std::unique_ptr<Gateway>> gateways;
    // Gateway i on node i modulo 3: the first three each on a node of its own.
    for (int i = 0; i < options.scaleOutGateways; ++i)
        gateways.push_back(std::make_unique<Gateway>(options.program,
                                                     work.filePath(u"gateway%1"_s.arg(i + 1)),
                                                     *nodes[i % nodeCount], stub.port()));

    // Scale-out: one batch drained by 1, 2, 3 (and more) gateways.
    int nextId = 1;
    std::map<int, double> rates;
    for (int k = 1; k <= options.scaleOutGateways; ++k) {
        for (int i = 0; i < k; ++i)
            gateways[i]->start();
        QThread::msleep(3000); // the programs up and cycling on an empty queue
        const std::array<long, 2> before = contention(nodes);
        const Claims claimsBefore = claimCounts(nodes);
        const std::vector<int> failedBefore = failedCycles(gateways);
        const int from = nextId;
        nextId += options.batch;
        first.sql(dueRows(from, nextId - 1));
        const double seconds =
            drain(first, u"id BETWEEN %1 AND %2"_s.arg(from).arg(nextId - 1), 600000);
        for (int i = 0; i < k; ++i)
            gateways[i]->stop();
        if (seconds < 0)
            throw std::runtime_error("a scale-out batch did not drain in 10 minutes");
        rates[k] = options.batch / seconds;
        const std::array<long, 2> after = contention(nodes);
        const Claims claims = claimCounts(nodes) - claimsBefore;
        const long lost = claims.run - claims.won;
        say(u"%1 gateway(s): %2 rows in %3 s, %4 msgs/s; row lock waits %5, certification "
            "conflicts %6; claims %7, lost races %8 (%9 %; %10 of them conflicts the server "
            "reported); failed cycles by gateway: %11"_s.arg(k)
                .arg(options.batch)
                .arg(seconds, 0, 'f', 2)
                .arg(rates[k], 0, 'f', 0)
                .arg(after[0] - before[0])
                .arg(after[1] - before[1])
                .arg(claims.run)
                .arg(lost)
                .arg(claims.run ? 100.0 * double(lost) / double(claims.run) : 0.0, 0, 'f', 1)
                .arg(claims.failed)
                .arg(failedCyclesText(failedBefore, failedCycles(gateways), std::size_t(k))));
    }

    // Under faults: a writer adds rows through the first node while the
    // second node is killed and started again and the third gateway is killed.
    const int faultFrom = nextId;
    for (int i = 0; i < nodeCount; ++i)
        gateways[i]->start();
    QThread::msleep(3000);
    const int writeMs = options.faultSeconds * 1000;
    const int nodeKillAt = writeMs / 6, nodeStartAt = writeMs / 3, gatewayKillAt = writeMs / 2;
    bool nodeKilled = false, nodeStarted = false, gatewayKilled = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < writeMs) {
        first.sql(dueRows(nextId, nextId + 9));
        nextId += 10;
        if (!nodeKilled && clock.elapsed() >= nodeKillAt) {
            say(u"%1 s: node 2 killed (SIGKILL, PID %2)"_s.arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                    .arg(nodes[1]->pid()));
            nodes[1]->kill();
            nodeKilled = true;
        }
        if (!nodeStarted && clock.elapsed() >= nodeStartAt) {
            nodes[1]->start(false);
            say(u"%1 s: node 2 started again (PID %2)"_s.arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                    .arg(nodes[1]->pid()));
            nodeStarted = true;
        }
        if (!gatewayKilled && clock.elapsed() >= gatewayKillAt) {
            say(u"%1 s: gateway 3 killed (SIGKILL, PID %2)"_s
                    .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                    .arg(gateways[2]->pid()));
            gateways[2]->kill();
            gatewayKilled = true;
        }
        QThread::msleep(50);
    }
    say(u"%1 s: writer stopped after %2 rows"_s.arg(clock.elapsed() / 1000.0, 0, 'f', 1)
            .arg(nextId - faultFrom));
    nodes[1]->waitSynced();
    say(u"%1 s: node 2 synced again"_s.arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    // Drained: nothing left due (rows marked and never answered stay so).
    QElapsedTimer drained;
    drained.start();
    while (count(first, u"vtag<>1"_s) > 0 && drained.elapsed() < 300000)
        QThread::msleep(100);
    QThread::msleep(2000); // the last answers after their marks
    for (int i = 0; i < 2; ++i)
        gateways[i]->stop();

    // Accounting over every row of the run, from the stub's requests.
    static const QRegularExpression content(u"content=m(\\d+)&"_s);
    std::map<int, int> requests;
    for (const auto& request : stub.requests())
        ++requests[content.match(QString::fromStdString(request.target)).captured(1).toInt()];
    int twice = 0;
    for (const auto& [id, n] : requests)
        twice += n > 1 ? 1 : 0;
    const int rows = count(first, u"1=1"_s);
    const int markedUnanswered = count(first, u"vtag=1 AND sendvtag<>'0,1'"_s);
    int markedUnansweredSent = 0;
    for (const QString& id :
         first.sql(u"SELECT id FROM queue.sendlist WHERE vtag=1 AND sendvtag<>'0,1'"_s)
             .split(u'\n', Qt::SkipEmptyParts))
        markedUnansweredSent += requests.count(id.toInt()) ? 1 : 0;
    const int leftDue = count(first, u"vtag<>1"_s);
    const int faultRows = count(first, u"id>=%1"_s.arg(faultFrom));
    for (auto& node : nodes)
        node->stop();

    say(u"rows: %1 (%2 in the scale-out batches, %3 written under faults)"_s.arg(rows)
            .arg(faultFrom - 1)
            .arg(faultRows));
    say(u"sent: %1"_s.arg(requests.size()));
    say(u"sent twice: %1 (must be 0)"_s.arg(twice));
    say(u"marked but not answered: %1 (%2 of them sent, %3 not)"_s.arg(markedUnanswered)
            .arg(markedUnansweredSent)
            .arg(markedUnanswered - markedUnansweredSent));
    say(u"left due at the end: %1 (must be 0)"_s.arg(leftDue));
    say(u"failed cycles by gateway (scale-out and faults): "_s +
        failedCyclesText(std::vector<int>(gateways.size(), 0), failedCycles(gateways),
                         gateways.size()));
    QStringList scaleOut;
    for (const auto& [k, rate] : rates)
        scaleOut << u"%1 gateway(s) %2 (x%3)"_s.arg(k)
                        .arg(rate, 0, 'f', 0)
                        .arg(rate / rates[1], 0, 'f', 2);
    say(u"msgs/s: "_s + scaleOut.join(u", "_s));
    return twice == 0 && leftDue == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        return runCluster(parse(application.arguments()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "galera_cluster_run: %s\n", error.what());
        return 2;
    }
}
