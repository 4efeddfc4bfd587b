#pragma once

#include "testkit/QueueDatabase.h"

#include <QString>
#include <QTemporaryDir>

// multi-relay as an operator sets it up: the built program (the test
// target's RELAY_MULTI_RELAY_PROGRAM) copied into a folder of the test's own,
// the embedded database file beside it and config.ini naming it, followed
// by the given settings lines.
class MultiRelayFolder {
public:
    explicit MultiRelayFolder(const QString& settings = {});

    void writeConfig(const QString& text) const;

    QString program() const { return program_; }
    QString configPath() const { return folder_.filePath(QStringLiteral("config.ini")); }
    QString folder() const { return folder_.path(); }
    testkit::QueueDatabase& queue() { return queue_; }

private:
    QTemporaryDir folder_;
    testkit::QueueDatabase queue_;
    QString program_;
};
