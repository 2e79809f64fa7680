#pragma once
// The played-track history: what went on air, newest first, capped at 2500
// entries, kept in "Temp/PlayedTracks3.dat" (fixed 1847-byte records after a
// 12-byte header) between runs. Process-wide; any thread may read it under
// the shared lock, additions come from the main thread.

#include "foundation/BaseType.h"
#include "toolkit/kx_datetime.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <deque>
#include <shared_mutex>

namespace kx {

struct TPlayedTrack {
    TPlaylistEntry T;
    QString Title;
    bool TitleSent = false;
    TDateTime TS = 0;
};

constexpr int kPlayedTracksMax = 2500;
constexpr int kPlayedTrackRecordSize = 1847;

// The history itself; index 0 is the newest. Hold PlayedTracksLock() (shared)
// while reading it.
const std::deque<TPlayedTrack>& PlayedTracks();
std::shared_mutex& PlayedTracksLock();

// Inserts at the front; above 2500 entries the 50 oldest go. Returns the count
// right after the insertion (callers save the history when it is a multiple of 100).
int AddPlayedTrack(const TPlayedTrack& track);
void ClearPlayedTracks();

QString PlayedTracksFileName(); // <data>/Temp/PlayedTracks3.dat
// The file's bytes for the current history (oldest record first).
QByteArray EncodePlayedTracks();
// Writes the file atomically: a failed or interrupted save keeps the previous
// file. False when the file could not be written (the history is unaffected).
bool SavePlayedTracks();
bool SavePlayedTracksTo(const QString& fileName);
// Replaces the history with the file's records younger than 14 days. A
// missing, wrong-version or wrongly sized file leaves the history empty.
void LoadPlayedTracks();
void LoadPlayedTracksFrom(const QString& fileName);
// The history a file's bytes hold: the records younger than 14 days at now,
// newest first. False (tracks untouched) for a wrong version or size.
bool DecodePlayedTracks(const QByteArray& bytes, TDateTime now, std::deque<TPlayedTrack>& tracks);

} // namespace kx
