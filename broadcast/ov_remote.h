#pragma once
// The remote control: the request grammar (DecodeRemoteQuery), the
// dispatcher (TRemoteDispatcher: password, per-address slow-down, rights,
// commands through the shell's remote origin, actions) and the module that
// runs the HTTP server behind RemoteEnable / RemotePort / RemotePassword
// (TRemoteControl: EnableRemoteControl, StartRemoteServer,
// StopRemoteServer).
//
// The dispatcher runs on connection threads; everything it does to the
// program goes through IRemotePlayer, whose methods run on the main thread
// through the hop (RemoteMainHop), which gives up with 503 when the server
// stops so a stop never waits for a request that waits for it.

#include "broadcast/ov_remote_http.h"
#include "broadcast/ov_remote_wire.h"
#include "foundation/ov_utils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kx {

// ---- The program as the remote control reaches it (main thread)

// One row of the playing playlist as the remote control sees it.
struct TRemoteRow {
    QString StartTime, Title, Intro, Outro, Duration, FileName, Bpm, Rating, PlayCount;
    int ImageIndex = -1;
    int FileType = -1;
};

class IRemotePlayer {
public:
    virtual ~IRemotePlayer() = default;
    // Main thread, every method.
    // The right of the user logged in (full rights without accounts).
    virtual bool HasPerm(int perm) = 0;
    // A command text through the shell's remote origin; the command code
    // (0: no command or refused).
    virtual int ExecRemoteCommand(const QString& command) = 0;
    virtual void WriteReport(const QString& text) = 0;
    // Playing playlist.
    virtual int RowCount() = 0;
    virtual int MarkedRow() = 0;
    virtual TRemoteRow Row(int index) = 0;
    virtual int64_t PlaylistLastChanged() = 0;
    virtual void DeleteRow(int index) = 0;
    virtual void MoveRow(int from, int to) = 0;
    // Appends the row to the playback queue; false: no such row.
    virtual bool SetNextTrack(int index) = 0;
    virtual bool Shuffle() = 0;
    virtual bool RepeatList() = 0;
    virtual void SetShuffle(bool shuffle, bool repeatList) = 0;
    virtual bool MicOn() = 0;
    // Switches the microphone on or off (as its button does).
    virtual void SetMic(bool on) = 0;
    virtual bool StreamArchiveActive() = 0;
    // The lines of playbackinfo between <Info> and </Info>.
    virtual QStringList PlaybackInfoLines() = 0;
    // The TRACK element of row index read from its file (empty: no row).
    virtual QString TrackInfoLine(int index) = 0;
    // History entries (newest first, at most max) as TRACK elements with
    // STARTTIME and CASTTITLE; publishedOnly skips titles never published.
    virtual QStringList LastPlayedLines(int max, bool publishedOnly) = 0;
    // (file name, duration column) of rows first..last, clamped.
    virtual std::vector<std::pair<QString, QString>> RowFiles(int first, int last) = 0;
    // Inserts a file (a playlist or folder adds its rows) at the position
    // rule of inserttrack (pos as given, 1-based; -1 end, -2 after the
    // playing row, -3 after the scheduled rows that follow it).
    // False (nothing added): the file lies outside the data and media
    // folders.
    virtual bool InsertFile(const QString& fileName, const QString& title, int pos) = 0;
    // Any thread: the TRACK element of a file read with its tags, duration
    // in milliseconds.
    virtual QString FileTrackLine(const QString& fileName, int64_t durationMs) = 0;
    // Scheduler. Events are found by Id without regard to case; every
    // change rebuilds the scheduler list and saves the profile.
    virtual QStringList ScheduleLines() = 0;
    virtual bool DeleteEvent(const QString& id) = 0;
    virtual bool RunEvent(const QString& id, bool skipNext) = 0;
    // id "0" adds; false: no event has that id. Throws std::runtime_error
    // (nothing changed) when a value cannot be converted.
    virtual bool AddUpdateEvent(const QString& id, const TNameValueList& fields) = 0;
    // The scheduler switch: set it when given, answer whether it is on.
    virtual bool SchedulerSwitch(std::optional<bool> set) = 0;
    // Stream outputs (index from 0). The Encoder element, passwords masked
    // (empty: no such output).
    virtual QString EncoderLine(int index) = 0;
    // Applies the Encoder records to output index (outside the list: a new
    // output, refused when the list already holds limit + 1, limit -1: no
    // limit), restarts it when a connection value changed and saves the
    // settings. False: "Limit reached". Throws when the save fails.
    virtual bool SetEncoder(int index, int limit, const std::vector<TRemoteRecord>& records) = 0;
    // Stops and removes the output, its statistics and saves the settings.
    virtual void DeleteEncoder(int index) = 0;
    virtual QStringList EncoderStatusLines() = 0;
    // HTTP notification requests.
    virtual QStringList HttpLines() = 0;
    virtual void SetHttp(const std::vector<TRemoteRecord>& records) = 0;
    virtual void SetCastTitle(const QString& title) = 0;
    // May a request name this file (data and media folders, links resolved)?
    virtual bool PathAllowed(const QString& fileName) = 0;
    // The music library folder, with a trailing '/'.
    virtual QString LibraryFolder() = 0;
    // The file on air (which 0) or the next one (1); empty when none.
    virtual QString ArtworkFile(int which) = 0;
    // The listener-statistics database file (empty: none).
    virtual QString StatsFile() = 0;
    // Song requests: empty when added, else why it was refused.
    virtual QString AddSongRequest(const QString& fileName, const QString& message) = 0;
    virtual void ClearSongRequests() = 0;
    virtual QStringList SongRequestLines() = 0;
    virtual QStringList LogLines() = 0;
    // Any thread: the tags of a file (the TagInfo File element), and their
    // writing from a File record ("" or the error).
    virtual QString TagLine(const QString& fileName, const QString& shownName) = 0;
    virtual QString WriteTags(const QString& fileName, const TRemoteRecord& record) = 0;
    virtual QByteArray Picture(const QString& fileName) = 0;
    // Station, playback and relay settings: the middle line of getsettings,
    // and their setting from the elements (throws when a save fails).
    virtual QString SettingsLine() = 0;
    virtual void SetSettings(const std::vector<TRemoteRecord>& elements) = 0;
    // Track categories from index 1.
    virtual QStringList FileTypeLines() = 0;
    virtual void SetFileTypes(const std::vector<TRemoteRecord>& records) = 0;
    // The data folder (uploads unpack in its Temp folder).
    virtual QString DataFolderPath() = 0;
    // Replaces the "[Spotplan]" events with those of the file.
    virtual bool UpdateSpotplan(const QString& eventsFile) = 0;
    // Any thread: the program's version and the time since its start.
    virtual QString VersionText() = 0;
    virtual int64_t UptimeMs() = 0;
};

