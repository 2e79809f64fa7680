#pragma once
// Settings backup and restore: the whole data folder into one ZIP archive,
// and back from a ZIP or a 7-Zip archive (the kind is read from the content,
// not the extension).
//
// The archive is written by a worker thread into an owner-only (0600)
// temporary file beside the target and renamed over it only when complete,
// so a failed backup never leaves half an archive or replaces a good one.
// Extraction also runs on a worker; the main thread only receives progress
// and the result, so it never stalls for more than a few milliseconds.
//
// A restore checks every entry before it writes anything: absolute names,
// ".." components, drive letters, links and special files refuse the whole
// archive. While writing, each folder on an entry's way is opened without
// following links, so a link inside the data folder cannot lead a file out
// of it either. Files land through a temporary name and a rename.
//
// Threads: the archive functions (BackupKeepsFile, WriteBackupArchive,
// RestoreBackupArchive) run on any thread; TSettingsBackup on the main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace kx {

// ---- the archive work (any thread) ----------------------------------------

// Whether a file (path relative to the data folder, '/' separated) goes into
// a backup.
bool BackupKeepsFile(const QString& relativePath);

// Progress of a run: index of the item being done (from 0) and the count.
using TBackupProgressFn = std::function<void(int index, int count)>;

struct TBackupArchiveResult {
    QString FatalError;     // the archive could not be made at all ("" when it was)
    QStringList FileErrors; // one text per file that could not be added
    int FileCount = 0;      // files written into the archive
    bool Ok() const { return FatalError.isEmpty(); }
};

// Writes the archive of the data folder to target (replacing it when
// complete). The target itself is never taken into the archive.
TBackupArchiveResult WriteBackupArchive(const QString& dataFolder, const QString& target,
                                        const TBackupProgressFn& progress = {},
                                        const std::atomic<bool>* cancel = nullptr);

enum class TArchiveKind { Unknown, Zip, SevenZip };

struct TRestoreArchiveResult {
    TArchiveKind Kind = TArchiveKind::Unknown;
    QString RefusedError;    // nothing was written: cannot open, unsafe entry ("" when not refused)
    QStringList EntryErrors; // entries that could not be written
    int EntryCount = 0;      // entries written
    bool Refused() const { return !RefusedError.isEmpty(); }
};

// The archive's kind from its first bytes.
TArchiveKind DetectArchiveKind(const QString& archive);

// Extracts the archive into the data folder (overwriting), after checking
// every entry. The top-level "~tmp" entry (the running program's lock) is
// skipped.
// maxBytes >= 0 refuses (before writing) an archive whose entries unpack to
// more bytes, or that holds an entry of unknown size.
TRestoreArchiveResult RestoreBackupArchive(const QString& archive, const QString& dataFolder,
                                           const TBackupProgressFn& progress = {}, int64_t maxBytes = -1);

// ---- holding settings saves until the restart -----------------------------

// Set when a restore starts writing into the data folder: timers and
// shutdown steps that save settings must do nothing until the program has
// restarted, or they would write the old settings over the restored ones.
// Any thread.
bool SettingsSavesHeld();
void HoldSettingsSaves(bool hold);

// ---- restart through the guard program ------------------------------------

class IGuardRestart {
public:
    virtual ~IGuardRestart() = default;
    // Starts the guard program to restart us, then ends this process. Throws
    // std::system_error when the guard program cannot be started.
    virtual void RestartThroughGuard() = 0;
};

// The real one: ends the watchdog process of the shell (when given), starts
// "<program folder>/orvalis_guard --restart <pid> <program path>" and ends
// the process at once with exit code 0 (saves are held: see above).
class TGuardRestart final : public IGuardRestart {
public:
    QString ProgramFolder;
    std::function<void()> EndWatchdog;
    void RestartThroughGuard() override;
    QStringList CommandLine() const;
};

// ---- the backup and restore as the operator runs them (main thread) -------

// What the progress window shows; null when quiet.
class IBackupProgress {
public:
    virtual ~IBackupProgress() = default;
    virtual void SetPosition(int percent) = 0; // 0..100
    virtual void Done() = 0;                   // fill the bar
    virtual void Release() = 0;                // allow closing and close
};

struct TBackupServices {
    std::function<QString()> DataFolder; // ending with '/'
    // The listener-statistics module is stopped while an archive is worked.
    std::function<void()> StopListenerStats, StartListenerStats;
    std::function<void(const QString&text, const QString&caption)> ShowError, ShowInfo;
    // A quiet backup's errors (default: ReportError to the event log).
    std::function<void(const QString& text)> ReportQuiet;
    // Makes the progress window (null: none). normalBar: a bar that fills.
    std::function<IBackupProgress*(bool normalBar)> ShowProgress;
    IGuardRestart* Restart = nullptr;
};

class TSettingsBackup {
public:
    explicit TSettingsBackup(TBackupServices services);
    ~TSettingsBackup(); // waits for a running worker; its result is dropped
    TSettingsBackup(const TSettingsBackup&) = delete;
    TSettingsBackup& operator=(const TSettingsBackup&) = delete;

    // Starts a backup; returns false when one is already running or the
    // target cannot be replaced (then reported). onFinished(success) runs on
    // the main thread at the end.
    bool Create(const QString& fileName, bool quiet, std::function<void(bool)> onFinished = {});
    // Starts a restore; at its end the program is restarted unless the
    // archive was refused. onFinished(restarting) runs before the restart.
    bool Restore(const QString& fileName, std::function<void(bool)> onFinished = {});
    bool Busy() const;

private:
    struct TJob;
    void Report(const QString& text, bool quiet);
    TBackupServices FServices;
    std::shared_ptr<TJob> FJob;
};

} // namespace kx
