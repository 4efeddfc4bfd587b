#include "bench/faults/QueueWriter.h"

#include "bench/faults/RunLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

const QString dateTimeFormat = u"yyyy-MM-dd HH:mm:ss"_s;

// What goes inside a text value, the token aside.
const QStringList pieces = {
    u"短信"_s, u"测试内容"_s, u"你好"_s, u"'"_s,    u"\""_s,  u"''"_s, u"O'Brien"_s, u"&"_s,
    u"a&b"_s,  u"&time=1"_s,  u"%"_s,    u"100%"_s, u"%20"_s, u"#"_s,  u"\n"_s,      u"\r\n"_s,
    u"a"_s,    u"Z9"_s,       u"+"_s,    u"€"_s,    u"𠀀"_s,  u"="_s,  u"?"_s,       u"\\"_s,
    u";"_s,    u"，"_s,       u"。"_s,   u" "_s,    u"\t"_s};
// What stands at a value's ends: characters of code 32 or less, which the
// gateways trim away.
const QStringList pads = {u""_s, u""_s, u" "_s, u"  "_s, u"\t"_s, u"\r\n"_s, u" \n "_s, u"\n"_s};

// Qt SQL binds a null QString as NULL: an empty value is bound as empty text.
QVariant bound(const Text& text) {
    if (!text)
        return QVariant(QMetaType::fromType<QString>());
    return QVariant(text->isNull() ? u""_s : *text);
}

// The client library's codes for a server that cannot be reached or went away.
bool lostServer(const QSqlError& error) {
    static const QStringList codes = {u"2002"_s, u"2003"_s, u"2006"_s, u"2013"_s, u"2055"_s};
    return codes.contains(error.nativeErrorCode());
}

} // namespace

bool intimeUnreadable(const WrittenRow& row) {
    return row.intime == zeroDateTime || row.intime == invalidDateTime;
}

RowFactory::RowFactory(unsigned seed, bool dueUnsendable)
    : random_(seed)
    , dueUnsendable_(dueUnsendable) {}

QString RowFactory::content(int maxPieces) {
    QString text;
    const int count = std::uniform_int_distribution<int>(1, maxPieces)(random_);
    for (int i = 0; i < count; ++i)
        text += pieces[std::uniform_int_distribution<qsizetype>(0, pieces.size() - 1)(random_)];
    return text;
}

QString RowFactory::column(int maxPieces, double emptyShare) {
    std::uniform_real_distribution<double> share(0, 1);
    const auto pad = [&] {
        return pads[std::uniform_int_distribution<qsizetype>(0, pads.size() - 1)(random_)];
    };
    const double r = share(random_);
    if (r < emptyShare)
        return {};
    if (r < emptyShare + 0.05)
        return pad() + u" "_s; // blanks alone: empty once trimmed
    // Content that starts and ends with a visible character, so that the pads
    // are all that trimming takes away.
    return pad() + u"<"_s + content(maxPieces) + u">"_s + pad();
}

WrittenRow RowFactory::next(int id, const QDateTime& now) {
    std::uniform_real_distribution<double> share(0, 1);
    WrittenRow row;
    row.id = id;
    row.userid = column(2, 0.10);
    row.pwd = column(2, 0.10);
    row.mobno = column(4, 0.10);
    row.msg = column(6, 0.10);
    // A NUL inside msg, which every gateway must send whole (as %00): in
    // every tenth row, so that a short run has a few.
    if (id % 10 == 5)
        row.msg = u" <"_s + content(3) + QChar(0) + content(3) + u">\n"_s;
    // The token goes into the first of msg, mobno, pwd, userid with content;
    // a row with none gets it in msg.
    const QString token = u"[#%1]"_s.arg(id);
    Text* carrier = nullptr;
    for (Text* candidate : {&row.msg, &row.mobno, &row.pwd, &row.userid})
        if (!carrier && candidate->value().contains(u'<'))
            carrier = candidate;
    if (carrier)
        carrier->value().insert(carrier->value().indexOf(u'<') + 1, token);
    else
        row.msg = u" <"_s + token + u">\n"_s;
    row.sendvtag = u"初值 '%1' \"&%#\n未发"_s.arg(id);

    const double kind = share(random_);
    bool neverDue = true;
    row.vtag = 0;
    row.intime = now.toString(dateTimeFormat);
    if (kind < 0.04) {
        row.vtag.reset();
    } else if (kind < 0.07) {
        row.intime.reset();
    } else if (kind < 0.10) {
        row.intime = now.addDays(1).toString(dateTimeFormat);
    } else {
        neverDue = false;
        if (kind < 0.20)
            row.intime = now.addSecs(std::uniform_int_distribution<int>(3, 25)(random_))
                             .toString(dateTimeFormat);
        else if (kind < 0.23) // midnight of an earlier day: the date alone
            row.intime = now.date().addDays(-1).toString(u"yyyy-MM-dd"_s);
        else
            row.intime = now.addSecs(-std::uniform_int_distribution<int>(0, 300)(random_))
                             .toString(dateTimeFormat);
        const double flag = share(random_);
        row.vtag = flag < 0.85 ? 0 : flag < 0.90 ? 2 : flag < 0.95 ? -1 : 100;
    }
    // A NULL text column: in any row where due rows may carry one, else only
    // in rows that are never due.
    if ((dueUnsendable_ && share(random_) < 0.08) ||
        (!dueUnsendable_ && neverDue && share(random_) < 0.5)) {
        Text* columns[] = {&row.userid, &row.pwd, &row.mobno, &row.msg};
        columns[std::uniform_int_distribution<int>(0, 3)(random_)]->reset();
    }
    if (dueUnsendable_ && !neverDue && share(random_) < 0.03)
        row.intime = share(random_) < 0.5 ? zeroDateTime : invalidDateTime;
    return row;
}

