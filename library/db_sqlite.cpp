/*
 * Keeps track parameters and cached file tags in SQL tables, held either in a local SQLite file or
 * on a MySQL server, behind the common TDbConnection interface. A Connect call opens the
 * connection, creates or upgrades the tables and only then sets FPingResult, the flag that the
 * track and cache methods test before they touch the store. CS is held while a statement runs on
 * the shared connection. With MySQL a timer pings the server: a failed ping clears the flag and
 * starts a thread that reopens the connection, and the next ping that succeeds sets the flag
 * again.
 */
#include "library/db_sqlite.h"

#include "toolkit/kx_datetime.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cmath>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <mysql.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

// ---- SQLite ---------------------------------------------------------------

class TSQLiteConnection final : public TDbConnection {
public:
    ~TSQLiteConnection() override {
        // Kept statements belong to the connection, so they are finalized before it is closed.
        for (auto& [sql, st] : FStatements)
            sqlite3_finalize(st);
        if (FDb) sqlite3_close_v2(FDb);
    }
    bool Open(const QString& path, QString& error) {
        const int rc =
            sqlite3_open_v2(QFile::encodeName(path).constData(), &FDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails. It carries the message,
            // so it is read first and closed afterwards.
            error = QStringLiteral("%1 (%2)").arg(FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString(),
                                                  QString::number(rc));
            if (FDb) sqlite3_close_v2(FDb);
            FDb = nullptr;
            return false;
        }
        // In milliseconds: a statement that meets another connection's lock retries for up to 10 s
        // before it fails as busy.
        sqlite3_busy_timeout(FDb, 10000);
        // The page size comes before the journal mode because SQLite cannot change it once the
        // database is in WAL mode.
        for (const char* pragma : {"PRAGMA page_size=4096", "PRAGMA journal_mode=WAL",
                                   "PRAGMA synchronous=NORMAL", "PRAGMA locking_mode=NORMAL"}) {
            std::vector<TRow> rows;
            if (!Query(QString::fromLatin1(pragma), {}, rows, error)) return false;
        }
        return true;
    }
    bool IsMySQL() const override { return false; }
    bool Connected() const override { return FDb != nullptr; }
    bool Exec(const QString& sql, const TParams& params, QString& error) override {
        std::vector<TRow> rows;
        return Query(sql, params, rows, error);
    }
    // Runs each statement of the text in turn and appends the rows of all of them to rows.
    // Parameters missing at the end are bound as NULL. A failure stops the batch, but what earlier
    // statements did stays, as no transaction is opened here.
    bool Query(const QString& sql, const TParams& params, std::vector<TRow>& rows, QString& error) override {
        rows.clear();
        if (!FDb) {
            error = QStringLiteral("not connected");
            return false;
        }
        std::lock_guard lock(FStatementsLock);
        const QByteArray text = sql.toUtf8();
        const char* tail = text.constData();
        const char* end = tail + text.size();
        size_t next = 0; // parameters are consumed across the statements of a batch
        while (tail < end) {
            sqlite3_stmt* st = nullptr;
            // A single statement is prepared once and kept: a scan asks the same
            // question of every file.
            bool kept = false;
            if (tail == text.constData()) {
                const auto it = FStatements.find(text);
                if (it != FStatements.end()) {
                    // The lookup uses the whole text, and only texts with a single statement are
                    // kept, so moving tail to the end finishes the loop after this round.
                    st = it->second;
                    tail = end;
                    kept = true;
                }
            }
            if (!st) {
                const bool first = tail == text.constData();
                if (sqlite3_prepare_v2(FDb, tail, int(end - tail), &st, &tail) != SQLITE_OK) return Fail(error);
                if (!st) break; // only blanks or a comment left
                // Skipping blanks and semicolons lets "SELECT 1; " count as one statement, and
                // stops the loop from preparing an empty remainder.
                while (tail < end && (*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n' || *tail == ';'))
                    ++tail;
                // Only a text that is one statement in full is kept. In "DELETE FROM version;
                // INSERT ..." tail stops at INSERT after the first prepare, so both statements are
                // finalized after use.
                if (first && tail == end) {
                    // A full store is emptied as a whole. None of these statements is running: the
                    // lock keeps other queries out, and the new one is not in the map yet.
                    if (FStatements.size() >= kKeptStatements) {
                        for (auto& [old, stmt] : FStatements)
                            sqlite3_finalize(stmt);
                        FStatements.clear();
                    }
                    FStatements.emplace(text, st);
                    kept = true;
                }
            }
            // Finished with the statement: a kept one is reset for its next use.
            auto done = [&] {
                if (kept) {
                    // Without the reset a finished or failed statement could keep its read lock,
                    // and without clearing, the last values would stay in memory until the next
                    // bind.
                    sqlite3_reset(st);
                    sqlite3_clear_bindings(st);
                } else {
                    sqlite3_finalize(st);
                }
            };
            const int count = sqlite3_bind_parameter_count(st);
            for (int i = 1; i <= count; ++i) {
                // next runs on from one statement to the next: in the version batch DELETE takes
                // no value, so the "?" of INSERT gets params[0].
                const QVariant v = next < params.size() ? params[next] : QVariant();
                ++next;
                int rc;
                if (v.isNull())
                    rc = sqlite3_bind_null(st, i);
                else if (v.typeId() == QMetaType::Double)
                    rc = sqlite3_bind_double(st, i, v.toDouble());
                else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                         v.typeId() == QMetaType::Bool)
                    rc = sqlite3_bind_int64(st, i, v.toLongLong());
                else {
                    // s dies at the end of this block, before the statement is stepped, so
                    // SQLITE_TRANSIENT makes SQLite take its own copy.
                    const QByteArray s = v.toString().toUtf8();
                    rc = sqlite3_bind_text(st, i, s.constData(), int(s.size()), SQLITE_TRANSIENT);
                }
                if (rc != SQLITE_OK) {
                    Fail(error);
                    done();
                    return false;
                }
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                TRow row;
                const int cols = sqlite3_column_count(st);
                for (int c = 0; c < cols; ++c) {
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_NULL:
                        row.emplace_back();
                        break;
                    case SQLITE_INTEGER:
                        row.emplace_back(qlonglong(sqlite3_column_int64(st, c)));
                        break;
                    case SQLITE_FLOAT:
                        row.emplace_back(sqlite3_column_double(st, c));
                        break;
                    default:
                        // Blobs land here as well and are read as UTF-8. The byte count, rather
                        // than a terminator, sets the length, so a zero byte does not cut the
                        // value.
                        row.emplace_back(
                            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                              sqlite3_column_bytes(st, c)));
                    }
                }
                rows.push_back(std::move(row));
            }
            // The message is fetched before done(), since later SQLite calls on this connection
            // may replace it.
            if (rc != SQLITE_DONE) Fail(error);
            done();
            if (rc != SQLITE_DONE) return false;
        }
        return true;
    }

