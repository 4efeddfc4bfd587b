/*
 * Judges a unit file in two ways: its own lines are compared as text, then systemd-analyze runs as
 * a child process and its verdict is read from what it prints. Each run comes back as an exit code
 * with the merged output, so a failed check can show what the tool said. A failed ASSERT leaves
 * the function at once, so an unreadable file or a bad watchdog line means the tool is not run.
 */
#include "tests/system/ServiceUnits.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    // Stays -1 after a timeout, a failed start or a crash, so a comparison with 0 fails.
    int exitCode = -1;
    QString output;
};

Run systemdAnalyze(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"systemd-analyze"_s, arguments);
    Run run;
    // Also false when the program could not be started, not just after 60 seconds.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Reaps the killed child before `process` is destroyed.
        process.waitForFinished();
        run.output = u"systemd-analyze did not end: "_s + process.errorString();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

} // namespace

void expectGatewayUnit(const QString& unitFile, const QString& gateway,
                       const QString& programFolder, const QString& settingsFolder, bool verify) {
    QFile file(unitFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << unitFile.toStdString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Whole lines must match exactly: trailing spaces or an extra path on ReadWritePaths fail.
    for (const QString& line :
         {u"Type=notify"_s, u"ExecStart="_s + programFolder + u'/' + gateway,
          u"ReadWritePaths="_s + settingsFolder, u"ProtectSystem=strict"_s, u"ProtectHome=yes"_s,
          u"PrivateTmp=yes"_s, u"NoNewPrivileges=yes"_s, u"User=sms-relay"_s})
        EXPECT_TRUE(lines.contains(line))
            << line.toStdString() << " is not in " << unitFile.toStdString();
    // Above the longest cycle with every wait at its bound (about 160 s)
    // and the longest pause between ticks (30 s).
    const QStringList watchdog = lines.filter(QRegularExpression(u"^WatchdogSec=\\d+$"_s));
    // A value with a unit, such as 200s, does not match the pattern and counts as none.
    ASSERT_EQ(watchdog.size(), 1) << unitFile.toStdString();
    // 160 + 30 = 190, so 191 is the lowest value that passes.
    EXPECT_GT(watchdog.first().section(u'=', 1).toInt(), 190);

    if (verify) {
        const Run verified = systemdAnalyze({u"verify"_s, u"--man=no"_s, unitFile});
        EXPECT_EQ(verified.exitCode, 0) << verified.output.toStdString();
        // Warnings fail the check even when the exit code is 0.
        EXPECT_TRUE(verified.output.isEmpty()) << verified.output.toStdString();
    }

    const Run security = systemdAnalyze({u"security"_s, u"--offline=true"_s, unitFile});
    // "Overall exposure level for a.service: 2.4 OK" yields "2.4" and "OK"; output of a failed run
    // has no match and stops at the ASSERT.
    const QRegularExpressionMatch rating =
        QRegularExpression(u"Overall exposure level for \\S+: (\\d+\\.\\d) (\\w+)"_s)
            .match(security.output);
    ASSERT_TRUE(rating.hasMatch()) << security.output.toStdString();
    std::printf("%s: systemd-analyze security: %s %s\n", qPrintable(gateway),
                qPrintable(rating.captured(1)), qPrintable(rating.captured(2)));
    EXPECT_LE(rating.captured(1).toDouble(), 3.0) << security.output.toStdString();
    EXPECT_EQ(rating.captured(2), u"OK"_s);
}
