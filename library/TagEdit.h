#pragma once
// The one place through which the system reads and writes what is known
// about a track: the tags of the audio file, a cover picture, the technical
// line, and the stored track parameters (in an APE tag inside the file or in
// the stream beside it, or in the track database). Any thread: every read and
// write runs under one process-wide lock.

#include "foundation/BaseType.h"
#include "library/ID3v1.h"
#include "library/Tagger.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kx {

class TdmSQLite;
class TAPETag;

struct TTagEditorParams {
    QString NoCoverFN;       // cover used when a track has none (data folder + "nocover.png")
    bool ApeForFlac = false; // parameters of ".flac" files in the file's own APE tag
    bool ReadCoverFromFolder = false;
    static TTagEditorParams Create(const QString& noCover, bool apeForFlac, bool readCoverFromFolder) {
        return {noCover, apeForFlac, readCoverFromFolder};
    }
};

struct TDatabaseParams {
    QString Host, User, Pass, Database; // MySQL
    int Port = 3306;
    QString DBPath; // SQLite file ("tracks.db" in the parent folder of the data folder)
    bool UseCache = false;
    QString UsrDir; // data folder with trailing separator; the database log lies under it
    void Init() {
        UseCache = false;
        Host.clear();
        User.clear();
        Pass.clear();
        Database.clear();
        DBPath.clear();
    }
};

// Everything this layer takes from the settings, filled by the caller at
// start-up (from the system settings) and handed to ApplyTrackInfoSettings.
struct TTrackInfoSettings {
    TAddInfoStorageType Storage = TAddInfoStorageType::aiNotSet; // AdditionalInfoStorage
    TDatabaseParams Database; // MySQL keys, tracks.db, CacheFileTags, data folder
    TTagEditorParams Editor;  // UseAPEv2TagForFlac, ReadCoverArtFromFolder, nocover.png
    TTagLoaderOptions Tags;   // TagReadHelper, DisableTags, AnsiCodePage
    bool DatabaseLog = true;  // database errors go to "Log/databaselog.txt"
};

// Bits of the ReadTrackInfo result.
constexpr unsigned kTagsRead = 1;
constexpr unsigned kParamsRead = 2;

void ApplyTrackInfoSettings(const TTrackInfoSettings& settings);
void SetTagEditorParams(const TTagEditorParams& params);
void InitTrackInfoStorage(TAddInfoStorageType kind, const TDatabaseParams& params);
void SetDatabaseLogEnabled(bool enabled);
QString GetLastDatabaseError();
// The process's track database (null before InitTrackInfoStorage).
TdmSQLite* TrackDatabase();
// Closes the track database; the next InitTrackInfoStorage opens a new one
// (with its ping timer on the clock of that moment).
void CloseTrackInfoStorage();

// The largest cover picture read, from a tag or a picture file: a larger
// one is reported and left out (a picture file of any size could exhaust
// memory).
constexpr qint64 kMaxCoverPictureBytes = 16 * 1024 * 1024;

// Flags: 1 also the stored parameters, 2 only the stored parameters, 4 keep
// the entry's other fields. Raises std::runtime_error "AdditionalInfoStorage
// is not set." before InitTrackInfoStorage. picture (may be null) receives the
// cover picture bytes (none beyond kMaxCoverPictureBytes).
unsigned ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags,
                       QByteArray* picture = nullptr);
// As ReadTrackInfo; tech "+" on entry receives the technical line, otherwise it is emptied.
unsigned ReadTrackInfoEx(const QString& fileName, TPlaylistEntry& entry, QString& tech, QByteArray* picture,
                         int flags);
// Flags: 0 tags, 2 tags and parameters, 8 only parameters, 4 delete the
// parameters. False when something failed or nothing was written.
bool SaveTrackInfo(const QString& fileName, const TPlaylistEntry& entry, int flags);

// Whether the stored parameters of a file a library only adds (its date
// added) may be written: always where they go to the database or a side
// stream; into the file itself only when it is whole audio of the format its
// name says, so that an empty, damaged or misnamed file is left as it is.
bool MayStoreParamsOfAddedFile(const QString& fileName);

// The stored parameters read from or written to one given store (the
// file's APE tag for aiAPE, else the given database) without touching the
// store the rest of the process uses; under the same lock as ReadTrackInfo.
// Read: false when nothing was read (no such file, no row, no database).
bool ReadStoredParams(TAddInfoStorageType kind, TdmSQLite* db, const QString& fileName, TPlaylistEntry& entry);
bool SaveStoredParams(TAddInfoStorageType kind, TdmSQLite* db, const QString& fileName,
                      const TPlaylistEntry& entry);

// A play written to the track's stored parameters: its play count and date
// of last play, the other parameters as they are stored now, read and written
// under one hold of the lock, so that a change saved since the track started
// (its mix point edited while it plays) is kept. False when the parameters
// could not be read or written.
bool SaveTrackPlayed(const QString& fileName, int32_t playCount, const QString& lastPlayed);

// Duration cache for the sound layer.
bool GetCachedLength(const QString& fileName, int32_t& lengthMs);
bool StoreCachedLength(const QString& fileName, int32_t lengthMs);

// The steps of reading and writing track information, used on their own by
// the other modules and the tests.
QString GetAddInfoTarget(const QString& fileName);
void FindCoverPicture(const QString& fileName, QByteArray& picture);
void GetMpegTechLine(const QString& fileName, QString& tech);
TID3v1Block EntryToID3v1(const TPlaylistEntry& entry);
void ID3v1ToEntry(const TID3v1Block& block, TPlaylistEntry& entry);
void ReadAddInfoKeys(const TAPETag& tag, TPlaylistEntry& entry);
void WriteAddInfoKeys(TAPETag& tag, const TPlaylistEntry& entry);
void DeleteAddInfoKeys(TAPETag& tag);

} // namespace kx
