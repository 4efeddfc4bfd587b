#include "core/db/EmbeddedDatabase.h"

#include "core/Exceptions.h"
#include "core/db/DatabaseTimeouts.h"
#include "core/text/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <chrono>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>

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

// Whether the file holds the queue table sendlist without the index of the
// rows not yet taken (a file made from an older schema/sqlite.sql); reads the
// schema only, and fails on a file that is no SQLite database.
QString untakenIndexMissingStatement() {
    return QStringLiteral(
        "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sendlist' "
        "COLLATE NOCASE) AND NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
        "name = 'sendlist_untaken' COLLATE NOCASE)");
}

// The index of schema/sqlite.sql through which the planner finds the due rows
// without walking the rows already taken. Once per file; a file that cannot
// take it now (read-only, locked by a writer, a table without these columns)
// is used without it, and the next opening tries again. A writer's lock is
// waited for briefly only, so that the gateway's poll is not held up. True
// when the index is there now.
bool addUntakenIndex(QSqlDatabase& db, sqlite3* handle, std::chrono::milliseconds lockWait) {
    sqlite3_busy_timeout(handle, 200);
    QSqlQuery create(db);
    const bool added = create.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS sendlist_untaken ON sendlist (id) WHERE vtag <> 1"));
    sqlite3_busy_timeout(handle, int(lockWait.count()));
    return added;
}

// The files seen to hold the index (or no queue table), by path, device and
// inode, so that a file put in the place of one is checked again: the
// check is a statement, and a connection per cycle would otherwise run it
// every cycle.
class CheckedFiles {
public:
    bool contains(const QString& file) const {
        const std::lock_guard lock(mutex_);
        return files_.contains(file);
    }
    void insert(const QString& file) {
        const std::lock_guard lock(mutex_);
        files_.insert(file);
    }

private:
    mutable std::mutex mutex_;
    QSet<QString> files_;
};

CheckedFiles& checkedFiles() {
    static CheckedFiles files;
    return files;
}

bool hasSqliteHeader(const QString& filePath) {
    QFile file(filePath);
    static const QByteArray header("SQLite format 3", 16); // with its NUL
    return file.open(QIODevice::ReadOnly) && file.read(header.size()) == header;
}

// Why the first read of a file fails. A database in write-ahead-log mode
// cannot even be read by an account that may not write the file or make its
// shared memory beside it: SQLite says "attempt to write a readonly
// database", which names no fault of the file itself.
QString unreadableFileMessage(const QFileInfo& file, sqlite3* handle, const QString& error) {
    const QString path = file.filePath();
    if ((sqlite3_extended_errcode(handle) & 0xff) == SQLITE_READONLY)
        return QStringLiteral("The database file %1 is a valid SQLite database, but read-only "
                              "for this account, and in write-ahead-log mode SQLite cannot read "
                              "it so (%2): the account must be able to write the file and make "
                              "files in %3")
            .arg(path, error, file.absolutePath());
    if (!hasSqliteHeader(path) && file.size() > 0)
        return QStringLiteral("The database file %1 is not an SQLite database: %2")
            .arg(path, error);
    return QStringLiteral("The database file %1 cannot be read: %2").arg(path, error);
}

} // namespace

void openEmbeddedDatabase(QSqlDatabase& db, const QString& filePath) {
    const QFileInfo file(filePath);
    struct stat status {};
    if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &status) != 0)
        throw EDatabaseError(QStringLiteral("The database file %1 does not exist").arg(filePath));
    if (!S_ISREG(status.st_mode))
        throw EDatabaseError(QStringLiteral("The database file %1 is not a file").arg(filePath));
    const QString identity = QStringLiteral("%1\n%2:%3")
                                 .arg(file.absoluteFilePath())
                                 .arg(quint64(status.st_dev))
                                 .arg(quint64(status.st_ino));
    // mode=rw opens an existing file only, so nothing is created even if the
    // file goes away in the meantime.
    db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1")
                             .arg(sqliteBusyTimeout(databaseTimeouts()).count()));
    if (!db.open())
        throw EDatabaseError(QStringLiteral("The database file %1 cannot be opened: %2")
                                 .arg(filePath, db.lastError().text()));
    sqlite3* handle = sqliteHandle(db);
    if (!handle)
        throw EDatabaseError(
            QStringLiteral("The SQLite driver gives no handle for %1").arg(filePath));
    if (!checkedFiles().contains(identity)) {
        bool lacksUntakenIndex = false;
        {
            QSqlQuery check(db);
            if (!check.exec(untakenIndexMissingStatement()))
                throw EDatabaseError(unreadableFileMessage(file, handle, check.lastError().text()));
            lacksUntakenIndex = check.next() && check.value(0).toBool();
        }
        if (!lacksUntakenIndex ||
            addUntakenIndex(db, handle, sqliteBusyTimeout(databaseTimeouts())))
            checkedFiles().insert(identity);
    }
    for (const char* name : {"now", "getdate"}) {
        if (sqlite3_create_function_v2(handle, name, 0, SQLITE_UTF8, nullptr, localTimeText,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EDatabaseError(
                QStringLiteral("The function %1() cannot be defined on %2: %3")
                    .arg(QLatin1String(name), filePath, QString::fromUtf8(sqlite3_errmsg(handle))));
    }
}

} // namespace core
