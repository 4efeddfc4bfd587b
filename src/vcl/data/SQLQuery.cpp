#include "vcl/data/SQLQuery.h"

#include "core/Exceptions.h"
#include "vcl/data/SQLConnection.h"

TSQLQuery::TSQLQuery(TSQLConnection* connection) {
    setSqlConnection(connection);
}

TSQLQuery::~TSQLQuery() {
    if (connection_)
        connection_->detach(this);
}

void TSQLQuery::setSqlConnection(TSQLConnection* connection) {
    if (connection == connection_)
        return;
    close();
    if (connection_)
        connection_->detach(this);
    connection_ = connection;
    if (connection_)
        connection_->attach(this);
}

TSQLConnection& TSQLQuery::requireConnection() const {
    if (!connection_)
        throw EDatabaseError(
            QStringLiteral("The query \"%1\" has no connection").arg(sqlText().trimmed()));
    return *connection_;
}

void TSQLQuery::setSqlText(const QString& text) {
    close();
    core_.setStatement(text);
}

void TSQLQuery::setParameter(const QString& name, const QVariant& value) {
    core_.setParameter(name, value);
}

void TSQLQuery::open() {
    if (active())
        return;
    core_.open(requireConnection().session());
}

void TSQLQuery::close() {
    core_.close();
}

bool TSQLQuery::isEmpty() const {
    return core_.isEmpty();
}

const TField& TSQLQuery::fieldByName(QStringView name) const {
    return core_.fieldByName(name);
}

int TSQLQuery::execSql() {
    return core_.execute(requireConnection().session());
}
