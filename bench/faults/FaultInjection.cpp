// Fault-injection run of one gateway edition, as its real program: the built
// executable in a folder of its own with its settings file, on the offscreen
// platform, against a MariaDB server of the run's own on 127.0.0.1 in strict
// SQL mode, whose table's sendvtag column is short, and a stub SMS service
// on 127.0.0.1 that misbehaves at random, while a writer keeps inserting
// rows. At random moments, and now and then during a request, the server is
// killed (SIGKILL) and started again, frozen (SIGSTOP) and thawed, or its
// table locked and freed; at least once the service goes down for 30 s, and
// now and then it says "not now" (503, 429) a few times in a row, which
// holds the gateway's queue. Then the faults stop and the gateway drains the
// queue; then due rows that no gateway may send (a NULL text column, an
// intime that is no date) are put in front of it. At the end every row is
// accounted for against the edition's guarantee, the program's silences and
// requests against its time-outs, and the figures are printed; the exit
// status is 1 when a guarantee was broken, 2 when the run itself could not
// be made. ado-relay, which polls only once the operator asks, runs on a
// desktop of the run's own (Xvfb) instead, where the run presses its button.
//
//   fault_injection_bench --edition multi-relay|mysql-relay|ado-relay|ado-relay-auto
//       --program PATH --work FOLDER [--minutes M] [--seed N]
//
// scripts/fault-injection.sh builds the programs and runs every edition.
#include "bench/faults/Accounting.h"
#include "bench/faults/DatabaseFaults.h"
#include "bench/faults/FaultyService.h"
#include "bench/faults/KillableMariaDb.h"
#include "bench/faults/ProgramOutput.h"
#include "bench/faults/Promises.h"
#include "bench/faults/QueueWriter.h"
#include "bench/faults/RunLog.h"
#include "bench/faults/ServiceOutages.h"
#include "testkit/ChildProcess.h"
#include "testkit/DdlStatements.h"
#include "testkit/Desktop.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/NotifyListener.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTextStream>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString gatewayPassword = u"gw-Secret1"_s;
const QString odbcDriver = u"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"_s;
const QString dateTimeFormat = u"yyyy-MM-dd HH:mm:ss"_s;

struct Options {
    Edition edition = Edition::MultiRelay;
    QString program;
    QString work;
    double minutes = 3;
    unsigned seed = 0;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "fault_injection_bench: %s\nusage: fault_injection_bench --edition "
                 "multi-relay|mysql-relay|ado-relay|ado-relay-auto --program PATH --work FOLDER "
                 "[--minutes M] [--seed N]\n",
                 problem);
    std::exit(2);
}

Options parse(const QStringList& arguments) {
    Options options;
    options.seed = unsigned(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff);
    bool editionGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (i + 1 >= arguments.size())
            usage("an option lacks its value");
        const QString value = arguments[++i];
        if (name == u"--edition") {
            editionGiven = true;
            if (value == u"multi-relay")
                options.edition = Edition::MultiRelay;
            else if (value == u"mysql-relay")
                options.edition = Edition::MySqlRelay;
            else if (value == u"ado-relay")
                options.edition = Edition::AdoRelay;
            else if (value == u"ado-relay-auto")
                options.edition = Edition::AdoRelayAuto;
            else
                usage("unknown edition");
        } else if (name == u"--program") {
            options.program = value;
        } else if (name == u"--work") {
            options.work = value;
        } else if (name == u"--minutes") {
            options.minutes = value.toDouble();
        } else if (name == u"--seed") {
            options.seed = value.toUInt();
        } else {
            usage("unknown option");
        }
    }
    if (!editionGiven || options.program.isEmpty() || options.work.isEmpty() ||
        options.minutes <= 0)
        usage("--edition, --program and --work are needed, --minutes above 0");
    return options;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void run(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw std::runtime_error((statement + u": "_s + query.lastError().text()).toStdString());
}

// The ODBC part of the connection to the run's server, as an operator writes it.
QString odbcConnection(int port) {
    return u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"Driver={MariaDB "
           "Unicode};Server=127.0.0.1;Port=%1;Database=queue;UID=gateway;PWD=%2\""_s.arg(port)
               .arg(gatewayPassword);
}