private:
    static constexpr size_t kKeptStatements = 64;
    // Returns false every time, so that callers can report and leave in one statement. FDb must be
    // open.
    bool Fail(QString& error) {
        error = QStringLiteral("%1 (%2)")
                    .arg(QString::fromUtf8(sqlite3_errmsg(FDb)))
                    .arg(sqlite3_extended_errcode(FDb));
        return false;
    }
    sqlite3* FDb = nullptr;
    std::mutex FStatementsLock; // held for a whole query: a kept statement serves one at a time
    std::map<QByteArray, sqlite3_stmt*> FStatements;
};

// ---- MySQL / MariaDB ----------------------------------------------------

QByteArray QuoteIdentifier(const QString& name) {
    // An identifier cannot be bound as a value, so it is quoted by hand: a backtick within the
    // name is doubled, or it would end the name early.
    QByteArray n = name.toUtf8();
    n.replace("`", "``");
    return "`" + n + "`";
}

// The MySQL side of the interface. It has no lock of its own: the shared connection relies on the
// caller holding CS, while TestConnect uses a private one on its stack.
class TMySQLConnection final : public TDbConnection {
public:
    ~TMySQLConnection() override { Close(); }
    // May be called repeatedly; the cleared pointer is also what makes Connected() false.
    void Close() {
        if (FDb) mysql_close(FDb);
        FDb = nullptr;
    }
    // Connects and selects the database (creating it when asked).
    bool Open(const QString& host, const QString& user, const QString& pass, int port, const QString& db,
              bool create, QString& error) {
        // Open can be called again on a used object, which is how the reconnect thread renews the
        // connection without replacing FConn.
        Close();
        FDb = mysql_init(nullptr);
        if (!FDb) {
            error = QStringLiteral("out of memory");
            return false;
        }
        // In seconds. The limits matter because the calls run with CS held: a dead server would
        // otherwise block other users of the store for much longer.
        const unsigned timeout = 5;
        mysql_options(FDb, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_options(FDb, MYSQL_OPT_READ_TIMEOUT, &timeout);
        mysql_options(FDb, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
        // Set before connecting, so that both the text sent and the escaping in Literal work in
        // utf8mb4.
        mysql_options(FDb, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray h = host.toUtf8(), u = user.toUtf8(), p = pass.toUtf8();
        if (!mysql_real_connect(FDb, h.constData(), u.constData(), p.constData(), nullptr, unsigned(port),
                                nullptr, 0)) {
            // The message lives in the handle, so it is copied before Close frees it.
            Fail(error);
            Close();
            return false;
        }
        // Without a database name only the login is tried; TestConnect relies on this.
        if (db.isEmpty()) return true;
        const QByteArray quoted = QuoteIdentifier(db);
        if (create && !Run("CREATE DATABASE IF NOT EXISTS " + quoted +
                               " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
                           nullptr, error))
            return false;
        return Run("USE " + quoted, nullptr, error);
    }
    bool IsMySQL() const override { return true; }
    bool Connected() const override { return FDb != nullptr; }
    bool Exec(const QString& sql, const TParams& params, QString& error) override {
        // The rows are not wanted, but Query needs a place for them; FScratch is cleared by the
        // next call.
        return Query(sql, params, FScratch, error);
    }
    bool Query(const QString& sql, const TParams& params, std::vector<TRow>& rows, QString& error) override {
        rows.clear();
        if (!FDb) {
            error = QStringLiteral("not connected");
            return false;
        }
        // Statements are separated by ";" at the end of a line part; our SQL
        // holds no ";" or "?" inside literals, values are bound separately.
        size_t next = 0;
        // The client runs one statement per call here, so the batch is split and each part sent by
        // itself. As with SQLite, the parameter index runs on across the parts.
        for (const QString& part : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (part.trimmed().isEmpty()) continue;
            QByteArray text;
            const QByteArray src = part.toUtf8();
            for (char c : src) {
                if (c != '?') {
                    text.append(c);
                    continue;
                }
                // Values are written into the text as literals. The scan goes over the source
                // only, so a "?" inside an inserted value is not taken for another mark.
                text += Literal(next < params.size() ? params[next] : QVariant());
                ++next;
            }
            if (!Run(text, &rows, error)) return false;
        }
        return true;
    }

private:
    // Turns a value into SQL text. It needs an open FDb, because the escaping follows the
    // connection's character set.
    QByteArray Literal(const QVariant& v) {
        if (v.isNull()) return "NULL";
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            // 17 significant digits bring a double back exactly, which the comparison of stored
            // write times depends on. SQL has no literal for infinity or NaN, so these become
            // NULL.
            return std::isfinite(d) ? QByteArray::number(d, 'g', 17) : QByteArray("NULL");
        }
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
            v.typeId() == QMetaType::Bool)
            return QByteArray::number(v.toLongLong());
        const QByteArray s = v.toString().toUtf8();
        // Escaping can double each byte and adds a terminator: 3 bytes of input need room for 7.
        // The result is then cut to the length really written.
        QByteArray out(s.size() * 2 + 1, Qt::Uninitialized);
        const unsigned long n = mysql_real_escape_string(FDb, out.data(), s.constData(), s.size());
        out.truncate(qsizetype(n));
        return "'" + out + "'";
    }
    bool Run(const QByteArray& text, std::vector<TRow>* rows, QString& error) {
        if (mysql_real_query(FDb, text.constData(), text.size()) != 0) return Fail(error);
        // Reads the whole result to the client, so the connection is free for the next statement.
        MYSQL_RES* res = mysql_store_result(FDb);
        if (!res) {
            // No result is normal for statements such as INSERT, which have no columns. With
            // columns expected, it means that reading the result failed.
            if (mysql_field_count(FDb) != 0) return Fail(error);
            return true;
        }
        const unsigned cols = mysql_num_fields(res);
        MYSQL_FIELD* fields = mysql_fetch_fields(res);
        MYSQL_ROW r;
        // With rows null the loop is skipped, yet a result that did arrive is still freed below.
        while (rows && (r = mysql_fetch_row(res))) {
            const unsigned long* lengths = mysql_fetch_lengths(res);
            TRow row;
            for (unsigned c = 0; c < cols; ++c) {
                if (!r[c]) {
                    row.emplace_back();
                    continue;
                }
                // The lengths are those of the row just fetched. They are needed because a value
                // may hold zero bytes, which a terminator search would stop at.
                const QByteArray raw(r[c], qsizetype(lengths[c]));
                // MySQL sends values as text here. They are turned into the kinds of QVariant that
                // the SQLite side yields, so the readers need not know which store they use.
                switch (fields[c].type) {
                case MYSQL_TYPE_TINY:
                case MYSQL_TYPE_SHORT:
                case MYSQL_TYPE_LONG:
                case MYSQL_TYPE_LONGLONG:
                case MYSQL_TYPE_INT24:
                    row.emplace_back(raw.toLongLong());
                    break;
                case MYSQL_TYPE_DOUBLE:
                case MYSQL_TYPE_FLOAT:
                case MYSQL_TYPE_DECIMAL:
                case MYSQL_TYPE_NEWDECIMAL:
                    row.emplace_back(raw.toDouble());
                    break;
                default:
                    row.emplace_back(QString::fromUtf8(raw));
                }
            }
            rows->push_back(std::move(row));
        }
        mysql_free_result(res);
        return true;
    }
    // Like its SQLite counterpart it returns false every time; it has to run before Close, as it
    // reads the handle.
    bool Fail(QString& error) {
        error = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(mysql_error(FDb))).arg(mysql_errno(FDb));
        return false;
    }
    MYSQL* FDb = nullptr;
    std::vector<TRow> FScratch;
};

