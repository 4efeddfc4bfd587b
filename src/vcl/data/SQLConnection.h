#pragma once

#include "core/db/DatabaseSession.h"
#include "vcl/data/NameValueList.h"

#include <QList>
#include <QString>
#include <memory>

class TSQLQuery;

namespace vcl {

// The session that a TSQLConnection with these Params opens (see below).
// Raises EDatabaseError naming the server when the connection fails.
std::unique_ptr<core::DatabaseSession> openMySqlSession(const NameValueList& params);

} // namespace vcl

// A dbExpress connection to a MySQL or MariaDB server, made through Qt SQL's
// QMYSQL driver. The driver and vendor library settings are kept as settings:
// no file is loaded from them. The server comes from Params:
// - HostName "localhost" (or none): the server's default local socket, as
//   MySQL clients reach it (the environment's MYSQL_UNIX_PORT names another);
// - any other HostName: TCP to port 3306;
// - extensions (for tests; an ordinary HostName never takes these forms):
//   "host:port" or "[v6-address]:port" for another TCP port ("localhost:port"
//   means 127.0.0.1), and an absolute path for a Unix socket;
// - Database, User_Name, Password as given; an absent name passes nothing.
// Connecting makes a Qt SQL connection of its own in the calling thread;
// disconnecting closes the queries on it first. Use the object, and the
// queries on it, from one thread.
class TSQLConnection {
public:
    TSQLConnection() = default;
    // Disconnects, and leaves the queries on it without a connection.
    ~TSQLConnection();
    TSQLConnection(const TSQLConnection&) = delete;
    TSQLConnection& operator=(const TSQLConnection&) = delete;

    const QString& connectionName() const { return connectionName_; }
    void setConnectionName(const QString& name) { connectionName_ = name; }
    // Only "MySQL" can connect.
    const QString& driverName() const { return driverName_; }
    void setDriverName(const QString& name) { driverName_ = name; }
    const QString& getDriverFunc() const { return getDriverFunc_; }
    void setGetDriverFunc(const QString& name) { getDriverFunc_ = name; }
    const QString& libraryName() const { return libraryName_; }
    void setLibraryName(const QString& path) { libraryName_ = path; }
    const QString& vendorLib() const { return vendorLib_; }
    void setVendorLib(const QString& path) { vendorLib_ = path; }
    // Kept as a setting: there is no login dialog, Params carry the login.
    bool loginPrompt() const { return loginPrompt_; }
    void setLoginPrompt(bool on) { loginPrompt_ = on; }

    vcl::NameValueList& params() { return params_; }
    const vcl::NameValueList& params() const { return params_; }

    // Raises EDatabaseError naming the driver or the server when the
    // connection fails. Does nothing when already connected.
    void open();
    void close();
    void setConnected(bool on);
    bool connected() const { return session_ != nullptr; }
    // Whether the open connection still answers (false when closed, or when
    // the server has gone or dropped the connection).
    bool ping();

private:
    friend class TSQLQuery;
    core::DatabaseSession& session();
    void attach(TSQLQuery* query);
    void detach(TSQLQuery* query);

    QString connectionName_;
    QString driverName_;
    QString getDriverFunc_;
    QString libraryName_;
    QString vendorLib_;
    bool loginPrompt_ = true;
    vcl::NameValueList params_;
    std::unique_ptr<core::DatabaseSession> session_;
    QList<TSQLQuery*> queries_;
};
