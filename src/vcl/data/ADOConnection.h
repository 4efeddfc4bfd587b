#pragma once

#include "core/db/DatabaseSession.h"

#include <QList>
#include <QString>
#include <memory>

class TADOQuery;

// An ADO connection: an OLE DB connection string (or "FILE NAME=x.udl"),
// resolved by its provider when the connection opens (DatabaseTarget.h), its
// relative file names from the settings folder given.
// Opening makes a Qt SQL connection of its own in the calling thread; closing
// closes the queries on it first and removes that connection again. Use the
// object, and the queries on it, from one thread.
class TADOConnection {
public:
    TADOConnection() = default;
    // Closes, and leaves the queries on it without a connection.
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    const QString& connectionString() const { return connectionString_; }
    // Raises EDatabaseError while the connection is open.
    void setConnectionString(const QString& connectionString);
    // The folder of the program's settings files, where a relative data link
    // file or database file of the connection string lies. Raises
    // EDatabaseError while the connection is open.
    const QString& settingsFolder() const { return settingsFolder_; }
    void setSettingsFolder(const QString& folder);
    // Kept as a setting: there is no login dialog, the connection string
    // carries the login.
    bool loginPrompt() const { return loginPrompt_; }
    void setLoginPrompt(bool on) { loginPrompt_ = on; }
    // Off: the connection closes when its last open query closes.
    bool keepConnection() const { return keepConnection_; }
    void setKeepConnection(bool on) { keepConnection_ = on; }
    // The transaction isolation of the sessions it opens (DatabaseSession.h);
    // takes effect at the next open.
    using IsolationLevel = core::DatabaseSession::Isolation;
    IsolationLevel isolationLevel() const { return isolationLevel_; }
    void setIsolationLevel(IsolationLevel level) { isolationLevel_ = level; }

    // Does nothing when already open. Raises EDatabaseError naming the
    // provider, the data link file or the server when the connection fails.
    void open();
    void close();
    bool connected() const { return session_ != nullptr; }
    // Whether the open connection still answers (false when closed, or when
    // the server has gone or dropped the connection).
    bool ping();

private:
    friend class TADOQuery;
    core::DatabaseSession& session();
    void attach(TADOQuery* query);
    void detach(TADOQuery* query);
    void queryClosed();

    QString connectionString_;
    QString settingsFolder_;
    bool loginPrompt_ = true;
    bool keepConnection_ = true;
    IsolationLevel isolationLevel_ = IsolationLevel::DatabaseDefault;
    std::unique_ptr<core::DatabaseSession> session_;
    QList<TADOQuery*> queries_;
};
