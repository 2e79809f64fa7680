#pragma once
// One running instance per data folder, and how others find it.
//
// TInstanceLock holds an advisory lock (flock) on a lock file for the life
// of the process; the kernel lets it go when the process ends, however it
// ends, so a file left by a killed instance never blocks a start.
//
// The data-folder alias names the endpoint (kx_ipc.h) that serves a data
// folder: a symbolic link "df-<hash of the folder path>" in the runtime
// folder whose target is the endpoint id in decimal. The library program
// and the playlist generator find the player this way; a second start of
// the player finds the first.
//
// Any thread.

#include <QtCore/QString>

#include <cstdint>

namespace kx::ipc {

class TInstanceLock {
public:
    enum class TResult {
        Locked,       // this process holds the lock now
        Held,         // another process holds it
        CannotCreate, // the lock file cannot be created or opened
    };
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // *error receives the system's reason for CannotCreate.
    TResult Acquire(const QString& fileName, QString* error = nullptr);
    void Release();
    bool Holding() const { return FFd >= 0; }

private:
    int FFd = -1;
};

QString DataFolderAliasPath(const QString& dataFolder);
// Points the alias of the data folder at the endpoint (atomically).
bool PublishDataFolderAlias(const QString& dataFolder, int32_t endpointId);
// The endpoint id the alias names; 0 when there is none.
int32_t LookupDataFolderAlias(const QString& dataFolder);
// Removes the alias when it still names this endpoint.
void WithdrawDataFolderAlias(const QString& dataFolder, int32_t endpointId);

// The same for another program of the suite on the data folder (program:
// its name, e.g. "Base"): how the player finds the library program it would
// otherwise start a second time.
QString ProgramAliasPath(const QString& dataFolder, const QString& program);
bool PublishProgramAlias(const QString& dataFolder, const QString& program, int32_t endpointId);
int32_t LookupProgramAlias(const QString& dataFolder, const QString& program);
void WithdrawProgramAlias(const QString& dataFolder, const QString& program, int32_t endpointId);

} // namespace kx::ipc