// Columns of "tracks" in the order GetTrackParams reads them.
const char* const kTrackColumns =
    "bpm, rating, gender, language, lastplayed, playcount, intro, outro, cuein, cueout, fadein, fadeout, "
    "mixpoint, hookin, hookout, tracklen, level, identifier, disablesong, startdate, enddate, rgtrack, "
    "rgalbum, "
    "field1, field2, field3, field4, field5, voiceins, voiceinsparams, dateadded";

// File names are keys as they are: a binary collation keeps "A.mp3" and "a.mp3" apart.
const char* const kMySqlFnType = "VARCHAR(768) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin UNIQUE NOT NULL";
// Leaves out UNIQUE, unlike the type used to create the column: MODIFY with UNIQUE would add a
// second index on fn beside the existing one.
const char* const kMySqlFnModify = "VARCHAR(768) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL";

// 20 s in days; a millisecond less so that day fractions that land just
// below 20 s after rounding still count as 20 s.
// The file's last-write time as local days (0 when it cannot be opened).
double FileWriteDays(const QString& fileName) {
    // O_NONBLOCK keeps the open from hanging when the name turns out to be a pipe without a
    // writer.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return 0;
    // Whole milliseconds are kept: 5 s and 250,000,000 ns give 5250.
    const int64_t ms = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime());
}