WrittenRow RowFactory::frontRow(int id, const QDateTime& now, const QString& flaw, int vtag) {
    WrittenRow row;
    row.id = id;
    row.userid = u" <acct%1>"_s.arg(id);
    row.pwd = u"<pw'&%#>"_s;
    row.mobno = u"<13800000000>\n"_s;
    row.msg = u"<NULL 行 [#%1] \"&%#\n>"_s.arg(id);
    row.sendvtag = u"初值 '%1' \"&%#\n未发"_s.arg(id);
    row.intime = now.addSecs(-600).toString(dateTimeFormat);
    row.vtag = vtag;
    row.frontPhase = true;
    if (flaw == u"userid")
        row.userid.reset();
    else if (flaw == u"pwd")
        row.pwd.reset();
    else if (flaw == u"mobno")
        row.mobno.reset();
    else if (flaw == u"msg")
        row.msg.reset();
    else if (flaw == u"zero date")
        row.intime = zeroDateTime;
    else if (flaw == u"invalid date")
        row.intime = invalidDateTime;
    return row;
}

bool insertRow(QSqlDatabase& db, const WrittenRow& row, QSqlError* error) {
    QSqlQuery query(db);
    // The server's strict mode refuses an invalid date: such a row's insert
    // runs under a mode that lets it (and a zero date) in.
    const QString mode =
        intimeUnreadable(row) ? u"SET STATEMENT sql_mode='ALLOW_INVALID_DATES' FOR "_s : QString();
    const bool ok =
        query.prepare(mode + u"INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag, "
                             "sendvtag) VALUES (:id, :userid, :pwd, :mobno, :msg, :intime, :vtag, "
                             ":sendvtag)"_s) &&
        [&] {
            query.bindValue(u":id"_s, row.id);
            query.bindValue(u":userid"_s, bound(row.userid));
            query.bindValue(u":pwd"_s, bound(row.pwd));
            query.bindValue(u":mobno"_s, bound(row.mobno));
            query.bindValue(u":msg"_s, bound(row.msg));
            query.bindValue(u":intime"_s, bound(row.intime));
            query.bindValue(u":vtag"_s,
                            row.vtag ? QVariant(*row.vtag) : QVariant(QMetaType::fromType<int>()));
            query.bindValue(u":sendvtag"_s, bound(row.sendvtag));
            return query.exec();
        }();
    if (!ok && error)
        *error = query.lastError();
    return ok;
}

QSqlDatabase openRootConnection(const QString& name, const QString& socketPath,
                                const QString& database) {
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(u"QMYSQL"_s, name);
    db.setUserName(u"root"_s);
    db.setDatabaseName(database);
    db.setConnectOptions(u"UNIX_SOCKET=%1;MYSQL_OPT_CONNECT_TIMEOUT=2;MYSQL_OPT_READ_TIMEOUT=20;"
                         "MYSQL_OPT_WRITE_TIMEOUT=20"_s.arg(socketPath));
    db.open();
    return db;
}

QueueWriter::QueueWriter(const QString& socketPath, RowFactory factory, double meanIntervalSeconds,
                         int firstId, RunLog& log)
    : socketPath_(socketPath)
    , factory_(std::move(factory))
    , meanInterval_(meanIntervalSeconds)
    , nextId_(firstId)
    , log_(log) {}

QueueWriter::~QueueWriter() {
    stop();
}

void QueueWriter::start() {
    thread_ = std::thread([this] { run(); });
}

void QueueWriter::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<WrittenRow> QueueWriter::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

void QueueWriter::run() {
    const QString name = u"queue_writer"_s;
    {
        std::mt19937 random(unsigned(nextId_) * 31u + 7u);
        std::exponential_distribution<double> interval(1.0 / meanInterval_);
        QSqlDatabase db = openRootConnection(name, socketPath_);
        const auto connected = [&] {
            while (!db.isOpen()) {
                // Waits for the server to come back; the harness starts it again.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                db = openRootConnection(name, socketPath_);
            }
        };
        while (!stopping_) {
            const double until = runSeconds() + interval(random);
            while (!stopping_ && runSeconds() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (stopping_)
                break;
            WrittenRow row = factory_.next(nextId_++, QDateTime::currentDateTime());
            // Settled before anything else: inserted once, and known to be. A
            // server that answers and still refuses the row is the harness's
            // own fault, reported at the end.
            bool inserted = false;
            for (int refused = 0; !inserted && refused < 3;) {
                connected();
                QSqlError error;
                if (insertRow(db, row, &error)) {
                    inserted = true;
                    break;
                }
                ++failedInserts_;
                db.close();
                connected();
                QSqlQuery lookup(db);
                lookup.prepare(u"SELECT COUNT(*) FROM sendlist WHERE id = :id"_s);
                lookup.bindValue(u":id"_s, row.id);
                if (lookup.exec() && lookup.next()) {
                    inserted = lookup.value(0).toInt() == 1;
                    if (!inserted && !lostServer(error) && ++refused == 3)
                        log_.record(writerErrorEvent,
                                    u"row %1: %2"_s.arg(row.id).arg(error.text()));
                } else {
                    db.close();
                }
            }
            if (!inserted)
                continue;
            row.insertedAt = runSeconds();
            std::lock_guard lock(mutex_);
            rows_.push_back(row);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    log_.record(u"writer stopped"_s);
}
