/*
 * Draws up a seeded schedule of faults for a soak run, carries each one out against the running
 * station when its time comes, and keeps what is needed to judge the outcome. The constructor
 * fixes the schedule and installs a write hook; ApplyDue, called with the run time reached so far,
 * ends a database lock that has run out and then applies what is due. The failed saves go through
 * a table of counts shared with the hook, which the log writer's thread also asks. Finish must
 * come before the event log's save is judged, since that one is settled only once the log is
 * closed.
 */
#include "tests/soak/soak_faults.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "shell/ov_playershell.h"
#include "tests/soak/soak_station.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <map>
#include <mutex>

#include <algorithm>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace kx::soak {

namespace {

// A file that is missing or can't be opened gives the same bytes as an empty one, so the save
// checks see it as size 0.
QByteArray ReadAllOrEmpty(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file of the library is a link to the cache: a fault that changes it in
// place first gives it an inode of its own.
bool Unshare(const QString& fileName) {
    // The rename puts the copy under the old name and leaves the old inode, with the cache's other
    // link to it, untouched. A leftover copy is removed first because QFile::copy does not
    // overwrite.
    const QString copy = fileName + ".unshare";
    QFile::remove(copy);
    return QFile::copy(fileName, copy) && ::rename(QFile::encodeName(copy).constData(),
                                                    QFile::encodeName(fileName).constData()) == 0;
}

QByteArray Digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray Junk(std::mt19937& rng, qint64 size) {
    QByteArray b(qsizetype(size), '\0');
    for (char& c : b) c = char(rng() & 0xFF);
    return b;
}

} // namespace

// What the plan's write hook knows: files armed to fail, failures met and
// writes that went through, per file. The log writer's thread asks it too.
struct TFaultPlan::TWrites {
    std::mutex Lock; // guards the maps
    // Keyed by the file name as the hook receives it; Arm must be given the very same spelling or
    // the failure is never met.
    std::map<QString, int> Armed, Met, Done;
    int Ask(const QString& name) {
        std::lock_guard l(Lock);
        auto it = Armed.find(name);
        if (it != Armed.end() && it->second > 0) {
            // One armed failure is used up by one write, so the next write to the same file goes
            // ahead.
            --it->second;
            ++Met[name];
            return EIO;
        }
        // Counted when the write is let go ahead, before its own result is known.
        ++Done[name];
        return 0;
    }
    void Arm(const QString& name) {
        std::lock_guard l(Lock);
        ++Armed[name];
    }
    int MetOf(const QString& name) {
        std::lock_guard l(Lock);
        return Met[name];
    }
    int DoneOf(const QString& name) {
        std::lock_guard l(Lock);
        return Done[name];
    }
};

// The wall clock of the station to whole seconds. It is labelled UTC so that Qt applies no zone or
// summer time rule of the host to it, and two such times can be compared digit for digit.
QDateTime StationTime() {
    const TDateTime now = NowWithTimeZone();
    const QTime t = TimeOf(now);
    return QDateTime(DateOf(now), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

const char* FaultName(TFaultKind kind) {
    switch (kind) {
    case TFaultKind::DeleteFile: return "delete";
    case TFaultKind::TruncateFile: return "truncate";
    case TFaultKind::GarbageFile: return "garbage";
    case TFaultKind::UnreadableFile: return "unreadable";
    case TFaultKind::JunkPlaylist: return "junk-playlist";
    case TFaultKind::LockDatabase: return "lock-database";
    case TFaultKind::FailSave: return "fail-save";
    case TFaultKind::Suspend: return "suspend";
    case TFaultKind::OffsetChange: return "offset-change";
    case TFaultKind::Restart: return "restart";
    }
    return "?";
}

const char* SaveName(TSaveKind kind) {
    switch (kind) {
    case TSaveKind::Profile: return "profile";
    case TSaveKind::Resume: return "resume state";
    case TSaveKind::History: return "played-track history";
    case TSaveKind::EventLog: return "event log";
    }
    return "?";
}

TFaultPlan::TFaultPlan(uint32_t seed, int64_t runMs, TSoakStation& station) : FStation(station), FSeed(seed) {
    std::mt19937 rng(seed ^ 0x5eedfa17u);
    // An eighth of the run at each end stays free of drawn faults, at most 15 minutes: a run of
    // one hour draws between 7.5 and 52.5 minutes, a run of 24 hours between 0.25 and 23.75 hours.
    const int64_t margin = std::min<int64_t>(15 * 60000, runMs / 8);
    auto when = [&] { return std::uniform_int_distribution<int64_t>(margin, runMs - margin)(rng); };
    QStringList targets = station.RotationFiles();
    std::shuffle(targets.begin(), targets.end(), rng);
    // Each fault takes the next entry of the shuffled list, so no entry is used twice. With 5
    // targets and two per kind, delete and truncate get 2 each, garbage 1 and unreadable none.
    const int perKind = runMs >= 12 * 3600000LL ? 2 : 1;
    int next = 0;
    for (TFaultKind k : {TFaultKind::DeleteFile, TFaultKind::TruncateFile, TFaultKind::GarbageFile,
                         TFaultKind::UnreadableFile})
        for (int i = 0; i < perKind && next < targets.size(); ++i) FFaults.push_back({when(), k, targets[next++]});
    // A file of a track list's folder goes too.
    for (const TSoakItem& it : station.Library().Items())
        if (it.Rel.startsWith("music/a/") && std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
            // Each item of that folder has one chance in ten and the first hit ends the search, so
            // a run may have no such fault. The number of draws made here also shifts the times
            // drawn after it.
            FFaults.push_back({when(), TFaultKind::DeleteFile, station.Paths().Library + "/" + it.Rel});
            break;
        }
    FFaults.push_back({when(), TFaultKind::JunkPlaylist, station.BreakPlaylist()});
    FFaults.push_back({when(), TFaultKind::LockDatabase, {}});
    for (TSaveKind s : {TSaveKind::Profile, TSaveKind::Resume, TSaveKind::History, TSaveKind::EventLog}) {
        TFault f{when(), TFaultKind::FailSave, {}};
        f.Save = s;
        FFaults.push_back(f);
    }
    FFaults.push_back({when(), TFaultKind::Suspend, {}});
    // The offset changes well after the clocks went forward (the first part
    // of the run), so each of the two is seen on its own.
    FFaults.push_back({std::uniform_int_distribution<int64_t>(runMs * 6 / 10, runMs - margin)(rng),
                       TFaultKind::OffsetChange, {}});
    FWrites = std::make_shared<TWrites>();
    // The hook holds its own reference to the counts and not the plan, so a call from the log
    // writer's thread never depends on the plan's lifetime.
    SetWriteFaultHook([w = FWrites](const QString& name) { return w->Ask(name); });
    // Half way is before the earliest offset change at six tenths: 12 hours against 14.4 in a run
    // of 24.
    FRestartAt = runMs / 2;
    FFaults.push_back({FRestartAt, TFaultKind::Restart, {}});
    // ApplyDue and Notes walk the list in this order; faults drawn for the same millisecond keep
    // the order they were added in.
    std::stable_sort(FFaults.begin(), FFaults.end(), [](const TFault& a, const TFault& b) { return a.AtMs < b.AtMs; });
}

TFaultPlan::~TFaultPlan() {
    SetWriteFaultHook({});
    if (FLocker) {
        FLocker->kill();
        FLocker->waitForFinished(5000);
    }
}

void TFaultPlan::ApplyDue(int64_t runMs) {
    // Done before new faults are applied. The lock ends at the first call at or after its time, so
    // widely spaced calls hold it longer.
    if (FLocker && runMs >= FLockUntil) {
        FLocker->write("COMMIT;\n.quit\n");
        FLocker->closeWriteChannel();
        if (!FLocker->waitForFinished(10000)) FLocker->kill();
        FLocker.reset();
    }
    // When the run time has moved past several faults, they are all applied in this one call, in
    // order of their times and with the same runMs.
    for (TFault& f : FFaults)
        if (!f.Done && f.AtMs <= runMs) Apply(f, runMs);
}

void TFaultPlan::Apply(TFault& f, int64_t runMs) {
    // Set before the work, so a fault is tried once even if it could not be carried out; the note
    // tells how it went.
    f.Done = true;
    // Seeded from the fault's own time, so the junk written does not depend on which faults came
    // before it.
    std::mt19937 rng(FSeed + uint32_t(f.AtMs));
    const QByteArray target = QFile::encodeName(f.Target);
    switch (f.Kind) {
    case TFaultKind::DeleteFile:
        f.Note = QFile::remove(f.Target) ? "deleted" : "could not delete";
        FBad.push_back({f.Target, StationTime(), f.Kind});
        break;
    case TFaultKind::TruncateFile: {
        // Cut in the middle of a frame: at an odd byte a third of the way in.
        const qint64 size = QFileInfo(f.Target).size();
        // Setting the lowest bit makes the length odd: 9000000 bytes give 3000000, then 3000001.
        const qint64 cut = (size / 3) | 1;
        // truncate works on the inode, so without Unshare first the cache's file would be cut too.
        f.Note = Unshare(f.Target) && ::truncate(target.constData(), cut) == 0
                     ? QStringLiteral("cut to %1 of %2 bytes").arg(cut).arg(size)
                     : QStringLiteral("could not truncate");
        // What is left may still play (shorter) or no longer open at all.
        FBad.push_back({f.Target, StationTime(), f.Kind});
        break;
    }
    case TFaultKind::GarbageFile: {
        // A quarter of the old size but at least 4096 bytes: 4000000 gives 1000000, 10000 gives
        // 4096. It has to be read before the file is removed.
        const qint64 size = std::max<qint64>(4096, QFileInfo(f.Target).size() / 4);
        // Removing the name makes the open below create a new inode; opening the old one for
        // writing would empty the cache's file through the link.
        QFile::remove(f.Target);
        QFile out(f.Target);
        f.Note = out.open(QIODevice::WriteOnly) && out.write(Junk(rng, size)) == size ? "garbage written"
                                                                                       : "could not write";
        FBad.push_back({f.Target, StationTime(), f.Kind});
        break;
    }
    case TFaultKind::UnreadableFile: {
        // The mode belongs to the inode, so the file is unshared first or the cache's copy would
        // lose its permissions as well.
        const bool done = Unshare(f.Target) && ::chmod(target.constData(), 0) == 0;
        // The superuser reads a file with no permission bits all the same.
        const bool effective = done && ::access(target.constData(), R_OK) != 0;
        f.Note = !done ? "could not change its mode" : effective ? "mode 000" : "mode 000 (still readable: superuser)";
        // A file the process can still read is not listed as bad, since it may go on playing as
        // before.
        if (effective) FBad.push_back({f.Target, StationTime(), f.Kind});
        break;
    }
    case TFaultKind::JunkPlaylist: {
        QFile out(f.Target);
        f.Note = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(Junk(rng, 3000)) == 3000
                     ? "binary junk written"
                     : "could not write";
        break;
    }
    case TFaultKind::LockDatabase: {
        const QString db = TrackDatabasePath();
        // Without this test sqlite3 would create a database at that path when it takes the lock.
        if (!QFileInfo::exists(db)) {
            f.Note = "no track database file to lock";
            break;
        }
        FLocker = std::make_unique<QProcess>();
        FLocker->start("sqlite3", {db});
        if (!FLocker->waitForStarted(5000)) {
            f.Note = "sqlite3 did not start";
            FLocker.reset();
            break;
        }
        // The shell runs its input in order, so by the time the SELECT answers, the BEGIN has
        // already been run.
        FLocker->write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        FLocker->waitForReadyRead(5000);
        f.Note = QString::fromUtf8(FLocker->readAllStandardOutput()).trimmed() == "locked"
                     ? "held locked for 30 s"
                     : "lock not confirmed: " + QString::fromUtf8(FLocker->readAllStandardError());
        // Set even if the lock was not confirmed, so that ApplyDue ends the process either way.
        // Applied at 7200000 ms, it ends from 7230000 ms on.
        FLockUntil = runMs + 30000;
        break;
    }
    case TFaultKind::FailSave: FailSave(f); break;
    case TFaultKind::Suspend: {
        // Read before the clock jumps, so that the pair recorded below spans the whole jump.
        const QDateTime from = StationTime();
        FStation.Harness().Clock().Suspend(600000);
        FDisturbances.push_back({from, StationTime()});
        f.Note = "slept 10 minutes";
        break;
    }
    case TFaultKind::OffsetChange: {
        // Read under the old offset; the times recorded below are read after ApplyTimeZone and so
        // under the new one. The change is kept in seconds, 300 for 5 minutes.
        const QDateTime from = StationTime();
        PlayerIni().TimeZoneS = "+00:05";
        ApplyTimeZone(PlayerIni().TimeZoneS());
        PlayerIni().Save();
        FDisturbances.push_back({from, StationTime()});
        FOffsetChanges.push_back({StationTime(), 300});
        f.Note = "station clock 5 minutes ahead";
        break;
    }
    case TFaultKind::Restart: {
        FRowsBefore = FStation.Window().Rows();
        FStation.Close();
        // Read between Close and Start: this is the state the closed station left, before the new
        // one can save over it.
        const TKxIniFile resume(ResumeFile(), TIniEncoding::Utf16LE);
        FResumedFile = resume.ReadString("LastFile", "LastTrackFile");
        if (FResumedFile.isEmpty()) FResumedFile = resume.ReadString("LastFile", "LastFileName");
        FStation.Start(false);
        FRowsAfter = FStation.Window().Rows();
        f.Note = QStringLiteral("closed and started again; resume state named %1; %2 rows before, %3 after")
                     .arg(FResumedFile)
                     .arg(FRowsBefore)
                     .arg(FRowsAfter);
        break;
    }
    }
}

// Takes the file's size and digest, arms one write failure, saves, and compares the file; then
// saves once more to see that the program recovers. The event log is only started here and judged
// in Finish.
void TFaultPlan::FailSave(TFault& f) {
    TSaveCheck c;
    c.Kind = f.Save;
    // Asked for at each fault and not kept, as the restart closes and starts the station in
    // between.
    TPlayerShell* shell = FStation.Shell();
    switch (f.Save) {
    case TSaveKind::Profile: c.File = FStation.ProfilePath(); break;
    case TSaveKind::Resume: c.File = ResumeFile(); break;
    case TSaveKind::History: c.File = PlayedTracksFileName(); break;
    case TSaveKind::EventLog: c.File = GetReportFileName(); break;
    }
    // Gives an empty string when nothing was thrown, else the message of what escaped. It holds c
    // by reference, so a marker set after this point is the one logged.
    auto save = [&] {
        try {
            switch (f.Save) {
            case TSaveKind::Profile: shell->SaveProfile(c.File, false); break;
            case TSaveKind::Resume:
                shell->SaveResumeState(false);
                // Makes the posted save happen now, so that the counts and the file can be read
                // right after.
                shell->FlushResumeState();
                break;
            case TSaveKind::History: SavePlayedTracks(); break;
            case TSaveKind::EventLog: AddLogEntry(c.Marker, lkSystem); break;
            }
            return QString();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    };
    // A resume save posted before this point (the window's clock saves too)
    // lands first: the file as it stands then is the one that must survive.
    if (f.Save == TSaveKind::Resume) shell->FlushResumeState();
    {
        const QByteArray before = ReadAllOrEmpty(c.File);
        c.BeforeSize = before.size();
        c.BeforeDigest = Digest(before);
    }
    // Armed after the snapshot and just before the save, so that the failure meets this save.
    FWrites->Arm(c.File);
    if (f.Save == TSaveKind::EventLog) {
        // The log writer works on its own thread and tries again later: the
        // marker has to reach the file in the end (checked at Finish).
        c.Marker = QStringLiteral("Soak marker %1").arg(f.AtMs);
        save();
        f.Note = "an append of the report fails once";
        // Failed, Intact and NextOk of this entry are filled in by Finish.
        FSaves.push_back(c);
        return;
    }
    const int metBefore = FWrites->MetOf(c.File);
    const QString escaped = save();
    // The counts run on for the whole plan, so only a rise since just before the save shows that
    // this failure was met.
    c.Failed = FWrites->MetOf(c.File) > metBefore;
    const QByteArray after = ReadAllOrEmpty(c.File);
    c.Intact = after.size() == c.BeforeSize && Digest(after) == c.BeforeDigest;
    const int doneBefore = FWrites->DoneOf(c.File);
    const QString escapedNext = save();
    // All three are needed: a write was let through, nothing was thrown, and the file has content.
    // If the first save wrote nothing, the failure is still armed for this one.
    c.NextOk = FWrites->DoneOf(c.File) > doneBefore && escapedNext.isEmpty() && !ReadAllOrEmpty(c.File).isEmpty();
    f.Note = QStringLiteral("%1: failure %2, file %3, next save %4%5")
                 .arg(SaveName(c.Kind), c.Failed ? "met" : "not met", c.Intact ? "intact" : "CHANGED",
                      c.NextOk ? "ok" : "FAILED", escaped.isEmpty() ? "" : ", escaped the program: " + escaped);
    FSaves.push_back(c);
}

void TFaultPlan::Finish() {
    if (FLocker) {
        FLocker->kill();
        FLocker->waitForFinished(5000);
        FLocker.reset();
    }
    // The hook stays in until the log is closed, so the appends made on closing are still counted
    // and can still meet the armed failure.
    CloseEventLog(); // writes what the day logger still holds
    SetWriteFaultHook({});
    for (TSaveCheck& c : FSaves) {
        if (c.Kind != TSaveKind::EventLog) continue;
        const QByteArray now = ReadAllOrEmpty(c.File);
        // The plan holds one event log fault, so any failure met on its file is that one.
        c.Failed = FWrites->MetOf(c.File) > 0;
        // The log goes on growing, so only its old part is compared: with 5000 bytes before and
        // 7000 now, the digest of the first 5000 must match.
        c.Intact = now.size() >= c.BeforeSize && Digest(now.left(c.BeforeSize)) == c.BeforeDigest;
        // The marker's UTF-16 units as raw bytes, two for each, to be searched for in the
        // undecoded file.
        const QByteArray marker(reinterpret_cast<const char*>(c.Marker.utf16()), c.Marker.size() * 2);
        c.NextOk = now.contains(marker);
    }
}

QStringList TFaultPlan::Notes() const {
    QStringList out;
    // Times are in hours with three decimals: 5400000 ms is shown as 1.500. A fault without a
    // target leaves the name empty.
    for (const TFault& f : FFaults)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(double(f.AtMs) / 3600000.0, 6, 'f', 3)
                   .arg(FaultName(f.Kind), QFileInfo(f.Target).fileName(), f.Done ? f.Note : QStringLiteral("(not reached)"));
    return out;
}

} // namespace kx::soak
