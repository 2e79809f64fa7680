/*
 * Samples the listener counts of the broadcast outputs into an SQLite file and reads them back as
 * hourly or daily figures. Start opens the file, creates its tables when they are new and starts
 * the timer, whose ticks run CollectStats. For reading, CreateStatsSQL builds a query text that
 * goes either to GetStats, on the module's own connection, or to ReadStats, on a separate
 * read-only one. A null FDConn means closed: collecting, reading through GetStats and deleting
 * then do nothing, so a tick after Stop is harmless.
 */
#include "broadcast/ov_stats.h"

#include "foundation/ov_broadcast.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_services.h"

#include <QtCore/QHash>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kx {

namespace {

Tdm_stats* gDmStats = nullptr;

struct TStmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using TStmt = std::unique_ptr<sqlite3_stmt, TStmtDeleter>;

// Null on an error; its text stays with the connection, so the caller has to report it before
// using the connection again.
TStmt Prepare(sqlite3* db, const QString& sql) {
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return TStmt(s);
}

void BindText(sqlite3_stmt* s, int i, const QString& text) {
    const QByteArray b = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, because the buffer is gone once this
    // function returns.
    sqlite3_bind_text(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

QString DbErrorText(sqlite3* db) {
    return QStringLiteral("%1 (%2)")
        .arg(QString::fromUtf8(sqlite3_errmsg(db)))
        .arg(sqlite3_extended_errcode(db));
}

// The rows of a CreateStatsSQL text; false on an error (out emptied).
bool ReadRows(sqlite3* db, const QString& sql, TStatsData& out) {
    out.clear();
    TStmt q = Prepare(db, sql);
    if (!q) return false;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        TStatsDataItem item;
        item.Date = DateOf(double(sqlite3_column_int64(q.get(), 0))).toString(QStringLiteral("yyyy-MM-dd"));
        item.Hour = sqlite3_column_int(q.get(), 1);
        item.L = int(std::llround(sqlite3_column_double(q.get(), 2)));
        out.push_back(item);
    }
    if (rc == SQLITE_DONE) return true;
    // Rows read before the failure are dropped, so a partial result cannot pass for a complete
    // one.
    out.clear();
    return false;
}

// The day number of a date-time after rounding it to 8 decimals, and its hour.
void DayAndHour(TDateTime value, double& day, int& hour) {
    // Without the rounding, a value a hair below a boundary would fall into the hour before:
    // 45000.999999999 becomes 45001, which is hour 0 of the next day rather than hour 23.
    const double rounded = std::round(value * 1e8) / 1e8;
    day = std::floor(rounded);
    hour = TimeOf(rounded).hour();
}

} // namespace

Tdm_stats* dm_stats() {
    return gDmStats;
}

void SetDmStats(Tdm_stats* module) {
    gDmStats = module;
}

Tdm_stats::Tdm_stats(TPlayerIni& settings, std::function<QString()> dataFolder)
    : FSettings(settings), FDataFolder(std::move(dataFolder)) {
    FOnError = [](Tdm_stats&, const QString& text) { ReportError(text); };
    tmrCollectStats.OnTimer = [this] { CollectStats(); };
}

Tdm_stats::~Tdm_stats() {
    // The timer's callback holds this object, so it is stopped before the connection goes.
    tmrCollectStats.Stop();
    Stop();
}

void Tdm_stats::ReportDbError() {
    if (FOnError) FOnError(*this, DbErrorText(FDConn));
}

bool Tdm_stats::Exec(const char* sql) {
    if (sqlite3_exec(FDConn, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    ReportDbError();
    return false;
}

void Tdm_stats::Start() {
    if (!FDConn) {
        FFileName = FDataFolder() + QLatin1String(kFileName);
        const QByteArray path = FFileName.toUtf8();
        if (sqlite3_open_v2(path.constData(), &FDConn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            // SQLite usually hands out a connection even when opening fails. It carries the error
            // text and still needs closing, so the report comes first.
            ReportDbError();
            sqlite3_close(FDConn);
            FDConn = nullptr;
        } else {
            sqlite3_busy_timeout(FDConn, BusyTimeoutMs);
            // page_size first: it only applies before the first table exists
            if (!Exec("PRAGMA page_size=4096") || !Exec("PRAGMA journal_mode=WAL") ||
                !Exec("PRAGMA synchronous=NORMAL") || !Exec("PRAGMA locking_mode=NORMAL")) {
                sqlite3_close(FDConn);
                FDConn = nullptr;
            }
        }
    }
    if (FDConn) {
        int version = 0;
        bool ok = true;
        TStmt q = Prepare(
            FDConn, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='version'"));
        const int rc = q ? sqlite3_step(q.get()) : SQLITE_ERROR;
        q.reset();
        // No row means a new file, a row means the version table exists, and anything else is an
        // error. For a new file the local version stays 0 although 1 has just been stored, and
        // that is what leads on to creating the stats table.
        if (rc == SQLITE_DONE) {
            ok = Exec("CREATE TABLE version (ver INT)") && Exec("DELETE FROM version") &&
                 Exec("INSERT INTO version (ver) VALUES (1)");
        } else if (rc == SQLITE_ROW) {
            TStmt v = Prepare(FDConn, QStringLiteral("SELECT ver FROM version"));
            if (v && sqlite3_step(v.get()) == SQLITE_ROW) version = sqlite3_column_int(v.get(), 0);
        } else {
            ReportDbError();
            ok = false;
        }
        if (ok && version <= 0) {
            if (Exec("CREATE TABLE stats (eid TEXT NOT NULL, listeners INT,date INT, hour INT, minute INT)"))
                Exec("UPDATE version SET ver=1");
        }
    }
    // Five minutes, so up to twelve samples an hour. The timer starts even when the file could not
    // be opened; its ticks then return at once.
    tmrCollectStats.SetInterval(300000);
    tmrCollectStats.Start();
}

void Tdm_stats::Stop() {
    if (!FDConn) return;
    sqlite3_close_v2(FDConn);
    FDConn = nullptr;
}

void Tdm_stats::CollectStats() {
    if (!FDConn) return;
    std::vector<TListenerData> data;
    {
        // The stored rows are summed over outputs: outputs sharing a mount
        // store one row, under the first of them, with their highest count.
        QHash<QString, size_t> rowOfSource;
        // Held only while the counts are copied. The inserts come after its release, so a wait for
        // a busy database does not keep the outputs locked.
        TBroadcastLock lock;
        for (const TBroadcastOutput& o : *FSettings.BOutputs) {
            TListenerData d;
            if (o.bEnabled() && !o.EncoderID().isEmpty()) {
                const QString source = o.ListenerSource();
                const auto first = source.isEmpty() ? rowOfSource.end() : rowOfSource.find(source);
                if (first != rowOfSource.end()) {
                    int& stored = data[*first].Listeners;
                    stored = std::max(stored, int(o.FListeners));
                } else {
                    // The index is noted before the push below, so it is the place this output's
                    // row will take. With 40 listeners on the first output and 55 on a second
                    // sharing its source, the first row is raised to 55 and the second output adds
                    // an empty entry, which the insert loop skips.
                    if (!source.isEmpty()) rowOfSource.insert(source, data.size());
                    d = {o.EncoderID(), o.FListeners};
                }
            }
            data.push_back(d);
        }
    }
    // One reading of the station clock, so a tick at midnight cannot mix
    // two days.
    const TDateTime now = DateTimeFromQDateTime(GetStationNow());
    const QTime time = TimeOf(now);
    const int day = int(std::floor(now));
    TStmt ins = Prepare(
        FDConn,
        QStringLiteral("INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (?1, ?2, ?3, ?4, ?5)"));
    if (!ins) {
        ReportDbError();
        return;
    }
    for (const TListenerData& d : data) {
        if (d.EncoderID.isEmpty()) continue;
        // A statement that has been stepped must be reset before new values can be bound; on the
        // first round this changes nothing.
        sqlite3_reset(ins.get());
        BindText(ins.get(), 1, d.EncoderID);
        sqlite3_bind_int(ins.get(), 2, d.Listeners);
        sqlite3_bind_int(ins.get(), 3, day);
        sqlite3_bind_int(ins.get(), 4, time.hour());
        sqlite3_bind_int(ins.get(), 5, time.minute());
        if (sqlite3_step(ins.get()) != SQLITE_DONE) {
            ReportDbError();
            return;
        }
    }
}

// Averages first, then adds up: the inner query takes the rounded mean of each encoder per hour or
// day, the outer one sums the encoders. Samples of 10 and 20 for one encoder and 5 for another
// give 15 + 5 = 20. Both ends are inclusive by whole hours: from day 100, 22:30, to day 101,
// 03:10, covers hours 22 and 23 of the first day and 0 to 3 of the second.
QString Tdm_stats::CreateStatsSQL(TStatsResolution resolution, TDateTime from, TDateTime to) {
    double fromDay = 0, toDay = 0;
    int fromHour = 0, toHour = 0;
    DayAndHour(from, fromDay, fromHour);
    DayAndHour(to, toDay, toHour);
    const QString d1 = QString::number(fromDay, 'f', 0), d2 = QString::number(toDay, 'f', 0);
    QString s = QStringLiteral("SELECT eid, date, hour, round(avg(listeners)) av FROM stats WHERE ");
    s += QStringLiteral("((date = \"%1\" AND hour >= \"%2\") OR (date > \"%1\")) AND ").arg(d1).arg(fromHour);
    s += QStringLiteral("((date = \"%1\" AND hour <= \"%2\") OR (date < \"%1\")) ").arg(d2).arg(toHour);
    s += resolution == srHour ? QStringLiteral("GROUP BY eid, date, hour")
                              : QStringLiteral("GROUP BY eid, date");
    if (resolution == srHour)
        return QStringLiteral(
                   "SELECT date, hour, sum(av) av FROM (%1) GROUP BY date, hour ORDER BY date, hour ASC")
            .arg(s);
    // Grouped by date alone, the hour comes from an arbitrary row of the day and carries no
    // meaning.
    return QStringLiteral("SELECT date, hour, sum(av) av FROM (%1) GROUP BY date ORDER BY date ASC").arg(s);
}

TStatsData Tdm_stats::GetStats(const QString& sql) {
    TStatsData out;
    if (FDConn && !ReadRows(FDConn, sql, out)) ReportDbError();
    return out;
}

TStatsData Tdm_stats::ReadStats(const QString& fileName, const QString& sql, QString* error) {
    TStatsData out;
    sqlite3* db = nullptr;
    const QByteArray path = fileName.toUtf8();
    // Read-only and without the create flag, so a missing file is an error instead of a new empty
    // database.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        if (!ReadRows(db, sql, out) && error) *error = DbErrorText(db);
    } else if (error) {
        *error = DbErrorText(db);
    }
    // Reached on every path, as a failed open can leave a connection to release too.
    sqlite3_close_v2(db);
    return out;
}

void Tdm_stats::DeleteDataForEncoder(const QString& encoderId) {
    if (!FDConn) return;
    TStmt q = Prepare(FDConn, QStringLiteral("DELETE FROM stats WHERE eid=?1"));
    if (!q) {
        ReportDbError();
        return;
    }
    BindText(q.get(), 1, encoderId);
    // An encoder without rows also ends in SQLITE_DONE, so deleting nothing is no error.
    if (sqlite3_step(q.get()) != SQLITE_DONE) ReportDbError();
}

} // namespace kx
