// The walkthroughs of README.md and docs/*.md, run as they are written: each
// command block that a marker line "<!-- walkthrough: NAME -->" names, in the
// order of the files, in a scratch folder laid out as the repository's root,
// with the programs of this build and real parts for what the walkthrough
// reaches (the test MariaDB server, the stub SMS service, a sandbox for the
// package's accounts). A marker may give the block a role:
// - "keeps running": the block starts a program that runs until Ctrl+C; the
//   next block starts once it has written its first line, and it is ended
//   with SIGINT when the walkthrough's next such block starts, or at the end;
// - "after Ctrl+C": the programs that keep running are ended first;
// - "stand-in": the block is stood in for by the test (a local listener by
//   the stub service, which then takes the listener's address; a package's
//   purge by its maintainer script).
// Every other block must end with status 0: relay-check among them, where a
// walkthrough says that it passes.
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 120000;

struct Block {
    QString role; // "", "keeps running", "after Ctrl+C" or "stand-in"
    QString text;
    QString where; // "README.md:42"
};

// The marked blocks of the documentation, by walkthrough, in the order of
// the files (README.md, then docs/*.md by name) and of their lines.
QMap<QString, QList<Block>> markedWalkthroughs() {
    QStringList files{u"README.md"_s};
    const QDir docs(QStringLiteral(RELAY_SOURCE_DIR "/docs"));
    for (const QString& name : docs.entryList({u"*.md"_s}, QDir::Files, QDir::Name))
        files << u"docs/"_s + name;
    static const QRegularExpression marker(
        u"^<!-- walkthrough: ([a-z0-9-]+)(?:, (keeps running|after Ctrl\\+C|stand-in))? -->$"_s);
    QMap<QString, QList<Block>> walkthroughs;
    for (const QString& file : files) {
        QFile source(QStringLiteral(RELAY_SOURCE_DIR "/") + file);
        if (!source.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + file.toStdString());
        const QStringList lines = QString::fromUtf8(source.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].startsWith(u"<!-- walkthrough"))
                continue;
            const QString where = u"%1:%2"_s.arg(file).arg(i + 1);
            const QRegularExpressionMatch match = marker.match(lines[i]);
            if (!match.hasMatch() || i + 1 >= lines.size() || !lines[i + 1].startsWith(u"```"))
                throw std::runtime_error(where.toStdString() +
                                         ": a malformed marker, or no command block after it");
            QStringList text;
            qsizetype end = i + 2;
            for (; end < lines.size() && lines[end] != u"```"; ++end)
                text << lines[end];
            if (end == lines.size())
                throw std::runtime_error(where.toStdString() + ": the block does not end");
            walkthroughs[match.captured(1)].append({match.captured(2), text.join(u'\n'), where});
            i = end;
        }
    }
    return walkthroughs;
}

