#pragma once
// The playlist generator's engine: builds a playlist of a number of tracks,
// or of a number of minutes from a start hour, out of a track source (a
// library file or an M3U playlist) with the repeat rules, rotation tracks,
// jingles, an hourly time signal and advertisement blocks, and writes it as
// an extended M3U in UTF-16 with its byte-order mark.
//
// No display: the window hands it the settings it reads from its controls.
// Every random choice comes from the process-wide generator (RandomInt, and
// TShuffle for the random rotation order), so one seed gives one playlist.
// Main thread only (TShuffle is process-wide).

#include "foundation/BaseType.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kx {

// The five options of Listsmith.ini, already limited to their ranges.
struct TGeneratorOptions {
    int MinTime = 2;    // minutes: below this remainder a segment may end early
    int FindTime = 5;   // minutes: below this remainder the best-fit search starts
    int TryCount = 100; // extra tries of a time-mode pick beyond the source count
    int FindTry = 50;   // random candidates of the best-fit search
    int CfadeLen = 0;   // seconds added to each music track in time mode
};

// What one generation is asked for (read from the window's controls).
struct TGeneratorSettings {
    QString SourcePath;
    bool DontRepeat = false;
    bool NoRepeatArtists = false;
    bool RandomSelection = true;
    TGeneratorOptions Options;

    int LengthMode = 1; // 1 number of tracks, 2 minutes from a start hour
    int Count = 1;      // tracks (mode 1)
    int StartHour = 1;  // mode 2
    int Minutes = 1;    // mode 2

    int FilterType = 1; // 2: keep only tracks whose comment matches
    QString Comment;

    bool Rotation = false;
    int RotationType = 1; // 1 random, 2 in list order
    int RotationInterval = 1;
    QString RotationPlaylist;

    bool Jingles = false;
    int JingleType = 1; // 1 random, 2 by turn
    int JingleInterval = 1;
    QString JinglePlaylist;

    bool TimeSignal = false; // time mode only
    QString TimeSignalPlaylist;
    bool Ads = false; // time mode only
    QStringList AdPlaylists;
};

// One advertisement block: the playlist and where it starts.
struct TAd {
    int h = 0;        // hour: the first two characters of the file name
    int M = 0;        // minute: its fourth and fifth characters
    QString name;     // full path of the playlist
    int duration = 0; // whole minutes of its "#EXTINF:" total
};

// The outcome of one generation.
struct TGenerationResult {
    bool Ok = true;      // false: not enough tracks
    int SourceCount = 0; // tracks in the source (after its last load)
    bool TimeMode = false;
    double Deviation = 0;    // time mode: the last deviation shown (minutes); after a failure the target left
    double TotalMinutes = 0; // time mode: the written entries' total, minutes
};

// Advertisement blocks beyond this count are left out (with a log line).
constexpr int kMaxAdBlocks = 127;
// The last minute of a day.
constexpr int kDayMinutes = 1440;
// A time segment stops adding entries beyond this many.
constexpr int kMaxSegmentEntries = 10000;

// The TAd of a playlist path: hour and minute from its file name.
TAd MakeAd(const QString& path);
// The comment words: cut at commas, or at semicolons where no comma is
// left; trimmed, lower-cased, empty ones dropped.
QStringList CommentWords(const QString& text);
// The "#EXTINF:" text of an entry: "artist - title" when the two trimmed
// texts are not both empty, else the display file name; line breaks become
// blanks.
QString GeneratorDisplayText(const TPlaylistEntry& entry);
// The playlist file's bytes: "#EXTM3U" and two lines per entry, UTF-16 LE
// with its mark, CR LF after every line.
QByteArray FormatGeneratedLines(const QStringList& lines);
QStringList EntryLines(const TPlaylistEntry& entry);
// "%.2d:%.2d": whole minutes truncated toward zero, then the seconds of the
// absolute fraction.
QString FormatDeviation(double minutes);

class TListsmithGenerator {
public:
    using TLog = std::function<void(const QString&)>;
    explicit TListsmithGenerator(TLog log = {});

    // One generation into the file (which the caller has deleted).
    TGenerationResult Generate(const TGeneratorSettings& settings, const QString& outFile);

    // Fills SourceTracks from a library XML file or an M3U/M3U8 playlist;
    // an empty name, a blank or a missing file gives an empty source.
    int LoadTrackSource(const QString& fileName);

    // The lists, for tests and the window.
    const TPlaylistEntryArr& SourceTracks() const { return FSource; }
    const TPlaylistEntryArr& OutputTracks() const { return FOutput; }
    const std::vector<TAd>& AdBlocks() const { return FAds; }

private:
    // Count mode: false when fewer entries than asked were found.
    bool GenerateByCount(const QString& outFile, int count);
    // Time mode, one day part: false when a segment found no track.
    bool GenerateByTime(const QString& outFile, int startHour, double minutes, TGenerationResult& result);

    void LoadRotationAndJingles();
    void FilterByComment(const QString& text);
    void ShuffleEntries(TPlaylistEntryArr& list);
    void PrepareSource();
    bool IsTrackAllowed(const TPlaylistEntry& e) const;
    void MarkTrackUsed(const TPlaylistEntry& e);
    bool IsArtistAllowed(const TPlaylistEntry& e) const;
    void MarkArtistUsed(const TPlaylistEntry& e);
    bool Passes(const TPlaylistEntry& e) const;
    // The next source track that passes, from the sequential cursor, up to
    // `tries` tries; -1 when none.
    int NextSourceTrack(int tries);
    void Place(const TPlaylistEntry& e, TPlaylistEntryArr& out);
    // Appends the next jingle; its duration in ms, or -1 when none.
    int64_t AddJingle(TPlaylistEntryArr& out);
    int64_t AddRotation(TPlaylistEntryArr& out);
    int64_t AddAdBlock(const TAd& ad, TPlaylistEntryArr& out);
    void WriteFile(const QString& outFile, const QStringList& lines);
    void Log(const QString& line) const;

    // One time segment's fill; false when the pick failed.
    struct TTimeState;
    bool FillSegment(TTimeState& st, double& target, TPlaylistEntryArr& out);

    TLog FLog;
    TGeneratorSettings S;
    TPlaylistEntryArr FSource, FOutput, FRotation, FJingles, FTimeSignals;
    std::vector<TAd> FAds;
    QSet<QString> FUsedTracks;  // trimmed file names, exact
    QSet<QString> FUsedArtists; // trimmed artists, case-folded
    int FCursor = 0;
    int FRotationIndex = -1;
    int FJingleIndex = -1;
    double FDeviationCarry = 0;
};

} // namespace kx
