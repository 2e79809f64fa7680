#pragma once
// The track database: stored track parameters (table "tracks") and the tag
// cache (table "cache2"), in a local SQLite file or a MySQL/MariaDB database
// behind one interface. Any thread: one mutex guards the connection; the
// three cache calls only try to take it and skip when it is busy.
//
// File names are keys exactly as given (paths are case-sensitive here).

#include "foundation/BaseType.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {

class TTimer;

// What a tag-cache row supplied, or what to store (bits).
using TCacheItem = unsigned;
constexpr TCacheItem crTag = 1;
constexpr TCacheItem crLength = 2;

using TCleanupCallback = std::function<void(float percent)>;

// One open database connection (SQLite or MySQL); used under the owner's lock.
class TDbConnection {
public:
    using TParams = std::vector<QVariant>; // bound to "?" in order; a null QVariant is NULL
    using TRow = std::vector<QVariant>;
    virtual ~TDbConnection() = default;
    virtual bool IsMySQL() const = 0;
    virtual bool Connected() const = 0;
    virtual bool Exec(const QString& sql, const TParams& params, QString& error) = 0;
    virtual bool Query(const QString& sql, const TParams& params, std::vector<TRow>& rows,
                       QString& error) = 0;
};

class TdmSQLite {
public:
    TdmSQLite();
    ~TdmSQLite();
    TdmSQLite(const TdmSQLite&) = delete;
    TdmSQLite& operator=(const TdmSQLite&) = delete;

    // Error texts of failed statements (the track-information layer logs them).
    std::function<void(const QString& text)> FOnError;

    // SQLite file. A connection that is already open is kept as it is.
    void Connect(const QString& ADBPath);
    // MySQL: creates the database when missing (utf8mb4) and selects it.
    void Connect(const QString& AHost, const QString& AUser, const QString& APass, const QString& ADBName,
                 int APort = 3306);
    static bool TestConnect(const QString& AHost, const QString& AUser, const QString& APass,
                            const QString& ADBName, QString& Err, int APort = 3306);
    void Disconnect();

    bool GetTrackParams(const QString& FN, TPlaylistEntry& T);
    // True when the statement ran.
    bool SetTrackParams(const QString& FN, const TPlaylistEntry& T);
    bool DelTrackParams(const QString& FN);
    void RenameTrack(const QString& FN, const QString& NewFN);
    void CopyTrack(const QString& FN, const QString& NewFN);
    void TracksCleanup(const TCleanupCallback& CB);

    TCacheItem CacheGet(const QString& FN, TPlaylistEntry& T);
    void CacheSet(const QString& FN, const TPlaylistEntry& T, TCacheItem Item);
    void CachePurge(const QString& FN);

    QString CheckDBParams();

    // MySQL ping (every 30 s from the ping timer on the main thread): a failed
    // ping makes the store unusable and reconnects in a background thread.
    void PingDatabase();
    bool Usable() const { return FPingResult.load(); }
    bool IsMySQL() const;
    QString PingLastError() const;
    // Waits for a background reconnect to end (tests, shut-down).
    void WaitForReconnect();

    // Direct access for tests and tools; take the lock yourself.
    std::mutex& Lock() { return CS; }
    TDbConnection* Connection() { return FConn.get(); }

private:
    void ReportDBError(const QString& text);
    void ConnectFailed(const QString& err); // under CS
    void PrepareStore();                    // tables and schema; under CS
    bool CreateCacheTable(QString& err);
    bool UpgradeSchema(QString& err);
    void StartReconnect();

    std::mutex CS; // guards FConn and every statement on it
    std::unique_ptr<TDbConnection> FConn;
    QString FDBName, FHost, FUser, FPass;
    int FPort = 3306;
    std::atomic<bool> FPingResult{false};
    QString FPingLastError; // under CS
    std::atomic<bool> FInPingTimer{false};
    std::unique_ptr<TTimer> tmrPing;
    std::mutex FReconnectLock; // guards FReconnectThread
    std::thread FReconnectThread;
};

} // namespace kx