// The gateway's folder: a copy of the program and its settings file.
QString prepareGateway(const Options& options, const QString& folder, int databasePort,
                       int servicePort) {
    QDir().mkpath(folder);
    const QString program = folder + u'/' + QFileInfo(options.program).fileName();
    QFile::remove(program);
    if (!QFile::copy(options.program, program))
        throw std::runtime_error("cannot copy " + options.program.toStdString());
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    switch (options.edition) {
    case Edition::MultiRelay:
        writeFile(folder + u"/config.ini"_s,
                  (u"[config]\r\ndbtype=mysql\r\nConnecationstring=%1\r\nsend_speed=20\r\n"
                   "SMSGateway=http://127.0.0.1:%2/sys_port/gateway/\r\n"_s)
                      .arg(odbcConnection(databasePort))
                      .arg(servicePort)
                      .toUtf8());
        break;
    case Edition::MySqlRelay:
        writeFile(folder + u"/db.ini"_s,
                  (u"[MySQL]\r\nHostName=127.0.0.1:%1\r\nDatabase=queue\r\nUser_Name=gateway\r\n"
                   "Password=%2\r\n"_s)
                      .arg(databasePort)
                      .arg(gatewayPassword)
                      .toUtf8());
        break;
    case Edition::AdoRelay:
    case Edition::AdoRelayAuto: {
        // A Data Link file as the system writes it: UTF-16LE with a byte-order mark.
        const QString text = u"[oledb]\r\n; Everything after this line is an OLE DB "
                             "initstring\r\n%1\r\n"_s.arg(odbcConnection(databasePort));
        QByteArray bytes("\xff\xfe", 2);
        for (const QChar c : text) {
            bytes.append(char(c.unicode() & 0xff));
            bytes.append(char(c.unicode() >> 8));
        }
        writeFile(folder + u"/conn.udl"_s, bytes);
        break;
    }
    }
    return program;
}

// RssAnon and RssFile of /proc/<pid>/status; nullopt once the process is gone.
std::optional<std::pair<long, long>> residentKiloBytes(pid_t pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    long anon = -1, file = -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const auto kiloBytes = [&line] {
            return line.mid(8).trimmed().split(' ').value(0).toLong();
        };
        if (line.startsWith("RssAnon:"))
            anon = kiloBytes();
        else if (line.startsWith("RssFile:"))
            file = kiloBytes();
    }
    if (anon <= 0 || file < 0)
        return std::nullopt;
    return std::pair{anon, file};
}

QString describeExit(int status) {
    if (WIFEXITED(status))
        return u"exited with status %1"_s.arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return u"ended by signal %1"_s.arg(WTERMSIG(status));
    return u"ended"_s;
}

Text textOf(const QVariant& value) {
    return value.isNull() ? Text() : Text(value.toString());
}

std::vector<FinalRow> readTable(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(u"SELECT id, userid, pwd, mobno, msg, DATE_FORMAT(intime, '%Y-%m-%d "
                    "%H:%i:%s') AS intime_text, vtag, sendvtag, userid <> '' AS userid_not_empty "
                    "FROM sendlist ORDER BY id"_s))
        throw std::runtime_error("cannot read the table: " +
                                 query.lastError().text().toStdString());
    std::vector<FinalRow> rows;
    while (query.next()) {
        FinalRow row;
        row.id = query.value(u"id"_s).toInt();
        row.userid = textOf(query.value(u"userid"_s));
        row.pwd = textOf(query.value(u"pwd"_s));
        row.mobno = textOf(query.value(u"mobno"_s));
        row.msg = textOf(query.value(u"msg"_s));
        row.intime = textOf(query.value(u"intime_text"_s));
        row.sendvtag = textOf(query.value(u"sendvtag"_s));
        if (const QVariant vtag = query.value(u"vtag"_s); !vtag.isNull())
            row.vtag = vtag.toInt();
        if (const QVariant notEmpty = query.value(u"userid_not_empty"_s); !notEmpty.isNull())
            row.useridNotEmpty = notEmpty.toInt() != 0;
        rows.push_back(row);
    }
    return rows;
}

