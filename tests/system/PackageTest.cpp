// The Debian package as an operator gets it: made by cpack from this build,
// unpacked with dpkg-deb into a folder of the test's own, and multi-relay
// started there through its link in usr/bin, as on a server without a
// screen. It reads its settings from its own folder in the unpacked tree,
// sends the due row of its embedded database to the stub SMS service and
// writes its log lines, with the date, to standard output. lintian checks
// the package as Debian checks its own.
#include "testkit/DdlStatements.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ServiceUnits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int cpackMs = 600000;
constexpr int generousMs = 60000;

// Runs a tool to its end; its standard output, or a failure naming it.
QString run(const QString& program, const QStringList& arguments, int timeoutMs = generousMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 %2 failed: %3\n%4")
                                     .arg(program, arguments.join(u' '), process.errorString(),
                                          QString::fromUtf8(process.readAllStandardOutput() +
                                                            process.readAllStandardError()))
                                     .toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The embedded database that multi-relay's default connection string names,
// with the queue table and one due row.
void createQueue(const QString& path) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"package-queue"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const QString& statement :
             testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql")))
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        ASSERT_TRUE(query.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) "
                               u"VALUES ('acct', 'secret', '13800000000', 'hello', "
                               u"'2020-01-01 10:00:00', 0)"_s))
            << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(u"package-queue"_s);
}

QString answerOf(const QString& path) {
    QString answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"package-answer"_s);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(u"SELECT vtag, sendvtag FROM sendlist"_s) && query.next())
            answer = query.value(0).toString() + u'|' + query.value(1).toString();
    }
    QSqlDatabase::removeDatabase(u"package-answer"_s);
    return answer;
}

// The package that cpack makes from this build, in the folder "out" of the
// scratch folder.
QString makePackage(const QTemporaryDir& scratch) {
    const QString out = scratch.filePath(u"out"_s);
    run(QStringLiteral(RELAY_CPACK),
        {u"-G"_s, u"DEB"_s, u"--config"_s, QStringLiteral(RELAY_CPACK_CONFIG), u"-B"_s, out},
        cpackMs);
    const QStringList packages = QDir(out).entryList({u"sms-relay_*.deb"_s}, QDir::Files);
    if (packages.size() != 1)
        throw std::runtime_error("cpack made no package in " + out.toStdString());
    return QDir(out).filePath(packages.first());
}

