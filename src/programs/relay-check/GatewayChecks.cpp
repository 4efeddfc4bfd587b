#include "programs/relay-check/GatewayChecks.h"

#include "settings/DbIniSettings.h"

#include "core/Exceptions.h"
#include "core/ExecutableFolder.h"
#include "core/db/ConnectionString.h"
#include "core/db/DataLinkFile.h"
#include "core/db/DatabaseSession.h"
#include "core/db/DatabaseTarget.h"
#include "core/text/Clock.h"
#include "programs/relay-check/DueRowPlan.h"
#include "programs/relay-check/FileAccess.h"
#include "programs/relay-check/QueueTable.h"
#include "programs/relay-check/ServiceReach.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "settings/GatewaySettings.h"
#include "vcl/data/NameValueList.h"
#include "vcl/data/SQLConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace relaycheck {

namespace {

// The largest difference between the database's clock and this machine's
// that lets a message written as due now go out within a minute.
constexpr qint64 clockToleranceSeconds = 60;
constexpr int connectTimeoutMs = 10000;

enum class Kind { MultiRelay, MySqlRelay, AdoRelay };

struct Candidate {
    Kind kind;
    QString file;
    QStringList programs;
};

const QList<Candidate>& candidates() {
    static const QList<Candidate> list = {
        {Kind::MultiRelay, u"config.ini"_s, {u"multi-relay"_s}},
        {Kind::MySqlRelay, u"db.ini"_s, {u"mysql-relay"_s}},
        {Kind::AdoRelay, u"conn.udl"_s, {u"ado-relay"_s, u"ado-relay-auto"_s}},
    };
    return list;
}

// What the checks after the settings need, as the settings give it.
struct Plan {
    QString programs;     // "mysql-relay", "ado-relay and ado-relay-auto"
    QString settingsFile; // "db.ini"
    // Empty when the settings name no database, or cannot be read.
    std::function<std::unique_ptr<core::DatabaseSession>()> openDatabase;
    QString noDatabaseReason = u"the settings name no database"_s;
    // The embedded database file, where the settings lead to one.
    std::optional<QString> embeddedFile;
    // The gateway's own select of due rows, and the same rows without a
    // row limit, to count them; none when the settings give no statement.
    std::optional<QString> dueStatement;
    QString countStatement;
    // What to do when the database is not reached.
    QString databaseRemedy;
    bool onePerCycle = true; // every statement but multi-relay's
    QString serviceUrl;
    bool serviceFromSettings = false; // else compiled in
    bool serviceKnown = true;         // false when the settings that name it cannot be read
};

// The names that never resolve: "invalid" and every name under it.
bool isNeverResolvingHost(const QString& host) {
    return host.compare(u"invalid", Qt::CaseInsensitive) == 0 ||
           host.endsWith(u".invalid", Qt::CaseInsensitive);
}

QString shownOrNone(const QString& value) {
    return value.isEmpty() ? u"(none)"_s : value;
}

// The keys whose values are secrets: "Password", "PWD", and keys such as
// "Jet OLEDB:Database Password".
bool isSecretKey(const QString& key) {
    return core::isPasswordKey(key) || key.contains(u"password", Qt::CaseInsensitive);
}

QString maskedSecret(const QString& value) {
    return value.isEmpty() ? u"(none)"_s : u"***"_s;
}

// An OLE DB connection string with every password masked, also those inside
// its ODBC part (Extended Properties).
QString maskedConnectionString(const QString& text) {
    core::ConnectionString parsed(core::ConnectionString::Syntax::OleDb);
    try {
        parsed = core::ConnectionString::parse(text, core::ConnectionString::Syntax::OleDb);
    } catch (const Exception& failure) {
        return u"(not readable: "_s + failure.message() + u')';
    }
    QStringList pairs;
    for (const auto& [key, value] : parsed.pairs()) {
        QString shown = value;
        if (isSecretKey(key)) {
            shown = u"***"_s;
        } else if (key.compare(u"Extended Properties", Qt::CaseInsensitive) == 0) {
            try {
                shown = u'"' +
                        core::ConnectionString::parse(value, core::ConnectionString::Syntax::Odbc)
                            .toMaskedText() +
                        u'"';
            } catch (const Exception&) {
                shown = u"(not readable)"_s;
            }
        }
        pairs << key + u'=' + shown;
    }
    return pairs.join(u';');
}

// A URL with its user-info and any pwd value masked.
QString maskedUrl(const QString& text) {
    return protocol::request::maskPassword(text);
}

bool writableByMe(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// True when an OLE DB connection string holds a password, also inside its
// ODBC part (Extended Properties).
bool holdsPassword(const QString& connectionString) {
    try {
        const auto parsed =
            core::ConnectionString::parse(connectionString, core::ConnectionString::Syntax::OleDb);
        for (const auto& [key, value] : parsed.pairs()) {
            if (isSecretKey(key) && !value.isEmpty())
                return true;
            if (key.compare(u"Extended Properties", Qt::CaseInsensitive) == 0 &&
                holdsPassword(value))
                return true;
        }
    } catch (const Exception&) {
        // A string that cannot be parsed is named by the settings check.
    }
    return false;
}

// The embedded database file a connection string leads to, if any.
std::optional<QString> embeddedFileOf(const QString& connectionString, const QString& folder) {
    try {
        const core::DatabaseTarget target = core::resolveConnectionString(connectionString, folder);
        if (target.kind == core::DatabaseTarget::Kind::EmbeddedFile)
            return target.filePath;
    } catch (const Exception&) {
        // The database check names the fault.
    }
    return std::nullopt;
}

// A settings file the gateway cannot read is as good as none: the fault,
// what follows for the gateway, and the checks left unmade.
bool unreadableSettings(const QString& path, const QString& consequence, Plan& plan,
                        CheckReport& report) {
    const std::optional<AccessFault> fault = fileAccessFault(path, Access::Read);
    if (!fault)
        return false;
    report.fail(u"settings"_s, fault->problem + u", so "_s + consequence + u": "_s + fault->fix);
    plan.noDatabaseReason = u"the settings file cannot be read"_s;
    return true;
}

// A settings file that holds a password (`secret` says which) must be closed
// to the accounts outside its owner and group.
void checkSecret(const QString& path, const QString& secret, CheckReport& report) {
    if (const std::optional<AccessFault> fault = openToOthersFault(path))
        report.fail(u"secrets"_s, u"%1 holds %2, but %3"_s.arg(path, secret, fault->text()));
    else
        report.pass(u"secrets"_s,
                    u"%1 holds %2, which other local accounts cannot read"_s.arg(path, secret));
}

QString schemaHint(core::DatabaseSession::Family family) {
    const QString file = schemaFileName(family);
    if (file.isEmpty())
        return u"the DDL files in "_s + QFileInfo(schemaPath(u"README.md"_s)).path() +
               u" show the table the gateways need"_s;
    return u"the DDL in "_s + schemaPath(file) + u" creates the table as the gateways need it"_s;
}

// What to do when the database a connection string names is not reached: an
// embedded database file is made with its DDL, a server must run and take
// the login.
QString adoDatabaseRemedy(const QString& connectionString, const QString& folder,
                          const QString& settingsFile) {
    try {
        const core::DatabaseTarget target = core::resolveConnectionString(connectionString, folder);
        if (target.kind == core::DatabaseTarget::Kind::EmbeddedFile)
            // Closed to other accounts, as its rows hold passwords; sqlite3
            // prints the journal mode the DDL sets.
            return u"make it with the queue table: (umask 007 && sqlite3 %1 < %2 > /dev/null)"_s
                .arg(target.filePath, schemaPath(u"sqlite.sql"_s));
    } catch (const Exception&) {
        return u"write a connection string that this system serves into %1"_s.arg(settingsFile);
    }
    return u"check that the database server runs and that %1 names it, its user and password "
           u"rightly"_s.arg(settingsFile);
}

// How the checks reach the database that a connection string of the gateway
// names, its relative file names in the settings folder.
void planDatabase(Plan& plan, const QString& connectionString, const QString& folder) {
    plan.embeddedFile = embeddedFileOf(connectionString, folder);
    plan.databaseRemedy = adoDatabaseRemedy(connectionString, folder, plan.settingsFile);
    plan.openDatabase = [connectionString, folder] {
        return core::DatabaseSession::open(core::resolveConnectionString(connectionString, folder));
    };
}

// The settings of multi-relay: config.ini, or its defaults.
Plan checkConfigIni(const QString& folder, bool present, CheckReport& report) {
    Plan plan;
    plan.programs = u"multi-relay"_s;
    plan.settingsFile = u"config.ini"_s;
    const QString path = settings::configFilePath(folder);
    if (present && unreadableSettings(path,
                                      u"multi-relay runs on its defaults instead of its "
                                      u"settings"_s,
                                      plan, report)) {
        plan.serviceKnown = false;
        return plan;
    }
    settings::GatewaySettings settings;
    QStringList problems;
    if (const auto trouble = present ? settings::configFileTrouble(folder) : std::nullopt)
        problems << *trouble;
    try {
        settings::readGatewaySettings(folder, settings);
    } catch (const EConvertError&) {
        problems << u"send_speed '%1' is not a whole number, so multi-relay starts no send worker "
                    u"and sends nothing: write the pause in milliseconds, such as 2"_s.arg(
                        settings.send_speed);
    }
    // The keys whose bad value multi-relay refuses to start its workers with,
    // read by the rules the gateway reads them by.
    for (const auto& read : std::initializer_list<std::function<void()>>{
             [&] { settings::sharedQueueEnabled(settings.shared_queue); },
             [&] { settings::workerCount(settings.workers); },
             [&] { settings::requestRateCap(settings.max_rate); },
             [&] { settings::idlePauseMilliseconds(settings.idle_pause); }}) {
        try {
            read();
        } catch (const EConvertError& failure) {
            problems << failure.message() + u", so multi-relay starts no send worker and sends "
                                            u"nothing (without a display it ends with status 2)"_s;
        }
    }
    problems << settings::gatewaySettingsFaults(settings);
    const QString values = u"dbtype=%1, Connecationstring=%2, send_speed=%3, SMSGateway=%4"_s.arg(
        shownOrNone(settings.dbtype), maskedConnectionString(settings.Connecationstring),
        shownOrNone(settings.send_speed), maskedUrl(settings.SMSGateway));
    const QString origin =
        present ? path + u" (multi-relay): "_s
                : u"no config.ini in %1: multi-relay runs on its defaults "_s.arg(folder) +
                      u"and writes them there when its window closes: "_s;
    if (problems.isEmpty())
        report.pass(u"settings"_s, origin + values);
    else
        report.fail(u"settings"_s, origin + values + u"; "_s + problems.join(u"; "_s));
    QStringList secrets;
    if (holdsPassword(settings.Connecationstring))
        secrets << u"the database password (in Connecationstring)"_s;
    if (!QUrl(settings.SMSGateway).password().isEmpty())
        secrets << u"a password in SMSGateway"_s;
    if (present && !secrets.isEmpty())
        checkSecret(path, secrets.join(u" and "_s), report);

    // The window's close writes the file (through a new file beside it when
    // the folder allows, else in place) and stays open while it cannot.
    if (writableByMe(folder) || (present && writableByMe(path)))
        report.pass(u"writing config.ini"_s,
                    u"%1 may write %2, as multi-relay does when its window closes"_s.arg(
                        accountName(), path));
    else
        report.fail(u"writing config.ini"_s,
                    u"%1 cannot write %2, and multi-relay's window cannot close while it cannot "
                    u"write it: get write access to %3 (the package's group sms-relay has it: "
                    u"as root: adduser %1 sms-relay, then log in again)"_s.arg(accountName(), path,
                                                                               folder));

    planDatabase(plan, settings.Connecationstring, folder);
    plan.dueStatement =
        protocol::queue::multiRelayDueRowStatement(settings.dbtype, core::currentDateTime());
    if (plan.dueStatement)
        plan.countStatement = *plan.dueStatement;
    plan.onePerCycle = false;
    plan.serviceUrl = settings.SMSGateway;
    plan.serviceFromSettings = true;
    return plan;
}

// The settings of mysql-relay: db.ini's section MySQL, read as the program
// reads it (an empty value passes no parameter).
Plan checkDbIni(const QString& folder, bool present, CheckReport& report) {
    Plan plan;
    plan.programs = u"mysql-relay"_s;
    plan.settingsFile = u"db.ini"_s;
    const QString path = settings::dbIniPath(folder);
    plan.serviceUrl = protocol::request::sendEndpointFixedPort();
    if (present && unreadableSettings(path,
                                      u"mysql-relay runs on its defaults (HostName=localhost, "
                                      u"User_Name=root, no password) instead of its settings"_s,
                                      plan, report))
        return plan;
    vcl::NameValueList params;
    settings::readDbIni(folder, params);
    const QString values = u"HostName=%1, Database=%2, User_Name=%3, Password=%4"_s.arg(
        shownOrNone(params.value(u"HostName")), shownOrNone(params.value(u"Database")),
        shownOrNone(params.value(u"User_Name")), maskedSecret(params.value(u"Password")));
    const QString shown =
        (present ? path + u" (mysql-relay), section [MySQL]: "_s
                 : u"no db.ini in %1: mysql-relay runs on its defaults: "_s.arg(folder)) +
        values;
    if (const auto trouble = present ? settings::dbIniTrouble(folder) : std::nullopt)
        report.fail(u"settings"_s, shown + u"; "_s + *trouble);
    else
        report.pass(u"settings"_s, shown);
    if (present && !params.value(u"Password").isEmpty())
        checkSecret(path, u"the database password"_s, report);
    plan.databaseRemedy = u"check that the MySQL server runs and that db.ini names it, its user "
                          u"and password rightly"_s;
    plan.openDatabase = [params] { return vcl::openMySqlSession(params); };
    const QDateTime now = core::currentDateTime();
    plan.dueStatement = protocol::queue::mysqlRelayDueRowStatement(now);
    // mysql-relay's statement without its row limit.
    plan.countStatement = protocol::queue::adoRelayDueRowStatement(now);
    return plan;
}

// The settings of ado-relay and ado-relay-auto: the data link file conn.udl.
Plan checkConnUdl(const QString& folder, bool present, CheckReport& report) {
    Plan plan;
    plan.programs = u"ado-relay and ado-relay-auto"_s;
    plan.settingsFile = u"conn.udl"_s;
    plan.serviceUrl = protocol::request::sendEndpointDefaultPort();
    const QString path = QDir(folder).filePath(u"conn.udl"_s);
    if (!present) {
        report.fail(u"settings"_s,
                    u"no conn.udl in %1: ado-relay and ado-relay-auto take their database from "
                    u"this data link file: write its connection string there, such as "
                    u"Provider=MSDASQL;Extended Properties=\"Driver={MariaDB Unicode};"
                    u"Server=127.0.0.1;Database=sms;UID=relay;PWD=...\""_s.arg(folder));
        return plan;
    }
    if (unreadableSettings(path, u"every connection of ado-relay and ado-relay-auto fails"_s, plan,
                           report))
        return plan;
    try {
        const QString text = core::readDataLinkFile(path);
        report.pass(u"settings"_s,
                    path + u" (ado-relay, ado-relay-auto): "_s + maskedConnectionString(text));
        if (holdsPassword(text))
            checkSecret(path, u"the database password"_s, report);
    } catch (const Exception& failure) {
        report.fail(u"settings"_s,
                    failure.message() +
                        u": write the connection string on the first line that is not "
                        u"[oledb] or a comment"_s);
        return plan;
    }
    planDatabase(plan, u"FILE NAME=conn.udl"_s, folder);
    const QDateTime now = core::currentDateTime();
    plan.dueStatement = protocol::queue::adoRelayDueRowStatement(now);
    plan.countStatement = *plan.dueStatement;
    return plan;
}

// The statement that reads the database's own clock, by its family; none
// for a database whose clock function is not known here.
std::optional<QString> clockStatement(const core::DatabaseSession& session) {
    switch (session.family()) {
    case core::DatabaseSession::Family::MySql:
        return u"SELECT NOW()"_s;
    case core::DatabaseSession::Family::PostgreSql:
        return u"SELECT LOCALTIMESTAMP(0)"_s;
    case core::DatabaseSession::Family::SqlServer:
        return u"SELECT GETDATE()"_s;
    case core::DatabaseSession::Family::Oracle:
        return u"SELECT SYSDATE FROM DUAL"_s;
    case core::DatabaseSession::Family::Sqlite:
        return u"SELECT datetime('now', 'localtime')"_s;
    case core::DatabaseSession::Family::Other:
        break;
    }
    return std::nullopt;
}

QString timeSpan(qint64 seconds) {
    seconds = std::llabs(seconds);
    if (seconds < 120)
        return u"%1 s"_s.arg(seconds);
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 120)
        return u"%1 min"_s.arg(minutes);
    return u"%1 h %2 min"_s.arg(minutes / 60).arg(minutes % 60);
}

// The embedded database file must be writable by the gateway's account, and
// its folder too: SQLite makes its write-ahead log and shared-memory files
// (or its rollback journal) beside the file. Read-only, the file still
// opens and its rows may be read, but every mark and answer fails. False
// when the account lacks that access.
bool checkDatabaseFile(const Plan& plan, const QString& folder, CheckReport& report) {
    if (!plan.embeddedFile)
        return true;
    const QString topic = u"database file"_s;
    const QString& file = *plan.embeddedFile;
    if (isMissing(file)) {
        report.notMade(topic, u"not checked: %1 does not exist"_s.arg(file));
        return true;
    }
    QStringList faults;
    if (const std::optional<AccessFault> fault = fileAccessFault(file, Access::ReadWrite))
        faults << fault->text();
    const QString fileFolder = QFileInfo(file).absolutePath();
    if (const std::optional<AccessFault> fault = folderWriteFault(fileFolder))
        faults << fault->text();
    for (const QString& companion : {u"-wal"_s, u"-shm"_s, u"-journal"_s}) {
        if (!QFileInfo::exists(file + companion))
            continue;
        if (const std::optional<AccessFault> fault =
                fileAccessFault(file + companion, Access::ReadWrite))
            faults << fault->text();
    }
    if (!faults.isEmpty()) {
        report.fail(topic, faults.join(u"; "_s) +
                               u"; SQLite writes the file and makes its write-ahead log and "
                               u"shared memory beside it in %1, so every cycle of %2 fails where "
                               u"it marks or answers a row"_s.arg(fileFolder, plan.programs));
        return false;
    }
    QString text = u"%1 may write %2 and make files in %3, as SQLite does for its write-ahead "
                   u"log and shared memory"_s.arg(accountName(), file, fileFolder);
    if (::geteuid() == 0)
        text += u" (root may write any file: run relay-check as the account that runs the "
                u"gateway to check that account, such as runuser -u sms-relay -- relay-check "
                u"%1)"_s.arg(folder);
    report.pass(topic, text);
    return true;
}

// The embedded database file holds the queue's rows, and with them each
// account's password of the SMS service: it must be closed to other local
// accounts as a settings file with a password is.
void checkDatabaseFileSecret(const Plan& plan, CheckReport& report) {
    if (!plan.embeddedFile || isMissing(*plan.embeddedFile))
        return;
    const QString& file = *plan.embeddedFile;
    const QString secret =
        u"%1 holds the queue's rows with the accounts' passwords (column pwd)"_s.arg(file);
    if (const std::optional<AccessFault> fault = openToOthersFault(file))
        report.fail(u"secrets"_s, secret + u", but "_s + fault->text());
    else
        report.pass(u"secrets"_s, secret + u", which other local accounts cannot read"_s);
}

// The bounds on the gateway's waits for the database as its session has
// them, the operator's own among them: a connect, statement or lock wait
// left without a bound (0) is warned about, as a cycle could then wait for
// ever, or a statement the gateway gave up on could still be carried out.
void checkTimeouts(core::DatabaseSession& session, CheckReport& report) {
    const QString topic = u"time-outs"_s;
    static const QStringList waits{u"CONN_TIMEOUT"_s,
                                   u"READ_TIMEOUT"_s,
                                   u"WRITE_TIMEOUT"_s,
                                   u"lock_wait_timeout"_s,
                                   u"innodb_lock_wait_timeout"_s,
                                   u"connect_timeout"_s,
                                   u"tcp_user_timeout"_s,
                                   u"statement_timeout"_s,
                                   u"lock_timeout"_s};
    try {
        QStringList inForce;
        QStringList unbounded;
        for (const core::DatabaseSession::Bound& bound : session.boundsInForce()) {
            inForce << bound.name + u'=' + bound.value +
                           (bound.operators ? u" (yours)"_s : QString());
            if (waits.contains(bound.name, Qt::CaseInsensitive) && bound.value.trimmed() == u"0")
                unbounded << bound.name;
        }
        const QString text = u"in force: "_s + inForce.join(u", "_s);
        if (unbounded.isEmpty())
            report.pass(topic, text);
        else
            report.warn(topic, text + u"; %1=0 leaves that wait without a bound: remove it from "
                                      u"the connection string, or give it a value"_s.arg(
                                          unbounded.join(u"=0, "_s)));
    } catch (const Exception& failure) {
        report.warn(topic, u"the session's bounds cannot be read ("_s + failure.message() + u")"_s);
    }
}

void checkDatabase(const Plan& plan, CheckReport& report) {
    // What is checked once the database is reached.
    const QStringList reachedTopics{u"time-outs"_s, u"queue table"_s, u"due rows"_s, u"clock"_s};
    if (!plan.openDatabase) {
        for (const QString& topic : QStringList{u"database"_s} + reachedTopics)
            report.notMade(topic, u"not checked: "_s + plan.noDatabaseReason);
        return;
    }
    std::unique_ptr<core::DatabaseSession> session;
    try {
        session = plan.openDatabase();
        report.pass(u"database"_s, u"reached: "_s + session->description());
    } catch (const Exception& failure) {
        report.fail(u"database"_s, failure.message() + u": "_s + plan.databaseRemedy);
        for (const QString& topic : reachedTopics)
            report.notMade(topic, u"not checked: the database was not reached"_s);
        return;
    }
    checkTimeouts(*session, report);

    bool tableReadable = false;
    bool dueRowsCounted = false;
    try {
        const QueueTableFindings findings = inspectQueueColumns(
            session->resultColumns(u"select * from sendlist where 1=0"_s), session->family());
        tableReadable = true;
        if (findings.usable()) {
            report.pass(u"queue table"_s, u"sendlist has "_s + findings.present.join(u", "_s));
        } else {
            QStringList faults = findings.unusable;
            if (!findings.missing.isEmpty())
                faults.prepend(u"it lacks "_s + findings.missing.join(u", "_s));
            report.fail(u"queue table"_s, u"sendlist does not suit the gateways: "_s +
                                              faults.join(u"; "_s) + u"; "_s +
                                              schemaHint(session->family()));
        }
    } catch (const Exception& failure) {
        report.fail(u"queue table"_s, u"sendlist cannot be read ("_s + failure.message() +
                                          u"): "_s + schemaHint(session->family()));
    }

    if (!tableReadable) {
        report.notMade(u"due rows"_s, u"not counted: the queue table cannot be read"_s);
    } else if (!plan.dueStatement) {
        report.notMade(u"due rows"_s, u"not counted: multi-relay has no statement for this "
                                      u"dbtype"_s);
    } else {
        try {
            qint64 due = 0;
            QStringList unsendable;
            session->forEachRow(plan.countStatement, {}, [&](const core::FieldList& row) {
                ++due;
                for (const char16_t* name : {u"userid", u"pwd", u"mobno", u"msg"}) {
                    const core::Field* field = row.find(name);
                    if (field && field->isNull()) {
                        const core::Field* id = row.find(u"id");
                        unsendable << (id && !id->isNull() ? id->value().toString() : u"?"_s);
                        break;
                    }
                }
            });
            const QString counted = u"%1 %2 due now, by the statement of %3: %4"_s.arg(due).arg(
                due == 1 ? u"row"_s : u"rows"_s, plan.programs, plan.dueStatement->trimmed());
            dueRowsCounted = true;
            const QString pace = plan.onePerCycle ? u" (one is sent per poll)"_s : QString();
            if (unsendable.isEmpty()) {
                report.pass(u"due rows"_s, counted + pace);
            } else {
                const qsizetype shown = std::min<qsizetype>(unsendable.size(), 10);
                report.fail(u"due rows"_s,
                            counted + u"; rows with NULL in userid, pwd, mobno or msg "
                                      u"cannot be sent: %1 (id %2%3): fill them in or delete "
                                      u"them"_s.arg(unsendable.size())
                                          .arg(unsendable.first(shown).join(u", "_s),
                                               unsendable.size() > shown ? u", ..."_s : QString()));
            }
        } catch (const Exception& failure) {
            report.fail(u"due rows"_s, u"the statement of %1 fails (%2): "_s.arg(
                                           plan.programs, failure.message()) +
                                           schemaHint(session->family()));
        }
    }

    if (dueRowsCounted)
        checkDueRowPlan(*session, *plan.dueStatement, plan.programs, report);

    const std::optional<QString> statement = clockStatement(*session);
    if (!statement) {
        report.pass(u"clock"_s, u"this database's clock is not known to relay-check: see that "
                                u"it shows this machine's time"_s);
        return;
    }
    try {
        const core::DatabaseSession::FirstRow clock = session->selectFirstRow(*statement, {});
        const QDateTime local = core::currentDateTime();
        if (!clock.hasRow || clock.fields.count() == 0)
            throw EDatabaseError(u"\"%1\" gives no row"_s.arg(*statement));
        const QDateTime database = clock.fields.at(0).asDateTime();
        const qint64 apart = local.secsTo(database);
        const QString readings =
            u"the database's clock reads %1, this machine's %2 (%3 apart)"_s.arg(
                database.toString(u"yyyy-MM-dd HH:mm:ss"_s),
                local.toString(u"yyyy-MM-dd HH:mm:ss"_s), timeSpan(apart));
        if (std::llabs(apart) <= clockToleranceSeconds)
            report.pass(u"clock"_s, readings);
        else
            report.fail(u"clock"_s,
                        readings + u": the due-row statements compare intime with this "
                                   u"machine's clock, so a message written as due now goes out "
                                   u"late or early: set both machines' clocks and time zones "
                                   u"alike"_s);
    } catch (const Exception& failure) {
        report.fail(u"clock"_s,
                    u"the database's clock cannot be read ("_s + failure.message() + u")"_s);
    }
}

void checkService(const Plan& plan, CheckReport& report) {
    const QString topic = u"SMS service"_s;
    if (!plan.serviceKnown) {
        report.notMade(topic, u"not checked: the settings file that names it cannot be read"_s);
        return;
    }
    const QUrl url(plan.serviceUrl);
    const QString origin =
        plan.serviceFromSettings
            ? u"SMSGateway in config.ini"_s
            : u"the service's host compiled into %1 (SMS_SERVICE_HOST)"_s.arg(plan.programs);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        report.fail(topic, u"'%1' is no http or https address with a host: set %2 to the "
                           u"service's send address, http://<host>/sys_port/gateway/"_s.arg(
                               maskedUrl(plan.serviceUrl), origin));
        return;
    }
    const int port = url.port(scheme == u"https" ? 443 : 80);
    const QString remedy =
        plan.serviceFromSettings
            ? u"check the host and port of SMSGateway in config.ini, and that this machine "
              u"reaches them"_s
            : u"this build sends to %1: build with -DSMS_SERVICE_HOST=<the service's host>, "
              u"and see that this machine reaches it (or set http_proxy)"_s.arg(url.host());
    // A name under .invalid never resolves: a build made for no particular
    // service sends there, so that no account and password leave it. That is
    // the build's choice, not a fault of the gateway's setup: a warning.
    const bool noService = isNeverResolvingHost(url.host());
    const QString noServiceText =
        u"%1 names no SMS service (the host of a build made for none)"_s.arg(url.host());
    const QString forTheService =
        plan.serviceFromSettings
            ? u"for the service, set SMSGateway in config.ini to its send address, "
              u"http://<host>/sys_port/gateway/"_s
            : u"for the service, build with -DSMS_SERVICE_HOST=<the service's host>"_s;
    bool reached = false;
    if (const std::optional<ProxyChoice> proxy = proxyFor(url)) {
        const ReachResult result = reachTcp(proxy->host, proxy->port, connectTimeoutMs);
        reached = result.reached;
        const QString text = u"%1 goes through the proxy %2 (%3): "_s.arg(url.host(), proxy->shown,
                                                                          proxy->variable) +
                             result.text;
        if (!result.reached)
            report.fail(topic, text + u": check %1, or set no_proxy for the service's host"_s.arg(
                                          proxy->variable));
        else if (noService)
            report.warn(topic, text + u"; "_s + noServiceText +
                                   u", so only a proxy that answers for it itself, such as a "
                                   u"listener of your own, takes the requests: "_s +
                                   forTheService);
        else
            report.pass(topic, text + u"; the proxy resolves and reaches the service itself"_s);
    } else if (noService) {
        report.warn(topic, noServiceText +
                               u" and never resolves, so no request reaches a service: the "
                               u"gateway holds the queue, every due row staying due: "_s +
                               forTheService +
                               u" (to watch the requests arrive, set http_proxy to a listener "
                               u"of your own)"_s);
    } else {
        const ReachResult result = reachTcp(url.host(), port, connectTimeoutMs);
        reached = result.reached;
        if (result.reached)
            report.pass(topic, result.text + u" (no request sent)"_s);
        else
            report.fail(topic, result.text + u": "_s + remedy);
    }
    // A name that no service has presents no certificate to check.
    if (scheme != u"https" || noService)
        return;
    if (!reached) {
        report.notMade(u"TLS"_s, u"not checked: the service cannot be reached"_s);
        return;
    }
    const ReachResult handshake = handshakeTls(url.host(), port, connectTimeoutMs);
    if (handshake.reached)
        report.pass(u"TLS"_s, handshake.text);
    else
        report.fail(u"TLS"_s, handshake.text);
}

} // namespace

