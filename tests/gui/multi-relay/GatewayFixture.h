#pragma once

#include "programs/multi-relay/Unit1.h"
#include "testkit/StubSmsService.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// The real window of multi-relay under the offscreen platform: its settings
// folder is a temporary folder of the test's own, where the test
// writes config.ini (and db.mdb), the stub SMS service stands for the
// service, and error boxes are recorded.
class GatewayFixture : public testing::Test {
protected:
    GatewayFixture();
    ~GatewayFixture() override;

    QString folderPath() const { return folder.path(); }
    QString configPath() const;
    // The SMSGateway value that reaches the stub.
    QString gateway() const;

    // config.ini as the bytes given.
    void writeConfig(const QByteArray& text);
    // config.ini with the four keys.
    void writeSettings(const QString& dbtype, const QString& connectionString,
                       const QString& sendSpeed, const QString& smsGateway);
    QByteArray configText() const;

    // Creates the window and shows it, which starts the worker.
    multirelay::TForm1& start();
    // Destroys the window, as the end of the program does.
    void finish();

    QStringList lines() const;
    // Waits, handling events, until the condition holds; false after the time-out.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000);
    // Waits until the log holds this run of lines one after the other.
    bool waitForRun(const QStringList& run, int milliseconds = 60000);
    static bool containsRun(const QStringList& lines, const QStringList& run);
    // Waits until the stub has received this many requests.
    bool waitForRequests(std::size_t count, int milliseconds = 60000);

    // The decoded value of a key in the query of a request target.
    static QString queryValue(const std::string& target, const QString& key);

    QTemporaryDir folder;
    testkit::StubSmsService stub;
    QStringList errorBoxes;
    std::unique_ptr<multirelay::TForm1> form;
};

void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QStringList& list, std::ostream* os);
