#pragma once
// The seeded fault plan of a soak run and its injection: damaged files of
// the rotation, a playlist overwritten with junk, the track database locked
// by another process, failing saves, a suspended machine and a changed
// station time offset. The same seed gives the same plan.

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QProcess;

namespace kx::soak {

class TSoakStation;

enum class TFaultKind {
    DeleteFile,
    TruncateFile,
    GarbageFile,
    UnreadableFile,
    JunkPlaylist,
    LockDatabase,
    FailSave,
    Suspend,
    OffsetChange,
    Restart,
};
const char* FaultName(TFaultKind kind);
// The station time now as the event log writes it (date and time of day,
// no zone).
QDateTime StationTime();

enum class TSaveKind { Profile, Resume, History, EventLog };
const char* SaveName(TSaveKind kind);

struct TFault {
    TFault() = default;
    TFault(int64_t at, TFaultKind kind, QString target) : AtMs(at), Kind(kind), Target(std::move(target)) {}
    int64_t AtMs = 0; // virtual time since the start of the run
    TFaultKind Kind = TFaultKind::DeleteFile;
    QString Target;   // file
    TSaveKind Save = TSaveKind::Profile;
    bool Done = false;
    QString Note;     // what happened when it was applied
};

// A save failure injected, and what became of it.
struct TSaveCheck {
    TSaveKind Kind = TSaveKind::Profile;
    QString File;
    // The file before the failing save: its length and digest only (a
    // copy of a full history file would itself count as growth).
    qint64 BeforeSize = 0;
    QByteArray BeforeDigest;
    bool Failed = false;    // the injected failure was met
    bool Intact = false;    // the file was unchanged after it
    bool NextOk = false;    // the save after it went through
    QString Marker;         // event-log save: the line that had to reach the file
};

// A window of virtual time in which events may start late or not at all
// (the machine slept, the station clock jumped).
struct TDisturbance {
    QDateTime From, To; // station time (as the event log writes it) before and after
};

class TFaultPlan {
public:
    TFaultPlan(uint32_t seed, int64_t runMs, TSoakStation& station);
    ~TFaultPlan();

    const std::vector<TFault>& Faults() const { return FFaults; }
    // Applies every fault due at runMs (virtual time since the start).
    void ApplyDue(int64_t runMs);
    // Files that were made faulty (deleted, garbage, unreadable) and when.
    struct TBadFile {
        QString File;
        QDateTime Since; // station time
        TFaultKind Kind;
    };
    const std::vector<TBadFile>& BadFiles() const { return FBad; }
    const std::vector<TSaveCheck>& Saves() const { return FSaves; }
    const std::vector<TDisturbance>& Disturbances() const { return FDisturbances; }
    // Station time offset changes: from when (station time) and the new offset in seconds.
    const std::vector<std::pair<QDateTime, int>>& OffsetChanges() const { return FOffsetChanges; }
    int64_t RestartAtMs() const { return FRestartAt; }
    // What the program had in its resume state when it was closed for the
    // restart (the file that played).
    const QString& ResumedFile() const { return FResumedFile; }
    // Playlist and scheduler rows right before the close and right after
    // the start of the restart (-1: no restart yet).
    int RowsBeforeRestart() const { return FRowsBefore; }
    int RowsAfterRestart() const { return FRowsAfter; }
    // Finishes what is still open (the lock holder) and the event-log check.
    void Finish();
    QStringList Notes() const;

private:
    void Apply(TFault& f, int64_t runMs);
    void FailSave(TFault& f);
    struct TWrites;
    std::shared_ptr<TWrites> FWrites;
    TSoakStation& FStation;
    std::vector<TFault> FFaults;
    std::vector<TBadFile> FBad;
    std::vector<TSaveCheck> FSaves;
    std::vector<TDisturbance> FDisturbances;
    std::vector<std::pair<QDateTime, int>> FOffsetChanges;
    std::unique_ptr<QProcess> FLocker;
    int64_t FLockUntil = -1;
    int64_t FRestartAt = -1;
    QString FResumedFile;
    int FRowsBefore = -1, FRowsAfter = -1;
    uint32_t FSeed;
};

} // namespace kx::soak
