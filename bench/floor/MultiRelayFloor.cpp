/*
 * Runs one bare pass over the sendlist queue: floorCycle opens a Connection, picks the lowest due
 * id, marks the row, sends it to the gateway by HTTP GET and stores the answer. A database step
 * that fails throws std::runtime_error through fail, while a failed request ends up as text in
 * sendvtag. Connection keeps just a Qt connection name, and its methods look the handle up by it.
 */
#include "bench/floor/MultiRelayFloor.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <curl/curl.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace floorcycle {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString nowText() {
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    // libcurl takes a return value other than the size it passed as a write error and ends the
    // transfer.
    return size * count;
}

// One HTTP exchange as libcurl does it plainly: status and body.
QString plainGet(const QString& url) {
    CURL* handle = curl_easy_init();
    std::string body;
    const QByteArray target = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, target.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(handle) == CURLE_OK)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    // A 200 gives the trimmed body, another status its number, such as "503", and a transfer that
    // failed "0", even if part of a body had arrived.
    return status == 200 ? QString::fromStdString(body).trimmed() : QString::number(status);
}

QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

Connection::Connection(const FloorDatabase& database) {
    static int counter = 0;
    name_ = u"floor-%1"_s.arg(++counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(database.driver, name_);
    db.setDatabaseName(database.databaseName);
    if (!db.open())
        fail(u"cannot open %1: %2"_s.arg(database.databaseName, db.lastError().text()));
    if (database.embedded) {
        // The statement for Access files calls now(); SQLite has none of its own.
        sqlite3* handle = *static_cast<sqlite3* const*>(db.driver()->handle().constData());
        sqlite3_create_function_v2(
            handle, "now", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context* context, int, sqlite3_value**) {
                const QByteArray text = nowText().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the text, whose buffer is gone when this
                // function returns.
                sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            },
            nullptr, nullptr, nullptr);
    }
}

Connection::~Connection() {
    // The handle here is a temporary, gone before removeDatabase, which warns while a connection
    // is still in use.
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase Connection::db() const {
    return QSqlDatabase::database(name_, false);
}

void Connection::exec(const QString& statement) {
    QSqlQuery query(db());
    if (!query.exec(statement))
        fail(statement + u": "_s + query.lastError().text());
}

long Connection::count(const QString& statement) {
    QSqlQuery query(db());
    if (!query.exec(statement) || !query.next())
        fail(statement + u": "_s + query.lastError().text());
    return query.value(0).toLongLong();
}

// A NULL in vtag, intime or userid makes its comparison NULL, so such a row is not picked.
QString dueRowStatement(const QString& dbtype) {
    if (dbtype == u"access")
        return u"select * from sendlist where vtag<>1 and intime<=now() and userid<>'' order by "
               u"id asc "_s;
    return u"select * from sendlist where vtag<>1 and intime<='"_s + nowText() +
           u"' and userid<>'' order by id asc "_s;
}

bool floorCycle(const FloorDatabase& database, const QString& gateway) {
    // Declared before the queries, so they are destroyed first and no longer use the connection
    // when its destructor removes it.
    Connection c(database);
    if (!database.sessionStatement.isEmpty())
        c.exec(database.sessionStatement);
    QSqlQuery select(c.db());
    select.setForwardOnly(true);
    if (!select.exec(dueRowStatement(database.dbtype)))
        fail(u"floor select: "_s + select.lastError().text());
    if (!select.next())
        return false;
    const int id = select.value(u"id"_s).toInt();
    const QString userid = select.value(u"userid"_s).toString();
    const QString pwd = select.value(u"pwd"_s).toString();
    const QString mobno = select.value(u"mobno"_s).toString();
    const QString msg = select.value(u"msg"_s).toString();
    // Ends the read before the same connection writes; the row's values are already copied out.
    select.finish();
    // Marked before the request goes out: if a later step throws, the row stays at vtag 1 and is
    // not picked again.
    c.exec(u" update sendlist set vtag=1 where id=%1 "_s.arg(id));
    // Trimmed first, then encoded: " a&b " goes out as a%26b, so the & does not start a new
    // parameter.
    const QString url = gateway + u"?id="_s + encoded(userid.trimmed()) + u"&pwd="_s +
                        encoded(pwd.trimmed()) + u"&to="_s + encoded(mobno.trimmed()) +
                        u"&content="_s + encoded(msg.trimmed()) + u"&o="_s + encoded(nowText()) +
                        u"&time="_s;
    const QString answer = plainGet(url);
    QSqlQuery update(c.db());
    update.prepare(u"update sendlist set sendvtag=? where id=?"_s);
    update.addBindValue(answer);
    update.addBindValue(id);
    if (!update.exec())
        fail(u"floor update: "_s + update.lastError().text());
    return true;
}

} // namespace floorcycle
