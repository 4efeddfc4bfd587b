#include "core/db/EmbeddedDatabase.h"

#include "core/Exceptions.h"
#include "core/db/DatabaseTimeouts.h"
#include "core/text/Clock.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <sqlite3.h>

namespace core {

namespace {

void localTimeText(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text =
        currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

void openEmbeddedDatabase(QSqlDatabase& db, const QString& filePath) {
    const QFileInfo file(filePath);
    if (!file.exists())
        throw EDatabaseError(QStringLiteral("The database file %1 does not exist").arg(filePath));
    if (!file.isFile())
        throw EDatabaseError(QStringLiteral("The database file %1 is not a file").arg(filePath));
    // mode=rw opens an existing file only, so nothing is created even if the
    // file goes away in the meantime.
    db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1")
                             .arg(sqliteBusyTimeout(databaseTimeouts()).count()));
    if (!db.open())
        throw EDatabaseError(QStringLiteral("The database file %1 cannot be opened: %2")
                                 .arg(filePath, db.lastError().text()));
    {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            throw EDatabaseError(
                QStringLiteral("The database file %1 is not an SQLite database: %2")
                    .arg(filePath, check.lastError().text()));
    }
    sqlite3* handle = sqliteHandle(db);
    if (!handle)
        throw EDatabaseError(
            QStringLiteral("The SQLite driver gives no handle for %1").arg(filePath));
    for (const char* name : {"now", "getdate"}) {
        if (sqlite3_create_function_v2(handle, name, 0, SQLITE_UTF8, nullptr, localTimeText,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EDatabaseError(
                QStringLiteral("The function %1() cannot be defined on %2: %3")
                    .arg(QLatin1String(name), filePath, QString::fromUtf8(sqlite3_errmsg(handle))));
    }
}

} // namespace core
