#pragma once
// The listener-statistics database "EncoderStats.db" in the data folder:
// every five minutes one row per enabled output with its current listener
// count (outputs that share a mount: one row for them); read back as
// averages per hour or per day, summed over the outputs.
//
// Main thread only (the statements and the collection timer).

#include "toolkit/kx_datetime.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

struct sqlite3;

namespace kx {

class TPlayerIni;

enum TStatsResolution { srHour = 0, srDay = 1 };

struct TStatsDataItem {
    QString Date; // "yyyy-mm-dd"
    int Hour = 0;
    int L = 0;
    bool operator==(const TStatsDataItem&) const = default;
};
using TStatsData = std::vector<TStatsDataItem>;

struct TListenerData {
    QString EncoderID;
    int Listeners = 0;
};

class Tdm_stats {
public:
    // dataFolder: the data folder (with its trailing separator) at Start.
    Tdm_stats(TPlayerIni& settings, std::function<QString()> dataFolder);
    ~Tdm_stats();
    Tdm_stats(const Tdm_stats&) = delete;
    Tdm_stats& operator=(const Tdm_stats&) = delete;

    static constexpr const char* kFileName = "EncoderStats.db";

    // Opens the database (creating the schema once) and (re)starts the
    // collection timer of 300000 ms.
    void Start();
    // Closes the connection; the timer keeps ticking idly.
    void Stop();
    bool Connected() const { return FDConn != nullptr; }

    // The SQL text of the summed statistics from From to To (station
    // date-times), both end hours whole.
    static QString CreateStatsSQL(TStatsResolution resolution, TDateTime from, TDateTime to);
    // One item per row of a text from CreateStatsSQL; empty when closed or
    // the query fails.
    TStatsData GetStats(const QString& sql);
    // The database file while open, else empty.
    QString FileName() const { return FDConn ? FFileName : QString(); }
    // GetStats through a read-only connection of its own, for a worker
    // thread: the main thread does not wait for a long range. A failure
    // gives an empty list and its "%s (%d)" text in error. Any thread.
    static TStatsData ReadStats(const QString& fileName, const QString& sql, QString* error);
    void DeleteDataForEncoder(const QString& encoderId);

    // One collection tick (what tmrCollectStats runs).
    void CollectStats();

    TTimer tmrCollectStats{300000, false};
    // Database errors: "%s (%d)" texts. Bound to the error report at
    // creation, so they reach the event log.
    std::function<void(Tdm_stats& sender, const QString& text)> FOnError;
    // The busy time-out of the connection (tests shorten it).
    int BusyTimeoutMs = 10000;

private:
    void ReportDbError();
    bool Exec(const char* sql);
    TPlayerIni& FSettings;
    std::function<QString()> FDataFolder;
    sqlite3* FDConn = nullptr;
    QString FFileName;
};

// The process-wide data module (null while none is set). Main thread only.
Tdm_stats* dm_stats();
void SetDmStats(Tdm_stats* module);

} // namespace kx