CheckReport checkGatewayFolder(const QString& folder) {
    // The packaged layout both ways: a gateway's program folder leads to its
    // settings folder, where the checks look, and its settings folder to its
    // program folder, where its program lies.
    const QString absolute =
        QDir(core::settingsFolderFor(QDir(folder).absolutePath())).absolutePath();
    const QDir programs(core::programFolderFor(absolute));
    CheckReport report;
    QList<std::pair<Kind, bool>> found;
    for (const Candidate& candidate : candidates()) {
        if (QFileInfo::exists(QDir(absolute).filePath(candidate.file)))
            found.append({candidate.kind, true});
    }
    if (found.isEmpty()) {
        for (const Candidate& candidate : candidates()) {
            for (const QString& program : candidate.programs) {
                if (QFileInfo(programs.filePath(program)).isExecutable()) {
                    found.append({candidate.kind, false});
                    break;
                }
            }
        }
    }
    if (found.isEmpty()) {
        report.fail(u"settings"_s,
                    u"%1 holds no config.ini, db.ini or conn.udl, nor a gateway's program: give "
                    u"the gateway's settings folder, where its settings file lies (such as "
                    u"/var/lib/sms-relay/mysql-relay)"_s.arg(absolute));
        return report;
    }
    for (const auto& [kind, present] : found) {
        Plan plan;
        switch (kind) {
        case Kind::MultiRelay:
            plan = checkConfigIni(absolute, present, report);
            break;
        case Kind::MySqlRelay:
            plan = checkDbIni(absolute, present, report);
            break;
        case Kind::AdoRelay:
            plan = checkConnUdl(absolute, present, report);
            break;
        }
        if (!checkDatabaseFile(plan, absolute, report))
            plan.databaseRemedy = u"give %1 write access to the database file and its folder, "
                                  u"as the line \"database file\" says"_s.arg(accountName());
        checkDatabaseFileSecret(plan, report);
        checkDatabase(plan, report);
        checkService(plan, report);
    }
    return report;
}

} // namespace relaycheck