TEST(DebianPackage, InstallsEachProgramInAFolderOfItsOwnAndMultiRelayRunsFromItWithoutADisplay) {
    QTemporaryDir scratch;
    const QString deb = makePackage(scratch);

    // The packages of the libraries and drivers the programs link and load.
    const QString depends = run(u"dpkg-deb"_s, {u"-f"_s, deb, u"Depends"_s});
    for (const QString& dependency :
         {u"libqt6core6"_s, u"libqt6gui6"_s, u"libqt6widgets6"_s, u"libqt6sql6 "_s,
          u"libqt6sql6-mysql"_s, u"libqt6sql6-odbc"_s, u"libqt6sql6-sqlite"_s, u"libcurl4"_s,
          u"libodbc2"_s, u"odbc-mariadb"_s, u"odbc-postgresql"_s, u"tdsodbc"_s, u"adduser"_s,
          u"fonts-wqy-zenhei"_s})
        EXPECT_TRUE(depends.contains(dependency))
            << dependency.toStdString() << " is not in " << depends.toStdString();

    // The maintainer scripts: the group, and the gateways' settings folders
    // under /var/lib, writable by the group alone.
    const QString control = scratch.filePath(u"control"_s);
    run(u"dpkg-deb"_s, {u"-e"_s, deb, control});
    const QString postinst = readText(control + u"/postinst"_s);
    EXPECT_TRUE(postinst.contains(u"addgroup --system --quiet sms-relay"_s))
        << postinst.toStdString();
    // The gateways' folders, and no other program's.
    const qsizetype loop = postinst.indexOf(u"for folder in "_s);
    const QString folders = postinst.mid(loop, postinst.indexOf(u'\n', loop) - loop);
    EXPECT_TRUE(folders.contains(u" /var/lib/sms-relay/multi-relay "_s)) << folders.toStdString();
    EXPECT_TRUE(folders.contains(u" /var/lib/sms-relay/mysql-relay"_s)) << folders.toStdString();
    EXPECT_FALSE(folders.contains(u"sms-api-demo"_s)) << folders.toStdString();
    EXPECT_TRUE(postinst.contains(u"mkdir -p \"$folder\""_s)) << postinst.toStdString();
    EXPECT_TRUE(postinst.contains(u"dpkg-statoverride --update --add root sms-relay 2770"_s))
        << postinst.toStdString();
    for (const QString& script : {u"postinst"_s, u"postrm"_s}) {
        EXPECT_TRUE(QFileInfo(control + u'/' + script).isExecutable()) << script.toStdString();
        run(u"sh"_s, {u"-n"_s, control + u'/' + script});
    }

    const QString root = scratch.filePath(u"root"_s);
    run(u"dpkg-deb"_s, {u"-x"_s, deb, root});
    const QDir usr(root + u"/usr"_s);
    for (const QString& program : {u"multi-relay"_s, u"mysql-relay"_s, u"sms-api-demo"_s}) {
        SCOPED_TRACE(program.toStdString());
        const QFileInfo link(usr.filePath(u"bin/"_s + program));
        EXPECT_TRUE(link.isSymLink());
        EXPECT_EQ(link.symLinkTarget(), usr.filePath(u"lib/sms-relay/%1/%1"_s.arg(program)));
        EXPECT_TRUE(QFileInfo(usr.filePath(u"lib/sms-relay/%1/%1"_s.arg(program))).isExecutable());
        const QString entry =
            readText(usr.filePath(u"share/applications/%1.desktop"_s.arg(program)));
        EXPECT_TRUE(entry.startsWith(u"[Desktop Entry]\nType=Application\n"_s))
            << entry.toStdString();
        EXPECT_TRUE(entry.contains(u"\nExec=%1\n"_s.arg(program))) << entry.toStdString();
        EXPECT_TRUE(entry.contains(u"\nIcon=%1\n"_s.arg(program))) << entry.toStdString();
        run(u"desktop-file-validate"_s,
            {usr.filePath(u"share/applications/%1.desktop"_s.arg(program))});
        const QImage icon(usr.filePath(u"share/icons/hicolor/32x32/apps/%1.png"_s.arg(program)));
        EXPECT_EQ(icon.size(), QSize(32, 32));
        EXPECT_NE(icon.pixelColor(16, 16).alpha(), 0) << "the icon shows no picture";
        // A gateway's start at login is there, and enabled only by copying it.
        const bool gateway = program != u"sms-api-demo";
        EXPECT_EQ(readText(usr.filePath(u"share/sms-relay/autostart/%1.desktop"_s.arg(program))),
                  gateway ? entry : QString());
        EXPECT_EQ(
            QFileInfo::exists(usr.filePath(u"share/sms-relay/systemd/%1.service"_s.arg(program))),
            gateway);
    }
    EXPECT_TRUE(QFileInfo(usr.filePath(u"bin/relay-check"_s)).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(usr.filePath(u"share/sms-relay/schema/mariadb.sql"_s)));
    // A manual page for each program, and for each settings file, each
    // pointing at the operator's guide where the package puts it.
    for (const auto& [page, section] : {std::pair{u"multi-relay"_s, 1},
                                        {u"mysql-relay"_s, 1},
                                        {u"ado-relay"_s, 1},
                                        {u"ado-relay-auto"_s, 1},
                                        {u"sms-api-demo"_s, 1},
                                        {u"relay-check"_s, 1},
                                        {u"config.ini"_s, 5},
                                        {u"db.ini"_s, 5},
                                        {u"conn.udl"_s, 5}}) {
        const QString text =
            run(u"gzip"_s,
                {u"-dc"_s, usr.filePath(u"share/man/man%1/%2.%1.gz"_s.arg(section).arg(page))});
        EXPECT_TRUE(text.startsWith(u".TH %1 %2 "_s.arg(page).arg(section), Qt::CaseInsensitive))
            << text.left(80).toStdString();
        const QRegularExpressionMatch guide =
            QRegularExpression(uR"(\n\.I (/usr/share/doc/\S+)\n)"_s).match(text);
        ASSERT_TRUE(guide.hasMatch()) << page.toStdString() << " names no guide";
        const QString guidePath = guide.captured(1).remove(u'\\');
        EXPECT_EQ(guidePath, u"/usr/share/doc/sms-relay/docs/operator-guide.md"_s);
        EXPECT_TRUE(QFileInfo::exists(root + guidePath)) << guidePath.toStdString();
    }

    // The units run the gateways from /usr with their settings in /var/lib.
    for (const QString& gateway : {u"multi-relay"_s, u"mysql-relay"_s, u"ado-relay-auto"_s}) {
        SCOPED_TRACE(gateway.toStdString());
        expectGatewayUnit(usr.filePath(u"share/sms-relay/systemd/%1.service"_s.arg(gateway)),
                          gateway, u"/usr/lib/sms-relay/"_s + gateway,
                          u"/var/lib/sms-relay/"_s + gateway, false);
    }

    // multi-relay from the unpacked tree, started through its link: the
    // settings and the database lie in the program's own folder.
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");
    const QString folder = usr.filePath(u"lib/sms-relay/multi-relay"_s);
    const QString queue = folder + u"/db.mdb"_s;
    createQueue(queue);
    QFile config(folder + u"/config.ini"_s);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        (u"[config]\r\nSMSGateway="_s + stub.baseUrl() + u"/sys_port/gateway/\r\n"_s).toUtf8());
    config.close();

    HeadlessProgram relay(usr.filePath(u"bin/multi-relay"_s),
                          QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"acct/返回状态:100"_s), generousMs))
        << relay.transcript().toStdString();
    const QStringList lines = relay.outputLines();
    ASSERT_GE(lines.size(), 4) << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(u"数据库类型：access   access/mssql/mysql/oracle"_s)
                    .match(lines.at(0))
                    .hasMatch())
        << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(uR"(启动成功  \d\d:\d\d:\d\d)"_s).match(lines.at(1)).hasMatch())
        << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(u"任务信息：2020-01-01 10:00:00/hello"_s).match(lines.at(2)).hasMatch())
        << relay.transcript().toStdString();
    EXPECT_TRUE(relay.errorOutput().contains(u"offscreen platform"_s))
        << relay.transcript().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answerOf(queue) == u"1|100"_s; }, generousMs))
        << answerOf(queue).toStdString();
    EXPECT_TRUE(relay.running()) << relay.transcript().toStdString();
}