// About 0.00023147 days. Write times 10 s apart differ by about 0.00011574 and count as the same
// file state; a difference of 20 s does not.
constexpr double kFreshDays = 19.999 / 86400.0;

// NULL reads as 0. Text is parsed as well, which hookin and hookout need: their columns are TEXT,
// so "1500" arrives as a string and becomes 1500.
int32_t Int(const QVariant& v) {
    return v.isNull() ? 0 : int32_t(v.toLongLong());
}
// NULL and an empty text come out alike, so code that must tell them apart tests the QVariant
// itself, as CacheGet does.
QString Text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

TdmSQLite::TdmSQLite() {
    tmrPing = std::make_unique<TTimer>(30000, false);
    tmrPing->OnTimer = [this] {
        // exchange sets the flag and tells whether it was set already, so a tick that comes while
        // a ping is still running is dropped.
        if (FInPingTimer.exchange(true)) return;
        PingDatabase();
        FInPingTimer = false;
    };
}

TdmSQLite::~TdmSQLite() {
    // The timer goes first, so that no later tick starts a reconnect after the wait. The thread
    // uses this object and must have ended before its members go; destroying a joinable
    // std::thread would also end the process.
    tmrPing.reset();
    WaitForReconnect();
}

// The callers here hold CS, which is not recursive, so a handler must not call back into a method
// that locks CS, not even PingLastError.
void TdmSQLite::ReportDBError(const QString& text) {
    if (FOnError) FOnError(text);
}

bool TdmSQLite::IsMySQL() const {
    return FConn && FConn->IsMySQL();
}

// Returns a copy made under CS, since the ping and the reconnect thread both write this text.
QString TdmSQLite::PingLastError() const {
    std::lock_guard lock(const_cast<std::mutex&>(CS));
    return FPingLastError;
}

// Opens the SQLite store. A connection that is still open is kept and only its tables are prepared
// again, so switching to another file takes a Disconnect first. The ping timer is off because
// PingDatabase serves MySQL only.
void TdmSQLite::Connect(const QString& ADBPath) {
    tmrPing->SetEnabled(false);
    std::lock_guard lock(CS);
    QString err;
    if (!FConn || !FConn->Connected()) {
        auto conn = std::make_unique<TSQLiteConnection>();
        if (!conn->Open(ADBPath, err)) return ConnectFailed(err);
        FConn = std::move(conn);
    }
    PrepareStore();
}

void TdmSQLite::ConnectFailed(const QString& err) {
    FPingResult = false;
    ReportDBError(err);
}

// Runs with CS held and FConn set. The cache table has to exist before the upgrade, which alters
// it. FPingResult turns true last, so the other methods stay out until the schema is complete.
void TdmSQLite::PrepareStore() {
    QString err;
    if (!CreateCacheTable(err) || !UpgradeSchema(err)) return ConnectFailed(err);
    FPingResult = true;
    FPingLastError.clear();
}

void TdmSQLite::Connect(const QString& AHost, const QString& AUser, const QString& APass,
                        const QString& ADBName, int APort) {
    tmrPing->SetEnabled(true);
    std::lock_guard lock(CS);
    // Kept for StartReconnect, which opens the connection again from these fields.
    FDBName = ADBName;
    FHost = AHost;
    FUser = AUser;
    FPass = APass;
    FPort = APort;
    if (ADBName.isEmpty()) return ConnectFailed(QStringLiteral("No MySQL database name is set."));
    auto conn = std::make_unique<TMySQLConnection>();
    QString err;
    // This is the one call that may create the database; a reconnect opens it as it is.
    if (!conn->Open(AHost, AUser, APass, APort, ADBName, true, err)) return ConnectFailed(err);
    // The new connection takes over only once it is open, so a failed attempt never leaves a
    // half-opened object in FConn.
    FConn = std::move(conn);
    PrepareStore();
}

// Checks host, login and port on a connection of its own, without CS or FConn. The database name
// is ignored, so success does not show that the database exists.
bool TdmSQLite::TestConnect(const QString& AHost, const QString& AUser, const QString& APass, const QString&,
                            QString& Err, int APort) {
    Err.clear();
    TMySQLConnection conn;
    return conn.Open(AHost, AUser, APass, APort, QString(), false, Err);
}

// Clearing FPingResult turns the other methods away at their first test. A reconnect thread that
// gets CS after this finds no connection and ends.
void TdmSQLite::Disconnect() {
    std::lock_guard lock(CS);
    FConn.reset();
    FPingResult = false;
}

// Drops the table "cache" and makes sure that cache2 exists. The UNIQUE on fn is what lets
// CacheSet insert with IGNORE and then update the single row of a file.
bool TdmSQLite::CreateCacheTable(QString& err) {
    const bool my = FConn->IsMySQL();
    return FConn->Exec(QStringLiteral("DROP TABLE IF EXISTS cache"), {}, err) &&
           FConn->Exec(QStringLiteral(
                           "CREATE TABLE IF NOT EXISTS cache2 (fn %1, modified DOUBLE NOT "
                           "NULL, title TEXT, artist TEXT, album TEXT, year TEXT, comment TEXT, genre TEXT, "
                           "length INT)")
                           .arg(my ? QLatin1String(kMySqlFnType) : QLatin1String("TEXT UNIQUE NOT NULL")),
                       {}, err);
}

