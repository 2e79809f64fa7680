#pragma once
// The player as the remote control reaches it: TPlayerRemote serves
// IRemotePlayer on the player's shell (its playing playlist, playout engine,
// main window, command interpreter and event log). Main thread only, except
// StreamArchiveActive and what IRemotePlayer marks "any thread".

#include "broadcast/ov_remote.h"

namespace kx {

class TPlayerShell;
class TSchedulerEngine;

class TPlayerRemote final : public IRemotePlayer {
public:
    void SetShell(TPlayerShell* shell) { FShell = shell; }

    bool HasPerm(int perm) override;
    int ExecRemoteCommand(const QString& command) override;
    void WriteReport(const QString& text) override;
    int RowCount() override;
    int MarkedRow() override;
    TRemoteRow Row(int index) override;
    int64_t PlaylistLastChanged() override;
    void DeleteRow(int index) override;
    void MoveRow(int from, int to) override;
    bool SetNextTrack(int index) override;
    bool Shuffle() override;
    bool RepeatList() override;
    void SetShuffle(bool shuffle, bool repeatList) override;
    bool MicOn() override;
    void SetMic(bool on) override;
    bool StreamArchiveActive() override;
    QStringList PlaybackInfoLines() override;
    QString TrackInfoLine(int index) override;
    QStringList LastPlayedLines(int max, bool publishedOnly) override;
    std::vector<std::pair<QString, QString>> RowFiles(int first, int last) override;
    bool InsertFile(const QString& fileName, const QString& title, int pos) override;
    QString FileTrackLine(const QString& fileName, int64_t durationMs) override;
    QStringList ScheduleLines() override;
    bool DeleteEvent(const QString& id) override;
    bool RunEvent(const QString& id, bool skipNext) override;
    bool AddUpdateEvent(const QString& id, const TNameValueList& fields) override;
    bool SchedulerSwitch(std::optional<bool> set) override;
    QString EncoderLine(int index) override;
    bool SetEncoder(int index, int limit, const std::vector<TRemoteRecord>& records) override;
    void DeleteEncoder(int index) override;
    QStringList EncoderStatusLines() override;
    QStringList HttpLines() override;
    void SetHttp(const std::vector<TRemoteRecord>& records) override;
    void SetCastTitle(const QString& title) override;
    bool PathAllowed(const QString& fileName) override;
    QString LibraryFolder() override;
    QString ArtworkFile(int which) override;
    QString StatsFile() override;
    QString AddSongRequest(const QString& fileName, const QString& message) override;
    void ClearSongRequests() override;
    QStringList SongRequestLines() override;
    QStringList LogLines() override;
    QString TagLine(const QString& fileName, const QString& shownName) override;
    QString WriteTags(const QString& fileName, const TRemoteRecord& record) override;
    QByteArray Picture(const QString& fileName) override;
    QString DataFolderPath() override;
    QString SettingsLine() override;
    void SetSettings(const std::vector<TRemoteRecord>& elements) override;
    QStringList FileTypeLines() override;
    void SetFileTypes(const std::vector<TRemoteRecord>& records) override;
    bool UpdateSpotplan(const QString& eventsFile) override;
    QString VersionText() override;
    int64_t UptimeMs() override;

private:
    // The Overlay elements of playbackinfo: one per running overlay player.
    QStringList OverlayLines();
    // The file a row stands for now: what plays for the marked row, the
    // chosen track for the coming track-list row, else the row's own name.
    QString ResolvedRowFile(int index, const QString& fileName);
    TSchedulerEngine* Scheduler() const;
    // Rebuilds the scheduler list and saves the profile to its file.
    void ScheduleChanged();
    TPlayerShell* FShell = nullptr;
};

} // namespace kx
