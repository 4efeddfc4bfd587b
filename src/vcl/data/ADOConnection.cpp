/*
 * Holds one database session and a list of attached queries that it does not own. The session
 * exists exactly while the connection is open; a query gets it through session(), which opens it
 * on demand. A query that closes reports to queryClosed(), which may then close the session.
 */
#include "vcl/data/ADOConnection.h"

#include "core/Exceptions.h"
#include "core/db/DatabaseTarget.h"
#include "vcl/data/ADOQuery.h"

TADOConnection::~TADOConnection() {
    close();
    // A query may outlive the connection; with this pointer cleared, its destructor does not call
    // detach() here.
    for (TADOQuery* query : std::as_const(queries_))
        query->connection_ = nullptr;
}

void TADOConnection::setConnectionString(const QString& connectionString) {
    if (connected())
        throw EDatabaseError(
            QStringLiteral("The connection string cannot change while the connection is open"));
    connectionString_ = connectionString;
}

void TADOConnection::setSettingsFolder(const QString& folder) {
    if (connected())
        throw EDatabaseError(
            QStringLiteral("The settings folder cannot change while the connection is open"));
    settingsFolder_ = folder;
}

void TADOConnection::open() {
    if (connected())
        return;
    session_ = core::DatabaseSession::open(
        core::resolveConnectionString(connectionString_, settingsFolder_), isolationLevel_);
}

void TADOConnection::close() {
    // The queries drop their results while the session still exists; connectionClosing() does not
    // report back, so queryClosed() is not entered from this loop.
    for (TADOQuery* query : std::as_const(queries_))
        query->connectionClosing();
    session_.reset();
}

bool TADOConnection::ping() {
    return connected() && session_->ping();
}

core::DatabaseSession& TADOConnection::session() {
    open();
    return *session_;
}

void TADOConnection::attach(TADOQuery* query) {
    queries_.append(query);
}

void TADOConnection::detach(TADOQuery* query) {
    queries_.removeAll(query);
}

void TADOConnection::queryClosed() {
    if (keepConnection_)
        return;
    for (const TADOQuery* query : std::as_const(queries_)) {
        if (query->active())
            return;
    }
    close();
}