// What a program printed, for a failure's message.
QString transcriptOf(QProcess& process) {
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// One walkthrough's run: a scratch folder laid out as the repository's root
// (schema/, scripts/), commands on the PATH that stand in for the build
// (cmake copies this build's programs to where the default preset puts
// them), for sudo (the test runs as root) and for the package installation,
// and the environment of a machine without a display or a proxy.
class WalkthroughRun {
public:
    explicit WalkthroughRun(const QString& name)
        : blocks_(markedWalkthroughs().value(name)) {
        if (blocks_.isEmpty())
            throw std::runtime_error("the documentation marks no walkthrough " +
                                     name.toStdString());
        root_ = QDir(scratch_.path());
        for (const QString& folder : {u"schema"_s, u"scripts"_s, u"bin"_s, u"home"_s})
            root_.mkpath(folder);
        const QDir schema(QStringLiteral(RELAY_SOURCE_DIR "/schema"));
        for (const QString& file : schema.entryList(QDir::Files))
            QFile::copy(schema.filePath(file), root_.filePath(u"schema/"_s + file));
        QFile::copy(QStringLiteral(RELAY_SOURCE_DIR "/scripts/run-multi-relay.sh"),
                    root_.filePath(u"scripts/run-multi-relay.sh"_s));
        writeScript(u"scripts/setup.sh"_s,
                    "# Stands in for the installation: this machine has the packages.\nexit 0\n");
        writeScript(u"bin/sudo"_s, "# The test runs as root.\nexec \"$@\"\n");
        QByteArray targets;
        const std::pair<const char*, const char*> programs[] = {
            {"multi-relay", RELAY_MULTI_RELAY_PROGRAM},
            {"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM},
            {"ado-relay", RELAY_ADO_RELAY_PROGRAM},
            {"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM},
            {"relay-check", RELAY_CHECK_PROGRAM},
            {"sms-api-demo", RELAY_SMS_API_DEMO_PROGRAM},
        };
        for (const auto& [target, program] : programs) {
            // This build's folder of the program, below src/programs/.
            const QString built = QString::fromLatin1(program);
            const QString below = built.mid(built.indexOf(u"/src/programs/"_s));
            targets +=
                QByteArray(target) + ' ' + program + " build/default" + below.toUtf8() + '\n';
        }
        QFile map(root_.filePath(u"bin/cmake-targets"_s));
        if (!map.open(QIODevice::WriteOnly) || map.write(targets) != targets.size())
            throw std::runtime_error("cannot write the cmake stand-in's targets");
        writeScript(u"bin/cmake"_s,
                    R"sh(# Stands in for cmake: the programs are built (this test's build); building
# a target copies its program to where the default preset puts it, and
# building without a target copies them all.
[ "$1" = --build ] || exit 0
map="$(dirname "$0")/cmake-targets"
targets=()
taking=0
for argument in "$@"; do
  case "$argument" in
    --target) taking=1 ;;
    -*) taking=0 ;;
    *) if [ "$taking" = 1 ]; then targets+=("$argument"); fi ;;
  esac
done
[ "${#targets[@]}" -gt 0 ] || mapfile -t targets < <(cut -d' ' -f1 "$map")
for target in "${targets[@]}"; do
  line=$(grep -m1 "^$target " "$map") || { echo "cmake stand-in: no target $target" >&2; exit 1; }
  read -r _ source destination <<< "$line"
  mkdir -p "$(dirname "$destination")" && cp "$source" "$destination" || exit 1
done
)sh");

        environment_ = QProcessEnvironment::systemEnvironment();
        // A reader's terminal has no display here; the caller's proxies are
        // gone already (the test's main removed them).
        for (const QString& variable : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            environment_.remove(variable);
        environment_.insert(u"PATH"_s,
                            root_.filePath(u"bin"_s) + u':' + environment_.value(u"PATH"_s));
        environment_.insert(u"HOME"_s, root_.filePath(u"home"_s));
    }

    ~WalkthroughRun() { stopRunning(); }

    QString path(const QString& relative) const { return root_.filePath(relative); }
    QProcessEnvironment& environment() { return environment_; }
    // In every block that follows, `from` reads `to`.
    void substitute(const QString& from, const QString& to) { substitutions_.append({from, to}); }

    // Runs the blocks in order; `standIn` stands in for those so marked.
    void runAll(const std::function<void(const Block&)>& standIn) {
        for (const Block& block : blocks_) {
            SCOPED_TRACE(block.where.toStdString());
            if (block.role == u"stand-in") {
                standIn(block);
                continue;
            }
            QString text = block.text;
            for (const auto& [from, to] : substitutions_)
                text.replace(from, to);
            if (block.role == u"after Ctrl+C")
                stopRunning();
            if (block.role == u"keeps running")
                start(text, block.where);
            else
                run(text, block.where);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }

    // The blocks as one script for one shell, each block in a subshell of its
    // own that must end with status 0; `standIn` gives the commands that
    // stand in for a block so marked. For walkthroughs that start nothing
    // that keeps running.
    QString script(const std::function<QString(const Block&)>& standIn) const {
        QString script;
        for (const Block& block : blocks_) {
            if (block.role == u"keeps running")
                throw std::runtime_error(block.where.toStdString() + ": keeps running");
            QString text = block.role == u"stand-in" ? standIn(block) : block.text;
            for (const auto& [from, to] : substitutions_)
                text.replace(from, to);
            script += u"(set -eo pipefail\n"_s + text + u"\n)\n"_s;
        }
        return script;
    }

    // Ends the programs that keep running, as Ctrl+C does.
    void stopRunning() {
        for (const auto& process : running_) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(-pid_t(process->processId()), SIGINT);
                if (!process->waitForFinished(generousMs)) {
                    ::kill(-pid_t(process->processId()), SIGKILL);
                    process->waitForFinished();
                }
            }
            stopped_ += transcriptOf(*process);
        }
        running_.clear();
    }

    // Whether a block, or a program it started, printed the line.
    bool printedLine(const QString& line) {
        return (printed_ + runningTranscript()).split(u'\n').contains(line);
    }

    // What the programs that kept running printed.
    QString runningTranscript() {
        QString text;
        for (const auto& process : running_)
            text += transcriptOf(*process);
        return text + stopped_;
    }

    // A bash script at the path below the scratch root, made executable.
    void writeScript(const QString& relative, const QByteArray& body) {
        QFile script(root_.filePath(relative));
        const QByteArray text = "#!/bin/bash\n" + body;
        if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
            throw std::runtime_error("cannot write " + relative.toStdString());
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

private:
    void prepare(QProcess& process, const QString& text) const {
        process.setProcessEnvironment(environment_);
        process.setWorkingDirectory(root_.path());
        process.setProgram(u"bash"_s);
        process.setArguments({u"-c"_s, u"set -eo pipefail\n"_s + text});
    }

    void run(const QString& text, const QString& where) {
        QProcess process;
        prepare(process, text);
        process.start();
        ASSERT_TRUE(process.waitForFinished(generousMs)) << where.toStdString() << " did not end";
        const QString output = transcriptOf(process);
        printed_ += output;
        EXPECT_EQ(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, 0)
            << where.toStdString() << ":\n"
            << text.toStdString() << "\n---\n"
            << output.toStdString() << "\n--- the programs that keep running:\n"
            << runningTranscript().toStdString();
    }

    // In a process group of its own, so that SIGINT reaches the whole block
    // as Ctrl+C does; the walkthrough goes on once its first line is out.
    void start(const QString& text, const QString& where) {
        stopRunning();
        auto process = std::make_unique<QProcess>();
        prepare(*process, text);
        process->setChildProcessModifier([] { ::setsid(); });
        process->start();
        QProcess& started = *process;
        running_.push_back(std::move(process));
        ASSERT_TRUE(started.waitForStarted(generousMs)) << where.toStdString() << " did not start";
        const QDeadlineTimer deadline(generousMs);
        QByteArray output;
        while (!output.contains('\n')) {
            ASSERT_TRUE(started.state() == QProcess::Running && !deadline.hasExpired())
                << where.toStdString() << " printed no line:\n"
                << text.toStdString() << "\n---\n"
                << transcriptOf(started).toStdString();
            started.waitForReadyRead(100);
            output += started.peek(started.bytesAvailable());
        }
    }

    QList<Block> blocks_;
    QTemporaryDir scratch_;
    QDir root_;
    QProcessEnvironment environment_;
    QList<std::pair<QString, QString>> substitutions_;
    std::vector<std::unique_ptr<QProcess>> running_;
    QString stopped_; // what the programs that ran until the next one printed
    QString printed_; // what the other blocks printed
};

// The walkthroughs' local listener, stood in for by the stub service at the
// listener's address.
void standInForTheListener(const Block& block, WalkthroughRun& run,
                           const testkit::StubSmsService& stub) {
    ASSERT_EQ(block.text, u"python3 -m http.server 8080 --bind 127.0.0.1"_s) << "stands in for";
    run.substitute(u"127.0.0.1:8080"_s, u"127.0.0.1:%1"_s.arg(stub.port()));
}

// Waits until the row's vtag and sendvtag read as wanted, by `read`;
// false when the time is up.
bool waitForRow(const std::function<QString()>& read, const QString& wanted) {
    return QTest::qWaitFor([&] { return read() == wanted; }, generousMs);
}

QString sqliteRow(const QString& file, const QString& statement) {
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"walkthrough-check"_s);
        db.setDatabaseName(file);
        // Never made here: the walkthrough makes it.
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                result = query.value(0).toString() + u'|' + query.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase(u"walkthrough-check"_s);
    return result;
}