// What Debian asks of a package, as lintian checks it, and what an operator
// starts from in its documentation folder: the copyright, the changelog, the
// example settings files, and the README with the guides it links to.
TEST(DebianPackage,
     LintianFindsNoFaultAndTheDocumentationHoldsCopyrightChangelogExamplesAndGuides) {
    QTemporaryDir scratch;
    const QString deb = makePackage(scratch);

    QProcess lintian;
    lintian.start(u"lintian"_s, {deb});
    ASSERT_TRUE(lintian.waitForFinished(cpackMs))
        << "lintian did not end: " << lintian.errorString().toStdString();
    const QString report = QString::fromUtf8(lintian.readAllStandardOutput());
    QStringList faults;
    for (const QString& line : report.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"E: "_s) || line.startsWith(u"W: "_s))
            faults << line;
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(lintian.exitStatus() == QProcess::NormalExit && lintian.exitCode() == 0)
        << report.toStdString() << lintian.readAllStandardError().toStdString();

    const QString maintainer = run(u"dpkg-deb"_s, {u"-f"_s, deb, u"Maintainer"_s}).trimmed();
    const QString version = run(u"dpkg-deb"_s, {u"-f"_s, deb, u"Version"_s}).trimmed();
    const QString root = scratch.filePath(u"root"_s);
    run(u"dpkg-deb"_s, {u"-x"_s, deb, root});
    const QDir docs(root + u"/usr/share/doc/sms-relay"_s);
    const QString copyright = readText(docs.filePath(u"copyright"_s));
    EXPECT_TRUE(copyright.startsWith(
        u"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"_s))
        << copyright.toStdString();
    EXPECT_TRUE(copyright.contains(u"\nUpstream-Contact: %1\n"_s.arg(maintainer)))
        << copyright.toStdString();
    const QString changelog = run(u"gzip"_s, {u"-dc"_s, docs.filePath(u"changelog.gz"_s)});
    EXPECT_TRUE(changelog.startsWith(u"sms-relay (%1) "_s.arg(version))) << changelog.toStdString();
    EXPECT_TRUE(changelog.contains(u"\n -- %1  "_s.arg(maintainer))) << changelog.toStdString();
    for (const QString& example : {u"config.ini"_s, u"db.ini"_s, u"conn.udl"_s}) {
        SCOPED_TRACE(example.toStdString());
        const QString shipped = readText(docs.filePath(u"examples/"_s + example));
        EXPECT_FALSE(shipped.isEmpty());
        EXPECT_EQ(shipped, readText(QStringLiteral(RELAY_EXAMPLES_DIR "/") + example));
    }
    for (const QString& document :
         {u"README.md"_s, u"docs/operator-guide.md"_s, u"docs/developer-guide.md"_s}) {
        SCOPED_TRACE(document.toStdString());
        const QString shipped = readText(docs.filePath(document));
        EXPECT_FALSE(shipped.isEmpty());
        EXPECT_EQ(shipped, readText(QStringLiteral(RELAY_SOURCE_DIR "/") + document));
    }
    // The README's links to the guides hold in the documentation folder too.
    const QString readme = readText(docs.filePath(u"README.md"_s));
    QStringList linked;
    for (const QRegularExpressionMatch& link :
         QRegularExpression(uR"(\]\((docs/[^)#]+))"_s).globalMatch(readme))
        linked << link.captured(1);
    EXPECT_FALSE(linked.isEmpty());
    for (const QString& target : linked)
        EXPECT_TRUE(QFileInfo::exists(docs.filePath(target))) << target.toStdString();
}

} // namespace