// Rows the gateway could still take: due by the soon-to-come clock, no NULL
// text column, an intime that is a date, and (multi-relay) a userid that is
// not empty.
int dueLeft(QSqlDatabase& db, Edition edition) {
    QSqlQuery query(db);
    query.prepare(u"SELECT COUNT(*) FROM sendlist WHERE vtag<>1 AND intime<=:soon AND userid IS "
                  "NOT NULL AND pwd IS NOT NULL AND mobno IS NOT NULL AND msg IS NOT NULL AND "
                  "DATE_FORMAT(intime, '%Y-%m-%d %H:%i:%s') NOT IN (:zero, :invalid)"_s +
                  (marksBeforeRequest(edition) ? u" AND userid<>''"_s : QString()));
    query.bindValue(u":soon"_s, QDateTime::currentDateTime().addSecs(30).toString(dateTimeFormat));
    query.bindValue(u":zero"_s, zeroDateTime);
    query.bindValue(u":invalid"_s, invalidDateTime);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

QString escaped(QString text) {
    return text.replace(u'\\', u"\\\\"_s)
        .replace(u'\t', u"\\t"_s)
        .replace(u'\n', u"\\n"_s)
        .replace(u'\r', u"\\r"_s);
}

void writeRecords(const QString& folder, const RunRecord& run, const Accounting& result) {
    QStringList requests{u"number\tat\tdone\tfault\tdatabase_fault\tanswer_complete\t"
                         "client_gave_up\trequest_line"_s};
    for (const FaultyService::Request& r : run.requests)
        requests << u"%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8"_s.arg(r.number)
                        .arg(r.at, 0, 'f', 3)
                        .arg(r.done, 0, 'f', 3)
                        .arg(FaultyService::faultName(r.fault))
                        .arg(r.databaseFault.isEmpty() ? u"-"_s : r.databaseFault)
                        .arg(r.answerComplete)
                        .arg(r.clientGaveUp)
                        .arg(QString::fromLatin1(r.requestLine));
    QStringList events{u"at\tevent\tdetail"_s};
    for (const RunLog::Event& e : run.events)
        events << u"%1\t%2\t%3"_s.arg(e.at, 0, 'f', 3).arg(e.kind, e.detail);
    QStringList rss{u"at\trss_anon_kb\trss_file_kb"_s};
    for (const RssSample& s : run.rss)
        rss << u"%1\t%2\t%3"_s.arg(s.at, 0, 'f', 1).arg(s.anonKiloBytes).arg(s.fileKiloBytes);
    QStringList rows{u"id\tuserid\tpwd\tmobno\tmsg\tintime\tvtag\tsendvtag"_s};
    for (const FinalRow& r : run.table) {
        const auto cell = [](const Text& t) { return t ? escaped(*t) : u"NULL"_s; };
        rows << u"%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8"_s.arg(r.id).arg(
            cell(r.userid), cell(r.pwd), cell(r.mobno), cell(r.msg), cell(r.intime),
            r.vtag ? QString::number(*r.vtag) : u"NULL"_s, cell(r.sendvtag));
    }
    writeFile(folder + u"/requests.tsv"_s, requests.join(u'\n').toUtf8() + '\n');
    writeFile(folder + u"/events.tsv"_s, events.join(u'\n').toUtf8() + '\n');
    writeFile(folder + u"/rss.tsv"_s, rss.join(u'\n').toUtf8() + '\n');
    writeFile(folder + u"/table.tsv"_s, rows.join(u'\n').toUtf8() + '\n');
    writeFile(folder + u"/figures.txt"_s,
              (result.lines + QStringList{QString()} + result.violations).join(u'\n').toUtf8() +
                  '\n');
}

// ado-relay polls only once the operator presses its button "开启自动": the
// run clicks the middle of it (144, 604 in the window, 73 by 25) once the
// window shows, and waits for the line that says monitoring started. A click
// that the line does not follow is made again; a second press would stop
// monitoring, so none comes after the line.
void pressStart(const testkit::Desktop& desktop, testkit::ChildProcess& gateway,
                const QString& outputPath) {
    const QPoint button(144 + 73 / 2, 604 + 25 / 2);
    const auto started = [&outputPath] {
        QFile output(outputPath);
        return output.open(QIODevice::ReadOnly) &&
               QString::fromUtf8(output.readAll()).contains(u"启动监控成功"_s);
    };
    const double until = runSeconds() + 60;
    while (runSeconds() < until && gateway.running()) {
        for (const testkit::Desktop::Window& window : desktop.windowsOf(gateway.pid())) {
            if (!window.mapped || !window.name.startsWith(u"短信网关"_s))
                continue;
            desktop.click(window.id, button);
            for (int i = 0; i < 50; ++i) {
                if (started())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw std::runtime_error("ado-relay did not start monitoring on a click on its button");
}

class Run {
public:
    explicit Run(const Options& options)
        : options_(options)
        , folder_(QDir(options.work).absoluteFilePath(editionName(options.edition))) {}

    int exec();

private:
    // Seconds between two of the gateway's cycles, roughly.
    double cyclePeriod() const { return options_.edition == Edition::MultiRelay ? 0.05 : 3.0; }
    void sample();
    // Takes in the gateway's watchdog notifications as they come, on a thread
    // of its own until the thread is stopped: the socket holds only a few,
    // and a gateway whose notification finds it full waits for room.
    void startHearing();

    Options options_;
    QString folder_;
    RunLog log_;
    std::unique_ptr<KillableMariaDb> database_;
    std::unique_ptr<testkit::Desktop> desktop_; // ado-relay's
    testkit::ChildProcess gateway_;
    // The gateway notifies WATCHDOG=1 after every cycle, also those whose
    // lines standard output folds as repeats.
    testkit::NotifyListener watchdog_;
    std::vector<double> watchdogNotes_; // the hearing thread's until it has ended
    std::jthread hearing_;
    RunRecord record_;
};

void Run::startHearing() {
    hearing_ = std::jthread([this](const std::stop_token& stop) {
        qsizetype heard = 0;
        while (!stop.stop_requested()) {
            const QStringList received = watchdog_.received();
            for (; heard < received.size(); ++heard)
                if (received[heard] == u"WATCHDOG=1"_s)
                    watchdogNotes_.push_back(runSeconds());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void Run::sample() {
    if (gateway_.running()) {
        if (const auto resident = residentKiloBytes(gateway_.pid()))
            record_.rss.push_back({runSeconds(), resident->first, resident->second});
    }
}

int Run::exec() {
    QDir(folder_).removeRecursively();
    QDir().mkpath(folder_);
    record_.edition = options_.edition;
    record_.serviceHost = QStringLiteral(SMS_SERVICE_HOST);

    const int databasePort = testkit::freeLoopbackPort();
    database_ = std::make_unique<KillableMariaDb>(folder_ + u"/mariadb"_s, databasePort, log_);
    {
        QSqlDatabase root = openRootConnection(u"setup"_s, database_->socketPath(), QString());
        if (!root.isOpen())
            throw std::runtime_error("cannot reach the run's server as root");
        run(root, u"CREATE DATABASE queue CHARACTER SET utf8mb4"_s);
        run(root, u"CREATE USER 'gateway'@'127.0.0.1' IDENTIFIED BY '%1'"_s.arg(gatewayPassword));
        run(root, u"GRANT ALL ON queue.* TO 'gateway'@'127.0.0.1'"_s);
        run(root, u"USE queue"_s);
        // The plain layout: the writer adds rows whose vtag is NULL, which
        // the partitioned one refuses.
        for (const QString& statement :
             testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb-plain.sql")))
            run(root, statement);
        // An answer column that many answers do not fit; the server's strict
        // mode refuses a longer value instead of cutting it.
        run(root,
            u"ALTER TABLE sendlist MODIFY sendvtag VARCHAR(%1)"_s.arg(promise::sendvtagCharacters));
        root.close();
    }
    QSqlDatabase::removeDatabase(u"setup"_s);

    const bool multi = options_.edition == Edition::MultiRelay;
    // On its turn, a database fault comes with the first request.
    DatabaseFaults databaseFaults(*database_, log_, options_.seed ^ 0x3c3c3c3cu);
    FaultyService service(log_, options_.seed ^ 0x5a5a5a5au, !multi, [&databaseFaults](int number) {
        return databaseFaults.duringRequest(number);
    });
    const QString gatewayFolder = folder_ + u'/' + editionName(options_.edition);
    const QString program = prepareGateway(options_, gatewayFolder, databasePort, service.port());
    QDir().mkpath(folder_ + u"/odbc"_s);
    writeFile(folder_ + u"/odbc/odbcinst.ini"_s,
              (u"[MariaDB Unicode]\nDriver=%1\nThreading=0\n"_s.arg(odbcDriver)).toUtf8());
    writeFile(folder_ + u"/odbc/odbc.ini"_s, {});
    QStringList environment = {u"QT_QPA_PLATFORM=offscreen"_s,
                               u"LANG=C.UTF-8"_s,
                               u"LC_ALL=C.UTF-8"_s,
                               u"ODBCSYSINI="_s + folder_ + u"/odbc"_s,
                               u"ODBCINI="_s + folder_ + u"/odbc/odbc.ini"_s,
                               watchdog_.environmentLine()};
    const QStringList proxies = {u"http_proxy"_s,  u"HTTP_PROXY"_s, u"https_proxy"_s,
                                 u"HTTPS_PROXY"_s, u"all_proxy"_s,  u"ALL_PROXY"_s,
                                 u"no_proxy"_s,    u"NO_PROXY"_s,   u"MYSQL_UNIX_PORT"_s};
    // The monitor editions reach their fixed service host through a proxy: the stub.
    if (options_.edition != Edition::MultiRelay)
        environment << u"http_proxy=http://127.0.0.1:%1"_s.arg(service.port());
    if (options_.edition == Edition::AdoRelay) {
        desktop_ = std::make_unique<testkit::Desktop>();
        environment.replace(environment.indexOf(u"QT_QPA_PLATFORM=offscreen"_s),
                            u"QT_QPA_PLATFORM=xcb"_s);
        environment << u"DISPLAY="_s + desktop_->display();
    }

    QSqlDatabase db = openRootConnection(u"harness"_s, database_->socketPath());
    const auto reconnect = [&] {
        for (int i = 0; i < 600 && !db.isOpen(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            db = openRootConnection(u"harness"_s, database_->socketPath());
        }
        if (!db.isOpen())
            throw std::runtime_error("the run's server does not answer");
    };

    const int firstId = 1000;
    RowFactory factory(options_.seed, multi);
    QueueWriter writer(database_->socketPath(), factory, multi ? 0.3 : 4.0, firstId, log_);

    record_.wallAtZero =
        QDateTime::currentDateTime().addMSecs(-qint64(std::llround(runSeconds() * 1000)));
    record_.pauseSeconds = multi ? 0.02 : 3.0; // send_speed=20 (ms); the monitors' 3 s timer
    const QString outputPath = gatewayFolder + u"/output.log"_s;
    startHearing();
    gateway_.start(program, {}, testkit::environmentWith(environment, proxies), gatewayFolder,
                   outputPath);
    if (desktop_)
        pressStart(*desktop_, gateway_, outputPath);
    writer.start();
    std::printf("%s: pid %d, server pid file %s, stub on 127.0.0.1:%d, seed %u, folder %s\n",
                qPrintable(editionName(options_.edition)), int(gateway_.pid()),
                qPrintable(folder_ + u"/mariadb/mysqld.pid"_s), service.port(), options_.seed,
                qPrintable(folder_));
    std::fflush(stdout);

    // Under faults.
    record_.activeStart = runSeconds();
    const double activeEnd = record_.activeStart + options_.minutes * 60;
    ServiceOutages outages(service, record_.activeStart, activeEnd, options_.seed ^ 0x1f1f1f1fu,
                           [&] { return !databaseFaults.underWay() && !service.saidNotNow(); });
    double nextSample = 0;
    while (runSeconds() < activeEnd && gateway_.running()) {
        if (runSeconds() >= nextSample) {
            sample();
            nextSample = runSeconds() + 1;
        }
        databaseFaults.step();
        outages.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    record_.activeEnd = runSeconds();
    log_.record(u"faults off"_s);

    // The drain: no faults, the server and the service up and the table
    // free, no new rows; until nothing the gateway could take is left, or a
    // bound passes.
    service.setFaults(false);
    databaseFaults.stop();
    writer.stop();
    db.close();
    reconnect();
    const int backlog = std::max(0, dueLeft(db, options_.edition));
    const double drainBound =
        runSeconds() + std::min(1200.0, 60 + backlog * (multi ? 0.5 : 2 * cyclePeriod()));
    double quietSince = -1;
    while (runSeconds() < drainBound && gateway_.running()) {
        if (runSeconds() >= nextSample) {
            sample();
            nextSample = runSeconds() + 1;
        }
        const int left = dueLeft(db, options_.edition);
        if (left < 0) {
            db.close();
            reconnect();
        }
        if (left == 0 && service.inFlight() == 0) {
            if (quietSince < 0)
                quietSince = runSeconds();
            if (runSeconds() - quietSince > 2 * cyclePeriod() + 1) {
                record_.drained = true;
                break;
            }
        } else {
            quietSince = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    record_.drainEnd = runSeconds();
    record_.dueCut = QDateTime::currentDateTime().toString(dateTimeFormat);
    log_.record(u"drained"_s, record_.drained ? u"nothing due left"_s : u"at its bound"_s);

    // Due rows that no gateway may send (a NULL text column, an intime that
    // is no date), each put before the others (a lower id and vtag), then a
    // proper row behind them.
    std::vector<WrittenRow> frontRows;
    int vtag = -10, id = 13;
    for (const QString& flaw : {u"userid"_s, u"pwd"_s, u"mobno"_s, u"msg"_s, u"zero date"_s,
                                u"invalid date"_s, QString()}) {
        const int rowId =
            flaw.isEmpty() ? writer.rows().empty() ? firstId : writer.rows().back().id + 1 : id--;
        WrittenRow row = factory.frontRow(rowId, QDateTime::currentDateTime(), flaw,
                                          flaw.isEmpty() ? 0 : vtag--);
        QSqlError error;
        if (!insertRow(db, row, &error))
            throw std::runtime_error("cannot insert a row that stands in front: " +
                                     error.text().toStdString());
        row.insertedAt = runSeconds();
        frontRows.push_back(row);
        const double until = runSeconds() + (flaw.isEmpty() ? 4 : 2) * cyclePeriod() + 1;
        while (runSeconds() < until) {
            if (runSeconds() >= nextSample) {
                sample();
                nextSample = runSeconds() + 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    record_.frontPhaseEnd = runSeconds();

    record_.runningAtEnd = gateway_.running();
    if (!record_.runningAtEnd)
        record_.exitDescription = describeExit(gateway_.status());
    gateway_.stop(10000);
    hearing_.request_stop();
    hearing_.join();
    record_.watchdogNotes = std::move(watchdogNotes_);
    service.stop();
    record_.written = writer.rows();
    record_.written.insert(record_.written.end(), frontRows.begin(), frontRows.end());
    record_.requests = service.requests();
    record_.events = log_.events();
    record_.table = readTable(db);
    record_.output =
        readProgramOutput(outputPath, record_.wallAtZero, QFileInfo(program).fileName());
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"harness"_s);
    database_->stop();

    const Accounting result = account(record_);
    writeRecords(folder_, record_, result);
    for (const QString& line : result.lines)
        std::printf("%s\n", qPrintable(line));
    for (qsizetype i = 0; i < result.violations.size() && i < 40; ++i)
        std::printf("  ! %s\n", qPrintable(result.violations[i]));
    std::printf("  records in %s\n", qPrintable(folder_));
    std::fflush(stdout);
    return result.violations.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const Options options = parse(application.arguments());
    // The hard bound of the whole run: the phases' own bounds, and a margin.
    // On it the process ends at once, and its children with it.
    const double bound = options.minutes * 60 + 1200 + 300;
    std::thread([bound] {
        std::this_thread::sleep_for(std::chrono::duration<double>(bound));
        std::fprintf(stderr, "fault_injection_bench: hard time-out after %.0f s\n", bound);
        std::_Exit(2);
    }).detach();
    runSeconds();
    try {
        Run run(options);
        return run.exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "fault_injection_bench: %s\n", failure.what());
        return 2;
    }
}
