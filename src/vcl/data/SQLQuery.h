#pragma once

#include "core/db/QueryCore.h"
#include "vcl/data/Field.h"

#include <QString>
#include <QVariant>

class TSQLConnection;

// A dbExpress query on a TSQLConnection: a statement text, opened as a select
// (its first row is kept, the rest is never fetched) or executed as a
// prepared statement with named parameters (":name"). Use it from the thread
// of its connection.
class TSQLQuery {
public:
    explicit TSQLQuery(TSQLConnection* connection = nullptr);
    ~TSQLQuery();
    TSQLQuery(const TSQLQuery&) = delete;
    TSQLQuery& operator=(const TSQLQuery&) = delete;

    TSQLConnection* sqlConnection() const { return connection_; }
    void setSqlConnection(TSQLConnection* connection);

    // Replacing the statement closes an open query.
    void setSqlText(const QString& text);
    const QString& sqlText() const { return core_.statement(); }

    // Kept as a setting (-1: no limit); long text and BLOB values are always
    // fetched whole.
    int maxBlobSize() const { return maxBlobSize_; }
    void setMaxBlobSize(int size) { maxBlobSize_ = size; }

    // A value for the parameter ":name". Raises EDatabaseError when the
    // statement has no such parameter.
    void setParameter(const QString& name, const QVariant& value);

    // Connects when disconnected, runs the select and keeps its first row.
    // Does nothing when already open.
    void open();
    void close();
    bool active() const { return core_.active(); }
    bool isEmpty() const;
    // A field of the first row; the reference holds until the query closes.
    const TField& fieldByName(QStringView name) const;

    // Prepares the statement, binds the parameters and runs it; the number of
    // rows it matched.
    int execSql();

private:
    friend class TSQLConnection;
    TSQLConnection& requireConnection() const;

    TSQLConnection* connection_ = nullptr;
    core::QueryCore core_;
    int maxBlobSize_ = -1;
};