// Brings the tables to version 4 step by step, recording the number after each step. ver keeps the
// value read at the start, so the "<=" tests let a new store at 0 pass through all steps, while
// one at 2 skips the first two blocks, sets 3, adds the two replay gain columns and sets 4.
bool TdmSQLite::UpgradeSchema(QString& err) {
    const bool my = FConn->IsMySQL();
    // Deleting first keeps the table at one row, the one that the next start reads.
    auto setVersion = [&](int v) {
        return FConn->Exec(QStringLiteral("DELETE FROM version; INSERT INTO version (ver) VALUES (?)"), {v},
                           err);
    };
    if (!FConn->Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS version (ver INT)"), {}, err)) return false;
    std::vector<TDbConnection::TRow> rows;
    if (!FConn->Query(QStringLiteral("SELECT ver FROM version"), {}, rows, err)) return false;
    int ver = 0;
    if (!rows.empty() && !rows[0].empty())
        ver = Int(rows[0][0]);
    else if (!setVersion(0))
        return false;
    // A higher number is accepted too and its tables are left as they are.
    if (ver >= 4) return true;
    if (ver == 0) {
        const QString sql =
            QStringLiteral("CREATE TABLE IF NOT EXISTS tracks (fn ") +
            (my ? QLatin1String(kMySqlFnType) : QLatin1String("TEXT UNIQUE NOT NULL")) +
            QStringLiteral(
                ", bpm TEXT, rating INT, gender INT, language TEXT, lastplayed TEXT, "
                "playcount INT, intro INT, outro INT, cuein INT, cueout INT, fadein INT, fadeout INT, "
                "mixpoint INT, tracklen INT, level DOUBLE, identifier TEXT, disablesong INT, startdate "
                "TEXT, enddate TEXT, rgtrack TEXT, rgalbum TEXT, hookin TEXT, hookout TEXT, voiceins TEXT, "
                "voiceinsparams TEXT, field1 TEXT, field2 TEXT, field3 TEXT, field4 TEXT, field5 TEXT)");
        if (!FConn->Exec(sql, {}, err) || !setVersion(1)) return false;
    }
    if (ver <= 1) {
        if (!FConn->Exec(QStringLiteral("ALTER TABLE tracks ADD dateadded TEXT"), {}, err) || !setVersion(2))
            return false;
    }
    if (ver <= 2) {
        // SQLite needs no change in this step; only its version number moves on to 3.
        if (my) {
            // The order matters: the conversion gives fn a collation that ignores case, so the
            // binary one is put back afterwards by the second loop.
            for (const char* s :
                 {"ALTER TABLE cache2 MODIFY fn VARCHAR(768)", "ALTER TABLE tracks MODIFY fn VARCHAR(768)",
                  "alter table cache2 convert to character set utf8mb4 collate utf8mb4_unicode_ci",
                  "alter table tracks convert to character set utf8mb4 collate utf8mb4_unicode_ci"})
                if (!FConn->Exec(QString::fromLatin1(s), {}, err)) return false;
            // File names compare exactly, as paths do here.
            for (const char* t : {"cache2", "tracks"})
                if (!FConn->Exec(QStringLiteral("ALTER TABLE %1 MODIFY fn %2")
                                     .arg(QLatin1String(t), QLatin1String(kMySqlFnModify)),
                                 {}, err))
                    return false;
        }
        if (!setVersion(3)) return false;
    }
    if (!FConn->Exec(QStringLiteral("ALTER TABLE cache2 ADD replaygain_t TEXT"), {}, err) ||
        !FConn->Exec(QStringLiteral("ALTER TABLE cache2 ADD replaygain_a TEXT"), {}, err) || !setVersion(4))
        return false;
    return true;
}

// Fills T from the row of FN. True means that the query worked, not that a row was found: without
// a row T stays as the caller passed it.
bool TdmSQLite::GetTrackParams(const QString& FN, TPlaylistEntry& T) {
    // Tested before CS is taken, so that while the server is down callers return at once instead
    // of waiting for a reconnect that holds CS.
    if (!FPingResult) return false;
    std::lock_guard lock(CS);
    if (!FConn || !FConn->Connected()) return false;
    std::vector<TDbConnection::TRow> rows;
    QString err;
    if (!FConn->Query(QStringLiteral("SELECT %1 FROM tracks WHERE fn=?").arg(QLatin1String(kTrackColumns)),
                      {FN}, rows, err)) {
        ReportDBError(err);
        return false;
    }
    if (rows.empty()) return true;
    const auto& r = rows[0];
    if (r.size() < 31) return false;
    // The indexes follow kTrackColumns, from bpm at 0 to dateadded at 30. A column added there has
    // to be appended, or the numbers below and the size test must change with it.
    T.BPM = Text(r[0]);
    T.Rating = Int(r[1]);
    T.Gender = Int(r[2]);
    T.Language = Text(r[3]);
    T.DateLastPlayed = Text(r[4]);
    T.PlayCount = Int(r[5]);
    T.Intro = Int(r[6]);
    T.Outro = Int(r[7]);
    T.CueIn = Int(r[8]);
    T.CueOut = Int(r[9]);
    T.FadeIn = Int(r[10]);
    T.FadeOut = Int(r[11]);
    T.MixPoint = Int(r[12]);
    T.HookIn = Int(r[13]);
    T.HookOut = Int(r[14]);
    T.TrackLen = Int(r[15]);
    T.Level = r[16].isNull() ? 0.0 : r[16].toDouble();
    T.Identifier = Text(r[17]);
    T.DisableSong = Int(r[18]) != 0;
    T.StartDate = Text(r[19]);
    T.EndDate = Text(r[20]);
    // Values already in T win over the stored ones; the table only fills a gap.
    if (T.ReplayGain_T.isEmpty()) T.ReplayGain_T = Text(r[21]);
    if (T.ReplayGain_A.isEmpty()) T.ReplayGain_A = Text(r[22]);
    for (int i = 0; i < 5; ++i)
        T.OVField[size_t(i)] = Text(r[size_t(23 + i)]);
    T.VoiceIns = Int(r[28]);
    T.VoiceInsParams = Text(r[29]);
    T.DateAdded = Text(r[30]);
    return true;
}

// Writes the whole row: REPLACE removes an existing row for FN and inserts a new one, so a column
// left out of the list would lose its value. The 32 values must stand in the order of the column
// names in the statement.
bool TdmSQLite::SetTrackParams(const QString& FN, const TPlaylistEntry& T) {
    if (!FPingResult) return false;
    std::lock_guard lock(CS);
    if (!FConn || !FConn->Connected()) return false;
    const TDbConnection::TParams p = {FN,
                                      T.BPM,
                                      T.Rating,
                                      T.Gender,
                                      T.Language,
                                      T.DateLastPlayed,
                                      T.PlayCount,
                                      T.Intro,
                                      T.Outro,
                                      T.CueIn,
                                      T.CueOut,
                                      T.FadeIn,
                                      T.FadeOut,
                                      T.MixPoint,
                                      T.HookIn,
                                      T.HookOut,
                                      T.TrackLen,
                                      T.Level,
                                      T.Identifier,
                                      T.DisableSong ? 1 : 0,
                                      T.StartDate,
                                      T.EndDate,
                                      T.ReplayGain_T,
                                      T.ReplayGain_A,
                                      T.OVField[0],
                                      T.OVField[1],
                                      T.OVField[2],
                                      T.OVField[3],
                                      T.OVField[4],
                                      T.VoiceIns,
                                      T.VoiceInsParams,
                                      T.DateAdded};
    QString err;
    if (!FConn->Exec(QStringLiteral(
                         "REPLACE INTO tracks (fn, bpm, rating, gender, language, lastplayed, playcount, "
                         "intro, outro, cuein, cueout, fadein, fadeout, mixpoint, hookin, hookout, tracklen, "
                         "level, identifier, disablesong, startdate, enddate, rgtrack, rgalbum, field1, "
                         "field2, field3, field4, field5, voiceins, voiceinsparams, dateadded) VALUES (?, ?, "
                         "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                         "?, ?, ?)"),
                     p, err)) {
        ReportDBError(err);
        return false;
    }
    return true;
}

bool TdmSQLite::DelTrackParams(const QString& FN) {
    if (!FPingResult) return false;
    std::lock_guard lock(CS);
    if (!FConn || !FConn->Connected()) return false;
    QString err;
    if (FConn->Exec(QStringLiteral("DELETE FROM tracks WHERE fn=?"), {FN}, err)) return true;
    ReportDBError(err);
    return false;
}

// Moves only the row in tracks. fn is unique, so when NewFN already has a row the update fails and
// is reported. The cache2 row keeps the old name.
void TdmSQLite::RenameTrack(const QString& FN, const QString& NewFN) {
    if (!FPingResult) return;
    std::lock_guard lock(CS);
    QString err;
    if (FConn && FConn->Connected() &&
        !FConn->Exec(QStringLiteral("UPDATE tracks SET fn=? WHERE fn=?"), {NewFN, FN}, err))
        ReportDBError(err);
}

// Both calls take CS themselves, so it must not be held here. Whatever row NewFN had is replaced.
void TdmSQLite::CopyTrack(const QString& FN, const QString& NewFN) {
    TPlaylistEntry t; // all zero
    if (GetTrackParams(FN, t)) SetTrackParams(NewFN, t);
}

namespace {

// A row may go only when its file is known to be gone: the file is missing
// while its folder is there. A folder that cannot be reached (an unmounted
// share, a missing mount point) deletes nothing.
bool FileIsGone(const QString& fn) {
    // Example: with /music/a.mp3 missing, the answer is true only if /music exists, can be read
    // and holds at least one other entry.
    QFileInfo fi(fn);
    if (fi.exists()) return false;
    // A relative name would be looked up from the current folder, which proves nothing about the
    // file.
    if (!fi.isAbsolute()) return false;
    const QDir dir = fi.absoluteDir();
    if (!dir.exists() || !QFileInfo(dir.absolutePath()).isReadable()) return false;
    // An empty folder at a mount point is what an unmounted share looks like.
    if (dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) return false;
    return true;
}

} // namespace

// Deletes the rows of vanished files from tracks, then from cache2. CS is held to the end, so CB
// must not call a method that locks it, and the cache methods, which only try the lock, do nothing
// meanwhile.
void TdmSQLite::TracksCleanup(const TCleanupCallback& CB) {
    if (!FPingResult) return;
    std::lock_guard lock(CS);
    if (!FConn || !FConn->Connected()) return;
    QString err;
    for (int pass = 0; pass < 2; ++pass) {
        const QString table = pass == 0 ? QStringLiteral("tracks") : QStringLiteral("cache2");
        std::vector<TDbConnection::TRow> rows;
        if (!FConn->Query(QStringLiteral("SELECT fn FROM %1").arg(table), {}, rows, err)) {
            ReportDBError(err);
            return;
        }
        const size_t n = rows.size();
        for (size_t i = 0; i < n; ++i) {
            const QString fn = Text(rows[i][0]);
            if (FileIsGone(fn) &&
                !FConn->Exec(QStringLiteral("DELETE FROM %1 WHERE fn=?").arg(table), {fn}, err)) {
                ReportDBError(err);
                return;
            }
            // Each table covers half of the scale: row 5 of 10 in the second pass gives 25 + 50 =
            // 75.
            if (CB) CB(float(double(i) / double(n) * 50.0 + pass * 50));
        }
    }
    // Deleting rows does not shrink an SQLite file; VACUUM rebuilds it without the free pages.
    if (!FConn->IsMySQL() && !FConn->Exec(QStringLiteral("VACUUM"), {}, err)) ReportDBError(err);
    // Lies above what the loop reports, so a caller can tell the end from progress. It is sent
    // even if VACUUM failed, but not after the early returns above.
    if (CB) CB(100.01f);
}

// Fills T with what is cached for FN and returns which parts were filled, as bits; 0 is a miss. A
// store that is busy, down or failing counts as a miss too.
TCacheItem TdmSQLite::CacheGet(const QString& FN, TPlaylistEntry& T) {
    if (!FPingResult) return 0;
    // Only tries the lock: a cache lookup should not wait behind a cleanup or a reconnect.
    std::unique_lock lock(CS, std::try_to_lock);
    if (!lock.owns_lock() || !FConn || !FConn->Connected()) return 0;
    std::vector<TDbConnection::TRow> rows;
    QString err;
    if (!FConn->Query(
            QStringLiteral("SELECT modified, title, artist, album, year, comment, genre, replaygain_t, "
                           "replaygain_a, length FROM cache2 WHERE fn=?"),
            {FN}, rows, err)) {
        ReportDBError(err);
        return 0;
    }
    if (rows.empty()) return 0;
    const auto& r = rows[0];
    // The cached values hold while the file is unchanged: a write time within
    // 20 s of the one stored with them.
    const double current = FileWriteDays(FN);
    // Both directions are tested, so a file replaced by an older one is stale as well. An
    // unreadable file gives 0 for current, far from a real stored time, so its row is not used.
    const bool fresh =
        !r[0].isNull() && current - r[0].toDouble() < kFreshDays && r[0].toDouble() - current < kFreshDays;
    TCacheItem result = 0;
    // A NULL title marks a row without valid tags: CacheSet leaves it so when only the length is
    // known, and sets it so when the file has changed.
    if (fresh && !r[1].isNull()) {
        T.title = Text(r[1]);
        T.artist = Text(r[2]);
        T.album = Text(r[3]);
        T.year = Text(r[4]);
        T.comment = Text(r[5]);
        T.genre = Text(r[6]);
        T.ReplayGain_T = Text(r[7]);
        T.ReplayGain_A = Text(r[8]);
        result |= crTag;
    }
    if (fresh && !r[9].isNull()) {
        T.time = r[9].toLongLong();
        result |= crLength;
    }
    return result;
}

// Stores one part per call: Item is compared as a whole, so tags and length take two calls. Like
// CacheGet it gives up when CS is taken, and nothing is stored then.
void TdmSQLite::CacheSet(const QString& FN, const TPlaylistEntry& T, TCacheItem Item) {
    if (!FPingResult) return;
    std::unique_lock lock(CS, std::try_to_lock);
    if (!lock.owns_lock() || !FConn || !FConn->Connected()) return;
    // Two statements make up the write: the insert creates a missing row and is ignored when fn
    // exists, then the update sets the values in either case.
    const QString insert =
        FConn->IsMySQL() ? QStringLiteral("INSERT IGNORE") : QStringLiteral("INSERT OR IGNORE");
    // Serves both as the new stamp and, bound twice in the stale test, as the value to compare
    // with the old stamp. That test is the exact opposite of the fresh one in CacheGet.
    const double modified = FileWriteDays(FN);
    // A stored length belongs to the file as it was: when the file changed
    // since the row was written, the old length is dropped with the old tags.
    const QString stale =
        QStringLiteral("(modified - ? >= %1 OR ? - modified >= %1)").arg(kFreshDays, 0, 'g', 17);
    QString err;
    bool ok = true;
    if (Item == crTag) {
        // The CASE stands before modified=? on purpose: MySQL assigns from left to right, so after
        // it the test would see the new time and never find the row stale. A row just inserted
        // already has this time and keeps its values.
        ok = FConn->Exec(
            insert +
                QStringLiteral(" INTO cache2 (fn, modified, title, artist, album, year, comment, "
                               "genre, replaygain_t, replaygain_a) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"
                               "UPDATE cache2 SET length=CASE WHEN ") +
                stale +
                QStringLiteral(" THEN NULL ELSE length END, title=?, artist=?, album=?, year=?, "
                               "comment=?, genre=?, modified=?, replaygain_t=?, replaygain_a=? WHERE fn=?"),
            {FN,      modified,       T.title,        T.artist, T.album,  T.year,         T.comment,
             T.genre, T.ReplayGain_T, T.ReplayGain_A, modified, modified, T.title,        T.artist,
             T.album, T.year,         T.comment,      T.genre,  modified, T.ReplayGain_T, T.ReplayGain_A,
             FN},
            err);
    } else if (Item == crLength && T.time > 0) {
        // The column is a 32-bit INT, so a length of 3000000000 is stored as 2147483647. Zero and
        // negative lengths are not stored at all.
        const qlonglong len = qlonglong(int32_t(std::min<int64_t>(T.time, INT32_MAX)));
        ok = FConn->Exec(insert +
                             QStringLiteral(" INTO cache2 (fn, modified, length) VALUES (?, ?, ?);"
                                            "UPDATE cache2 SET title=CASE WHEN ") +
                             stale +
                             QStringLiteral(" THEN NULL ELSE title END, length=?, modified=? WHERE fn=?"),
                         {FN, modified, len, modified, modified, len, modified, FN}, err);
    }
    if (!ok) ReportDBError(err);
}

// Removes the row of one file, or all rows when FN is "*". Nothing is removed when CS is taken at
// that moment.
void TdmSQLite::CachePurge(const QString& FN) {
    if (!FPingResult) return;
    std::unique_lock lock(CS, std::try_to_lock);
    if (!lock.owns_lock() || !FConn || !FConn->Connected()) return;
    QString err;
    const bool ok = FN == QLatin1String("*")
                        ? FConn->Exec(QStringLiteral("DELETE FROM cache2"), {}, err)
                        : FConn->Exec(QStringLiteral("DELETE FROM cache2 WHERE fn=?"), {FN}, err);
    if (!ok) ReportDBError(err);
}

// Lists the settings in force on the SQLite connection, one per line, such as
// "busy_timeout=10000". The text is empty for MySQL, without a connection, or when one of the
// queries fails.
QString TdmSQLite::CheckDBParams() {
    std::lock_guard lock(CS);
    if (!FConn || FConn->IsMySQL()) return {};
    static const std::pair<const char*, const char*> items[] = {{"read_uncommitted", "read_uncommitted="},
                                                                {"synchronous", "sync="},
                                                                {"locking_mode", "lock="},
                                                                {"journal_mode", "journal="},
                                                                {"page_size", "page="},
                                                                {"encoding", "encoding="},
                                                                {"auto_vacuum", "auto_vacuum="},
                                                                {"busy_timeout", "busy_timeout="}};
    QStringList lines;
    for (const auto& [pragma, label] : items) {
        std::vector<TDbConnection::TRow> rows;
        QString err;
        if (!FConn->Query(QStringLiteral("PRAGMA %1").arg(QLatin1String(pragma)), {}, rows, err)) {
            ReportDBError(err);
            return {};
        }
        lines << QLatin1String(label) + (rows.empty() || rows[0].empty() ? QString() : rows[0][0].toString());
    }
    return lines.join(QLatin1Char('\n'));
}

void TdmSQLite::PingDatabase() {
    bool ok = false;
    {
        // The block ends before StartReconnect is called. That call joins the previous thread,
        // which needs CS to finish, so holding CS there would lock both up for good.
        std::lock_guard lock(CS);
        if (!FConn || !FConn->IsMySQL()) return;
        std::vector<TDbConnection::TRow> rows;
        QString err;
        // Reads a table rather than just the link, so a connection without its database selected
        // fails the ping too.
        ok = FConn->Connected() && FConn->Query(QStringLiteral("SELECT ver FROM version"), {}, rows, err);
        if (!ok)
            FPingLastError = err;
        else
            FPingLastError.clear();
    }
    if (ok) {
        FPingResult = true;
        return;
    }
    // Turns the other methods away until a later ping succeeds.
    FPingResult = false;
    StartReconnect();
}

// Call without CS. FReconnectLock guards the thread object itself, and an earlier attempt is
// joined first because assigning to a joinable std::thread ends the process.
void TdmSQLite::StartReconnect() {
    std::lock_guard guard(FReconnectLock);
    if (FReconnectThread.joinable()) FReconnectThread.join();
    FReconnectThread = std::thread([this] {
        // Held for the whole attempt, so nobody uses the handle while Open closes and replaces it.
        std::lock_guard lock(CS);
        // Null when the store was disconnected or changed to SQLite before this thread got CS;
        // there is nothing to reopen then.
        auto* conn = dynamic_cast<TMySQLConnection*>(FConn.get());
        if (!conn) return;
        QString err;
        // A fresh connection selects the database again; the next ping
        // makes the store usable.
        if (!conn->Open(FHost, FUser, FPass, FPort, FDBName, false, err)) FPingLastError = err;
    });
}

// Blocks until a running attempt has ended. It must not be called with CS held, since the thread
// may be waiting for it.
void TdmSQLite::WaitForReconnect() {
    std::lock_guard guard(FReconnectLock);
    if (FReconnectThread.joinable()) FReconnectThread.join();
}

} // namespace kx
