#include "tests/gui/multi-relay/GatewayFixture.h"

#include "core/text/AnsiCodePage.h"
#include "core/text/Clock.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/LogMemo.h"

#include <QFile>
#include <QTest>

GatewayFixture::GatewayFixture() {
    TApplication::setErrorBoxHandlerForTesting([this](const QString& caption, const QString& text) {
        errorBoxes << caption + u'|' + text;
    });
}

GatewayFixture::~GatewayFixture() {
    finish();
    core::setClockForTesting({});
    TApplication::setErrorBoxHandlerForTesting({});
}

QString GatewayFixture::configPath() const {
    return folder.filePath(QStringLiteral("config.ini"));
}

QString GatewayFixture::gateway() const {
    return stub.baseUrl() + QStringLiteral("/sys_port/gateway/");
}

void GatewayFixture::writeConfig(const QByteArray& text) {
    QFile file(configPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void GatewayFixture::writeSettings(const QString& dbtype, const QString& connectionString,
                                   const QString& sendSpeed, const QString& smsGateway) {
    writeConfig((QStringLiteral("[config]\ndbtype=") + dbtype +
                 QStringLiteral("\nConnecationstring=") + connectionString +
                 QStringLiteral("\nsend_speed=") + sendSpeed + QStringLiteral("\nSMSGateway=") +
                 smsGateway + u'\n')
                    .toUtf8());
}

QByteArray GatewayFixture::configText() const {
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

multirelay::TForm1& GatewayFixture::start() {
    form = std::make_unique<multirelay::TForm1>(folder.path());
    form->show();
    return *form;
}

void GatewayFixture::finish() {
    form.reset();
    // Deleted tray icons and hidden windows go with the next pass of events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList GatewayFixture::lines() const {
    QStringList all;
    for (qsizetype i = 0; i < form->memo1()->lineCount(); ++i)
        all << form->memo1()->line(i);
    return all;
}

bool GatewayFixture::waitFor(const std::function<bool()>& condition, int milliseconds) {
    return QTest::qWaitFor(condition, milliseconds);
}

bool GatewayFixture::containsRun(const QStringList& lines, const QStringList& run) {
    for (qsizetype i = 0; i + run.size() <= lines.size(); ++i)
        if (lines.mid(i, run.size()) == run)
            return true;
    return false;
}

bool GatewayFixture::waitForRun(const QStringList& run, int milliseconds) {
    return waitFor([&] { return containsRun(lines(), run); }, milliseconds);
}

bool GatewayFixture::waitForRequests(std::size_t count, int milliseconds) {
    return waitFor([&] { return stub.requests().size() >= count; }, milliseconds);
}

// Values travel as percent-encoded bytes of the ANSI code page.
QString GatewayFixture::queryValue(const std::string& target, const QString& key) {
    const QByteArray text = QByteArray::fromStdString(target);
    const QByteArray query = text.mid(text.indexOf('?') + 1);
    for (const QByteArray& pair : query.split('&')) {
        if (pair.startsWith(key.toLatin1() + '='))
            return core::fromAnsi(QByteArray::fromPercentEncoding(pair.mid(key.size() + 1)));
    }
    return QStringLiteral("<no key %1>").arg(key);
}

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << ']';
}
