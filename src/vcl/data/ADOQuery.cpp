/*
 * Joins the statement's lines into one text, runs it through core_ on the connection's session,
 * and edits the current row on a copy. edit() fills edited_ from the row, setFieldValue() changes
 * that copy and records the column in changes_, and post() writes the changes and makes the copy
 * the current row. editing_ tells whether the copy counts; closing, moving on, posting and
 * cancelling reset it together with changes_.
 */
#include "vcl/data/ADOQuery.h"

#include "core/Exceptions.h"
#include "vcl/data/ADOConnection.h"

TADOQuery::TADOQuery(TADOConnection* connection) {
    setConnection(connection);
}

TADOQuery::~TADOQuery() {
    if (connection_)
        connection_->detach(this);
}

void TADOQuery::setConnection(TADOConnection* connection) {
    if (connection == connection_)
        return;
    // Closed while the old connection is still set, so that it hears of this and can close itself
    // when it is not kept open.
    close();
    if (connection_)
        connection_->detach(this);
    connection_ = connection;
    if (connection_)
        connection_->attach(this);
}

TADOConnection& TADOQuery::requireConnection() const {
    if (!connection_)
        throw EDatabaseError(QStringLiteral("The query \"%1\" has no connection").arg(sqlText()));
    return *connection_;
}

void TADOQuery::setStatement(const QString& text) {
    close();
    core_.setStatement(text);
}

void TADOQuery::addSqlLine(const QString& line) {
    lines_.append(line);
    setStatement(sqlText());
}

void TADOQuery::setSqlText(const QString& text) {
    lines_ = text.split(u'\n');
    for (QString& line : lines_) {
        // For example "a\r\nb\r\n" splits into "a\r", "b\r" and "", which leaves the lines a and b
        // and the statement "a\nb".
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // As with a list of lines, a final line break adds no empty line.
    if (!lines_.isEmpty() && lines_.back().isEmpty())
        lines_.removeLast();
    setStatement(sqlText());
}

void TADOQuery::clearSql() {
    lines_.clear();
    setStatement(QString());
}

QString TADOQuery::sqlText() const {
    return lines_.join(u'\n');
}

void TADOQuery::setParameter(const QString& name, const QVariant& value) {
    core_.setParameter(name, value);
}

void TADOQuery::open() {
    if (active())
        return;
    core_.open(requireConnection().session());
}

void TADOQuery::close() {
    // Read before core_.close() ends the result: only a query that was open reports, so changing
    // the text of a closed one does not close the connection.
    const bool wasActive = active();
    editing_ = false;
    changes_.clear();
    core_.close();
    if (wasActive && connection_)
        connection_->queryClosed();
}

void TADOQuery::connectionClosing() {
    editing_ = false;
    changes_.clear();
    core_.close();
}

TADOQuery::State TADOQuery::state() const {
    if (!active())
        return State::Inactive;
    return editing_ ? State::Edit : State::Browse;
}

bool TADOQuery::isEmpty() const {
    return core_.isEmpty();
}

void TADOQuery::next() {
    core_.next();
    editing_ = false;
    changes_.clear();
}

const TField& TADOQuery::fieldByName(QStringView name) const {
    // core_ does the lookup first even in edit mode, so an error it raises comes before edited_ is
    // read.
    const TField& field = core_.fieldByName(name);
    return editing_ ? edited_.fieldByName(name) : field;
}

int TADOQuery::execSql() {
    return core_.execute(requireConnection().session());
}

void TADOQuery::edit() {
    if (editing_)
        return;
    if (isEmpty())
        throw EDatabaseError(
            QStringLiteral("There is no row to edit: the result of \"%1\" is empty")
                .arg(sqlText().trimmed()));
    if (lockType_ == LockType::ReadOnly)
        throw EDatabaseError(
            QStringLiteral("The query \"%1\" is read-only").arg(sqlText().trimmed()));
    edited_ = core_.row();
    changes_.clear();
    editing_ = true;
}

void TADOQuery::setFieldValue(const QString& name, const QVariant& value) {
    if (!editing_)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be set: the query is not in edit "
                                            "mode")
                                 .arg(name));
    edited_.setValue(name, value);
    // The entry goes under the name the field itself carries, and an earlier one is replaced:
    // setting a field to 1 and then to 2 leaves one change, with 2.
    const QString column = edited_.fieldByName(name).fieldName();
    changes_.removeIf([&](const auto& change) { return change.first == column; });
    changes_.append({column, value});
}

void TADOQuery::post() {
    if (!editing_)
        throw EDatabaseError(QStringLiteral("There is no change to post: the query is not in edit "
                                            "mode"));
    // core_ still holds the row as it was read, which is passed along with the changes. If this
    // throws, the lines below do not run, so edit mode, edited_ and changes_ stay for another
    // post() or a cancel().
    core::postRowChanges(requireConnection().session(), sqlText(), core_.row(), changes_);
    core_.replaceRow(edited_);
    editing_ = false;
    changes_.clear();
}

void TADOQuery::cancel() {
    editing_ = false;
    changes_.clear();
}

TFieldList TADOQuery::rowIdentity() const {
    if (isEmpty())
        throw EDatabaseError(QStringLiteral("There is no row: the result of \"%1\" is empty")
                                 .arg(sqlText().trimmed()));
    return core::rowIdentity(requireConnection().session(), sqlText(), core_.row());
}
