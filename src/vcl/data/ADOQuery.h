#pragma once

#include "core/db/QueryCore.h"
#include "core/db/RowPost.h"
#include "vcl/data/Field.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class TADOConnection;

// An ADO query on a TADOConnection: a statement made of lines, opened as a
// select or executed. An open result keeps its first row only (the rest is
// never fetched) unless told to keep a few more; the current row can be edited and posted back to
// the database (see RowPost.h for how exactly that one row is written). Use it from the thread of
// its connection.
class TADOQuery {
public:
    enum class CursorLocation { Client, Server };
    enum class CursorType { Unspecified, ForwardOnly, Keyset, Dynamic, Static };
    enum class LockType { Unspecified, ReadOnly, Pessimistic, Optimistic, BatchOptimistic };
    enum class State { Inactive, Browse, Edit };

    explicit TADOQuery(TADOConnection* connection = nullptr);
    ~TADOQuery();
    TADOQuery(const TADOQuery&) = delete;
    TADOQuery& operator=(const TADOQuery&) = delete;

    TADOConnection* connection() const { return connection_; }
    void setConnection(TADOConnection* connection);

    // The statement's lines; changing them closes an open query.
    void addSqlLine(const QString& line);
    void setSqlText(const QString& text);
    void clearSql();
    // The lines joined by line breaks, with none at the end.
    QString sqlText() const;

    // Kept as settings: the result is always a client-side snapshot of its
    // first row, and a post is written at once. A read-only query refuses edit().
    CursorLocation cursorLocation() const { return cursorLocation_; }
    void setCursorLocation(CursorLocation location) { cursorLocation_ = location; }
    CursorType cursorType() const { return cursorType_; }
    void setCursorType(CursorType type) { cursorType_ = type; }
    LockType lockType() const { return lockType_; }
    void setLockType(LockType type) { lockType_ = type; }

    // A value for the statement's parameter ":name". Raises EDatabaseError when
    // the statement has no such parameter.
    void setParameter(const QString& name, const QVariant& value);

    // How many rows of a result open() keeps (default 1; at least 1); the
    // rest is never fetched. Takes effect at the next open.
    void setRowsKept(qsizetype count) { core_.setRowsKept(count); }

    // Opens the connection when it is closed, runs the select and keeps its
    // first row (or rows). Does nothing when already open. Raises EDatabaseError when
    // there is no connection or statement, or the statement fails.
    void open();
    // Drops the result and any unposted change, whatever the state.
    void close();
    bool active() const { return core_.active(); }
    State state() const;
    bool isEmpty() const;
    // Moves to the next kept row, dropping an unposted change; past the last
    // kept row the query is empty. Raises EDatabaseError when it is closed.
    void next();
    // A field of the current row; in edit mode with its new value.
    // The reference holds until the query closes, its statement changes, it
    // moves to the next row, or an edit begins, is posted or cancelled.
    const TField& fieldByName(QStringView name) const;

    // Runs a statement that gives no rows, opening the connection if needed;
    // the number of rows it affected.
    int execSql();

    // Edit mode for the current row. Raises EDatabaseError when the query is
    // closed, empty or read-only.
    void edit();
    // Raises EDatabaseError outside edit mode or for an unknown field.
    void setFieldValue(const QString& name, const QVariant& value);
    // Writes the changed fields to the row that was read and returns to
    // browsing. On failure the query stays in edit mode and the database
    // keeps what it had.
    void post();
    // Drops the unposted change.
    void cancel();

    // The fields by which post() finds the current row, with their values as
    // read (see rowIdentity in RowPost.h): what tells this row apart from any
    // other. Raises EDatabaseError when the query is closed or empty.
    TFieldList rowIdentity() const;

private:
    friend class TADOConnection;
    TADOConnection& requireConnection() const;
    void setStatement(const QString& text);
    void connectionClosing();

    TADOConnection* connection_ = nullptr;
    QStringList lines_;
    core::QueryCore core_;
    CursorLocation cursorLocation_ = CursorLocation::Client;
    CursorType cursorType_ = CursorType::Keyset;
    LockType lockType_ = LockType::Optimistic;
    bool editing_ = false;
    TFieldList edited_;
    core::FieldChanges changes_;
};