// Runs work on the main thread and waits for it; throws ERemoteStopping
// when stopping is (or becomes) set before the work ran. An exception of the
// work is rethrown here.
class ERemoteStopping : public std::runtime_error {
public:
    ERemoteStopping() : std::runtime_error("Service unavailable") {}
};
void RemoteMainHop(const std::function<void()>& work, const std::shared_ptr<std::atomic<bool>>& stopping);

// ---- Dispatcher

// A command that needs the administrator from outside (the same set the
// shell refuses to the remote origin without that right).
bool RemoteCommandNeedsAdmin(const QString& command);

class TRemoteDispatcher {
public:
    TRemoteDispatcher(IRemotePlayer& player, std::shared_ptr<std::atomic<bool>> stopping);

    // The password copy (any thread).
    void SetPassword(const QString& password);
    bool PasswordEmpty() const;

    TRemoteHttpAnswer Handle(const TRemoteHttpRequest& request);
    // The answer when it needs no main-thread pass (the status with the
    // right password, a wrong password's answer with its pause as DelayMs);
    // else nullopt and Handle answers.
    std::optional<TRemoteHttpAnswer> HandleAtOnce(const TRemoteHttpRequest& request);

    // The pause before answering the next wrong password from this address.
    int64_t PenaltyMs(const QString& client) const;

private:
    bool PasswordMatches(const QByteArray& given) const;
    TRemoteHttpAnswer WrongPassword(const QString& client, const QString& text, unsigned status);
    void RecordFailure(const QString& client);
    void RecordSuccess(const QString& client);
    TRemoteHttpAnswer HandleGet(const TRemoteHttpRequest& request);
    TRemoteHttpAnswer HandleUpload(const TRemoteHttpRequest& request);
    TRemoteHttpAnswer RunCommand(const QString& command);
    TRemoteHttpAnswer Status();
    TRemoteHttpAnswer RunAction(const QString& action, const TRemoteParams& p);
    TRemoteHttpAnswer RunSchedule(const TRemoteParams& p);
    TRemoteHttpAnswer ReadLibrary(const QString& name);
    TRemoteHttpAnswer GetStats(const TRemoteParams& p);
    void Hop(const std::function<void()>& work);
    // Runs the work of a set action: an error (unreadable data, a refused
    // value, a failed save) goes to the event log, not to the client; what
    // was applied before it stays.
    void ApplySet(const QString& action, const std::function<void()>& work);
    bool Allowed(int perm);

    IRemotePlayer& FPlayer;
    std::shared_ptr<std::atomic<bool>> FStopping;
    mutable std::mutex FLock;
    QByteArray FPassword; // UTF-8
    std::map<QString, int> FFailures; // consecutive wrong passwords per address
    std::mutex FUploadLock;           // one upload at a time
};

// ---- Module

class TRemoteControl {
public:
    // dataFolder: the data folder (uploads spool in its Temp folder).
    TRemoteControl(IRemotePlayer& player, QString dataFolder);
    ~TRemoteControl();
    TRemoteControl(const TRemoteControl&) = delete;
    TRemoteControl& operator=(const TRemoteControl&) = delete;

    void EnableRemoteControl(bool enable, uint16_t port, const QString& password);
    // Starts or moves the server; logs "Remote Control error: " on failure.
    void StartRemoteServer(uint16_t port, const QString& password);
    void StopRemoteServer();
    bool Listening() const { return FServer && FServer->Listening(); }
    uint16_t Port() const { return FServer ? FServer->Port() : 0; }
    // Answers held back by their pause right now.
    size_t HeldAnswers() const { return FServer ? FServer->HeldAnswers() : 0; }
    TRemoteDispatcher& Dispatcher() { return FDispatcher; }

private:
    IRemotePlayer& FPlayer;
    QString FDataFolder;
    std::shared_ptr<std::atomic<bool>> FStopping;
    TRemoteDispatcher FDispatcher;
    std::unique_ptr<TRemoteHttpServer> FServer;
    bool FLoggedLoopback = false;
};

} // namespace kx