// Every request the stub received asks to send the walkthrough's message.
void expectTheMessageSent(const testkit::StubSmsService& stub, const QString& front) {
    const auto requests = stub.requests();
    ASSERT_FALSE(requests.empty()) << "no request reached the stub service";
    for (const auto& request : requests)
        EXPECT_TRUE(
            QString::fromStdString(request.target)
                .startsWith(front + u"?id=account&pwd=password&to=13800000000&content=hello&"_s))
            << request.target;
}

TEST(Walkthrough, EveryMarkedWalkthroughIsOneThatATestRuns) {
    EXPECT_EQ(markedWalkthroughs().keys(), (QStringList{u"ado-relay-auto"_s, u"multi-relay"_s,
                                                        u"mysql-relay"_s, u"removing"_s}));
}

// multi-relay on its defaults and the embedded database: the message fails
// on the build's host, then goes to the listener, and relay-check passes.
TEST(Walkthrough, MultiRelayEndsWithASentMessageAndAPassingCheck) {
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");
    WalkthroughRun run(u"multi-relay"_s);
    run.runAll([&](const Block& block) { standInForTheListener(block, run, stub); });
    const QString database = run.path(u"build/default/src/programs/multi-relay/db.mdb"_s);
    EXPECT_TRUE(waitForRow(
        [&] { return sqliteRow(database, u"select vtag, sendvtag from sendlist where id=1"_s); },
        u"1|100"_s))
        << sqliteRow(database, u"select vtag, sendvtag from sendlist where id=1"_s).toStdString()
        << "\n"
        << run.runningTranscript().toStdString();
    expectTheMessageSent(stub, u"/sys_port/gateway/"_s);
    // sqlite3 tells the journal mode that the DDL sets, unless told not to.
    EXPECT_FALSE(run.printedLine(u"wal"_s)) << run.runningTranscript().toStdString();
    // Made by the walkthrough's script: closed to other accounts.
    EXPECT_EQ(QFile::permissions(database) & (QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

// mysql-relay on this machine's MariaDB server (the test server, reached
// through its socket as "localhost" is), its requests through the listener
// as their proxy.
TEST(Walkthrough, MySqlRelayEndsWithASentMessageAndAPassingCheck) {
    testkit::ScratchDatabase clock(testkit::ScratchDatabase::Server::MariaDb);
    const QString socket = testkit::mariaDbSocket();
    const auto asRoot = [&](const QString& statements) {
        QProcess client;
        client.start(u"mariadb"_s, {u"-S"_s, socket, u"-N"_s, u"-e"_s, statements});
        client.waitForFinished(generousMs);
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    };
    const QString clear = u"DROP DATABASE IF EXISTS sms; DROP USER IF EXISTS gateway@localhost"_s;
    asRoot(clear);
    const std::shared_ptr<void> cleared(nullptr, [&](void*) { asRoot(clear); });
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");
    WalkthroughRun run(u"mysql-relay"_s);
    // The server's socket, for the mariadb client (an option file) and the
    // gateway, and the server's clock.
    QFile options(run.path(u"home/.my.cnf"_s));
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("[client]\nsocket=" + socket.toUtf8() + '\n');
    options.close();
    run.environment().insert(u"MYSQL_UNIX_PORT"_s, socket);
    run.environment().insert(u"TZ"_s, testkit::timeZoneOf(clock));
    run.runAll([&](const Block& block) { standInForTheListener(block, run, stub); });
    EXPECT_TRUE(waitForRow([&] { return asRoot(u"SELECT vtag, sendvtag FROM sms.sendlist"_s); },
                           u"1\t100"_s))
        << asRoot(u"SELECT vtag, sendvtag FROM sms.sendlist"_s).toStdString() << "\n"
        << run.runningTranscript().toStdString();
    expectTheMessageSent(stub, u"http://sms-service.invalid:8009/sys_port/gateway/"_s);
}

// ado-relay-auto on the embedded database, through the listener as its proxy.
TEST(Walkthrough, AdoRelayAutoEndsWithASentMessageAndAPassingCheck) {
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");
    WalkthroughRun run(u"ado-relay-auto"_s);
    run.runAll([&](const Block& block) { standInForTheListener(block, run, stub); });
    const QString database = run.path(u"build/default/src/programs/monitor/db.mdb"_s);
    EXPECT_TRUE(waitForRow(
        [&] { return sqliteRow(database, u"select vtag, sendvtag from sendlist"_s); }, u"1|100"_s))
        << run.runningTranscript().toStdString();
    expectTheMessageSent(stub, u"http://sms-service.invalid/sys_port/gateway/"_s);
    EXPECT_FALSE(run.printedLine(u"wal"_s)) << run.runningTranscript().toStdString();
    EXPECT_EQ(QFile::permissions(database) & (QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

// Removing the package's account and group after a purge, in a sandbox: a
// mount and process namespace of its own in which /etc is a copy of this
// machine's and /var/lib, /home and /var/mail are empty, so that nothing of
// the machine changes. The package's maintainer scripts run as dpkg runs them (its
// database of kept modes, dpkg-statoverride, stood in for): the
// configuration makes the account, the group and the settings folders; an
// operator made a file in one folder; the purge (stood in for by the
// package's own postrm) names that folder and removes the others. The
// walkthrough's commands then leave neither the account nor the group, with
// an operator in the group and without.
TEST(Walkthrough, RemovingLeavesNoAccountNorGroupAndThePurgeNamesTheFolderKept) {
    ASSERT_EQ(geteuid(), 0u) << "the sandbox (unshare, mount) needs root";
    for (const bool operatorInGroup : {false, true}) {
        SCOPED_TRACE(operatorInGroup ? "an operator in the group" : "no operator in the group");
        WalkthroughRun run(u"removing"_s);
        QProcess copy;
        copy.start(u"cp"_s, {u"-a"_s, u"/etc"_s, run.path(u"etc"_s)});
        ASSERT_TRUE(copy.waitForFinished(generousMs) && copy.exitCode() == 0)
            << transcriptOf(copy).toStdString();
        run.writeScript(u"bin/dpkg-statoverride"_s,
                        "# Stands in for dpkg's database of kept modes: it keeps none, and\n"
                        "# gives the mode at once.\n"
                        "case \"$1\" in\n  --list) exit 1 ;;\n"
                        "  --update) chown \"$3:$4\" \"$6\" && chmod \"$5\" \"$6\" ;;\nesac\n");
        const QString scripts = QStringLiteral(RELAY_PACKAGE_SCRIPTS_DIR);
        const QString walkthrough = run.script([&](const Block& block) {
            EXPECT_EQ(block.text, u"sudo apt purge sms-relay"_s) << "stands in for";
            return scripts + u"/postrm purge 2> "_s + run.path(u"purge-notes"_s);
        });
        const QString sandbox =
            u"set -eo pipefail\n"
            u"mount --bind %1 /etc\n"
            u"for folder in /var/lib /home /var/mail; do mount -t tmpfs tmpfs $folder; done\n"
            u"%2/postinst configure\n"
            u"%3"
            u"echo 'made by an operator' > /var/lib/sms-relay/multi-relay/config.ini\n"
            u"%4"
            u"ls /var/lib/sms-relay > %5\n"
            u"{ getent passwd sms-relay || true; getent group sms-relay || true; } > %6\n"_s.arg(
                run.path(u"etc"_s), scripts,
                operatorInGroup ? u"adduser --system --quiet --no-create-home operator1\n"
                                  u"adduser --quiet operator1 sms-relay\n"_s
                                : QString(),
                walkthrough, run.path(u"kept"_s), run.path(u"left"_s));
        QProcess shell;
        shell.setProcessEnvironment(run.environment());
        shell.setWorkingDirectory(run.path(QString()));
        // Its own processes too: userdel refuses an account that a process of
        // this machine happens to run under.
        shell.start(u"unshare"_s, {u"--mount"_s, u"--propagation"_s, u"private"_s, u"--pid"_s,
                                   u"--fork"_s, u"--mount-proc"_s, u"bash"_s, u"-c"_s, sandbox});
        ASSERT_TRUE(shell.waitForFinished(generousMs));
        const QString transcript = transcriptOf(shell);
        EXPECT_EQ(shell.exitCode(), 0) << sandbox.toStdString() << "\n---\n"
                                       << transcript.toStdString();
        const auto contents = [&](const QString& file) {
            QFile read(run.path(file));
            return read.open(QIODevice::ReadOnly) ? read.readAll().toStdString()
                                                  : std::string("(no file)");
        };
        EXPECT_EQ(contents(u"purge-notes"_s),
                  "sms-relay: /var/lib/sms-relay/multi-relay still holds files and stays; remove "
                  "it when nothing needs them\n");
        EXPECT_EQ(contents(u"kept"_s), "multi-relay\n");
        EXPECT_EQ(contents(u"left"_s), "") << transcript.toStdString();
        // No command is left to a group that the account took with it.
        EXPECT_FALSE(transcript.contains(u"does not exist"_s)) << transcript.toStdString();
    }
}

} // namespace
