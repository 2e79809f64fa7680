/*
 * Reads and writes the song tags of audio files and the program's own track parameters (cue
 * points, rating, play count and so on). The file extension selects the tag reader or writer,
 * while the configured storage decides whether parameters go into an APE tag, a side stream of the
 * file or a database. ReadTrackInfoEx fills an entry in stages: tags from cache or file, then the
 * cover picture, then the parameters; SaveTrackInfo is its counterpart. Both need
 * InitTrackInfoStorage first and throw without it. TagEditLock serialises whole operations, and
 * gStateLock is taken briefly inside them for settings and error texts.
 */
#include "library/TagEdit.h"

#include "foundation/ov_errorreport.h"
#include "library/APETag.h"
#include "library/MPEGaudio.h"
#include "library/db_sqlite.h"
#include "platform/sound/kx_soundlength.h"
#include "toolkit/kx_log.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QThread>

#include <mutex>
#include <stdexcept>

namespace kx {

namespace {

// Appended to a file name this addresses a side stream, so the parameters can be kept without
// changing the audio data.
const QString kStreamSuffix = QStringLiteral(":orvalisinfo");

// Not recursive: code that already holds it uses the helpers ending in Locked. When both locks are
// needed, this one is taken first and gStateLock second; nothing here does it the other way round.
std::mutex TagEditLock;   // held by ReadTrackInfo and SaveTrackInfo for their whole run
std::mutex gStateLock;    // guards the texts and the log below
TTagEditorParams gEditor; // set at start-up
std::atomic<TAddInfoStorageType> gStorage{TAddInfoStorageType::aiNotSet};
std::atomic<bool> gUseCache{false};
std::atomic<bool> gLogEnabled{true};
std::unique_ptr<TdmSQLite> gDb;
// Closes the database at process exit under TagEditLock, before gDb itself
// goes: a tag write-back thread still saving finishes first, and one that
// comes later finds no database instead of a freed one.
struct TCloseDbAtExit {
    // Globals are destroyed in reverse order of definition, so this object has to stay below
    // TagEditLock and gDb, which it uses.
    ~TCloseDbAtExit() {
        std::lock_guard lock(TagEditLock);
        gDb.reset();
    }
} gCloseDbAtExit;
QString gUsrDir;
QString gLastDbError;
std::unique_ptr<TLog> gDbLog;

struct TInit {
    // Runs during static initialisation, after kStreamSuffix, which has to remain defined above
    // it.
    TInit() { SetApeStreamSuffix(kStreamSuffix); }
} gInit;

// Returns a copy, so callers work with one consistent set of settings without holding the lock.
TTagEditorParams EditorParams() {
    std::lock_guard lock(gStateLock);
    return gEditor;
}

void CheckStorage() {
    if (gStorage.load() == TAddInfoStorageType::aiNotSet)
        throw std::runtime_error("AdditionalInfoStorage is not set.");
}

// Installed as the database's FOnError. The text is remembered even when logging is off or no
// folder is set, so GetLastDatabaseError still has it. The log is opened on the first error and
// then kept, so a later change of gUsrDir does not move it.
void DatabaseErrorHandler(const QString& text) {
    std::lock_guard lock(gStateLock);
    gLastDbError = text;
    if (!gLogEnabled.load() || gUsrDir.isEmpty()) return;
    if (!gDbLog) {
        const QString dir = QDir(gUsrDir).filePath(QStringLiteral("Log"));
        QDir().mkpath(dir);
        gDbLog = std::make_unique<TLog>(QDir(dir).filePath(QStringLiteral("databaselog.txt")),
                                        TLogEncoding::Utf8, 3);
    }
    gDbLog->Log(text, true);
}

// Message boxes are for the operator on the main thread; workers only log.
void ShowError(const QString& text) {
    // Without an application object there is no main thread to compare with, and the text goes to
    // ReportError too.
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ReportFileProblem(TFileReportKind::Error, QStringLiteral("Error"), text);
    else
        ReportError(text);
}

// Gives the extension in lower case with its dot, or an empty string, so the lists below must be
// written as ".mp3".
QString Ext(const QString& fileName) {
    const QString e = EntryExtension(fileName).toLower();
    return e.isEmpty() ? QString() : QLatin1Char('.') + e;
}

bool ExtIn(const QString& ext, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (ext == QLatin1String(e)) return true;
    return false;
}

// The line inputs have no audio file; their tags live in a small pseudo file in the entry's
// folder. Any index other than 1 selects "line2.in".
QString LineInFile(const QString& fileName, int index) {
    const QString folder = QFileInfo(fileName).path();
    return QDir(folder).filePath(index == 1 ? QStringLiteral("line.in") : QStringLiteral("line2.in"));
}

// An absent key, a blank value and text that is not a whole number all give the fallback: "12"
// yields 12, "12.5" yields missing.
int32_t IntOr(const TAPETag& tag, const char* key, int32_t missing) {
    const QString v = tag.SeekField(QLatin1String(key)).trimmed();
    if (v.isEmpty()) return missing;
    bool ok = false;
    const int32_t n = v.toInt(&ok);
    return ok ? n : missing;
}

// A cover picture is kept up to kMaxCoverPictureBytes; a larger one is
// reported and dropped.
bool CoverPictureFits(const QString& source, qint64 size) {
    if (size <= kMaxCoverPictureBytes) return true;
    ReportError(QStringLiteral("%1: the cover picture (%2 bytes) is larger than %3 MB and is not read")
                    .arg(source)
                    .arg(size)
                    .arg(kMaxCoverPictureBytes / (1024 * 1024)));
    return false;
}

// Fills the tag fields and replay gain and leaves the rest of the entry alone. The picture is
// appended, so the caller's array should be empty beforehand.
void TaggerToEntry(const TTagger& t, const QString& fileName, TPlaylistEntry& e, QByteArray* picture) {
    e.title = t.FTitle.trimmed();
    e.artist = t.FArtist.trimmed();
    e.album = t.FAlbum.trimmed();
    e.year = t.FYear.trimmed();
    e.genre = t.FGenre.trimmed();
    e.comment = t.FComment.trimmed();
    e.ReplayGain_T = t.FReplayGain_T;
    e.ReplayGain_A = t.FReplayGain_A;
    if (picture && t.FHasPicture && CoverPictureFits(fileName, t.FPicture.size()))
        picture->append(t.FPicture);
}

// Replay gain and picture are not passed on to the tagger.
void EntryToTagger(const TPlaylistEntry& e, TTagger& t) {
    t.FTitle = e.title;
    t.FArtist = e.artist;
    t.FGenre = e.genre;
    t.FComment = e.comment;
    t.FAlbum = e.album;
    t.FYear = e.year;
}

bool ReadWithTagger(TTagger& tagger, const QString& fileName, TPlaylistEntry& entry, QByteArray* picture) {
    // Has to be set before reading, since it tells the tagger whether to load the picture.
    tagger.FNeedPicture = picture != nullptr;
    // A readable file without a tag counts as a failure here too, and the entry stays as it was.
    if (!tagger.ReadFromFile(fileName) || !tagger.FExists) return false;
    TaggerToEntry(tagger, fileName, entry, picture);
    return true;
}

// Reports success even without a tag; the entry then keeps its values and the caller may cache
// that result.
bool ReadApeFileTags(const QString& fileName, TPlaylistEntry& e, QByteArray* picture) {
    TAPETag tag;
    tag.ReadFromFile(fileName);
    if (!tag.Exists()) return true;
    e.title = tag.SeekField(QStringLiteral("Title"));
    e.artist = tag.SeekField(QStringLiteral("Artist"));
    e.album = tag.SeekField(QStringLiteral("Album"));
    e.year = tag.SeekField(QStringLiteral("Year"));
    e.comment = tag.SeekField(QStringLiteral("Comment"));
    e.genre = tag.SeekField(QStringLiteral("Genre"));
    e.ReplayGain_T = tag.SeekField(QStringLiteral("REPLAYGAIN_TRACK_GAIN"));
    e.ReplayGain_A = tag.SeekField(QStringLiteral("REPLAYGAIN_ALBUM_GAIN"));
    if (picture) {
        const QByteArray v = tag.SeekFieldBytes(QStringLiteral("Cover Art (Front)"));
        // The field holds a file name, a zero byte and then the image: with "cover.jpg" the zero
        // is at 9 and the image starts at 10. Without a zero byte there is no picture to take.
        const qsizetype zero = v.indexOf('\0');
        if (zero >= 0 && CoverPictureFits(fileName, v.size() - zero - 1)) *picture = v.mid(zero + 1);
    }
    return true;
}

// Reading can write here. If FLAC parameters belong in the side stream but no stream exists yet,
// an APE tag found in the file itself is read and moved there. Once the stream exists this step is
// skipped, and the stream alone is read.
void ReadAddInfoFromApe(const QString& fileName, TPlaylistEntry& entry) {
    TAPETag tag;
    const TTagEditorParams editor = EditorParams();
    bool migrate = false;
    TStreamName stream;
    // SplitStreamName fills stream for the StreamExists call after it, so the order of these
    // conditions matters.
    if (!editor.ApeForFlac && Ext(fileName) == QLatin1String(".flac") &&
        SplitStreamName(fileName + kStreamSuffix, kStreamSuffix, stream) && !StreamExists(stream)) {
        if (tag.ReadFromFile(fileName) && tag.Exists()) migrate = true;
    }
    if (!migrate) tag.ReadFromFile(GetAddInfoTarget(fileName));
    ReadAddInfoKeys(tag, entry);
    if (migrate) {
        // The file's own copy goes only after the stream holds the parameters.
        if (tag.WriteToFile(GetAddInfoTarget(fileName))) {
            TAPETag remover;
            if (!remover.RemoveTagFromFile(fileName))
                ReportError(QStringLiteral("%1: %2").arg(fileName, remover.LastError()));
        } else {
            ReportError(QStringLiteral("%1: %2").arg(fileName, tag.LastError()));
        }
    }
}

} // namespace

// Overwrites the parameters in the entry with what the tag holds; an absent key gives the fallback
// rather than the old value. Positions fall back to -1, which keeps "not set" apart from a stored
// 0, while the rating and play count fall back to 0. The key names must match those in
// WriteAddInfoKeys and DeleteAddInfoKeys, so a new key belongs in all three.
void ReadAddInfoKeys(const TAPETag& tag, TPlaylistEntry& e) {
    e.BPM = tag.SeekField(QStringLiteral("BPM"));
    e.Rating = IntOr(tag, "Rating", 0);
    e.Gender = IntOr(tag, "Gender", 0);
    e.Language = tag.SeekField(QStringLiteral("Language"));
    e.DateLastPlayed = tag.SeekField(QStringLiteral("OVLastPlayed"));
    e.DateAdded = tag.SeekField(QStringLiteral("OVDateAdded"));
    e.PlayCount = IntOr(tag, "PlayCount", 0);
    e.Intro = IntOr(tag, "Intro", -1);
    e.Outro = IntOr(tag, "Outro", -1);
    e.CueIn = IntOr(tag, "CueIn", -1);
    e.CueOut = IntOr(tag, "CueOut", -1);
    e.FadeIn = IntOr(tag, "FadeIn", -1);
    e.FadeOut = IntOr(tag, "FadeOut", -1);
    e.MixPoint = IntOr(tag, "MixPoint", -1);
    e.HookIn = IntOr(tag, "HookIn", -1);
    e.HookOut = IntOr(tag, "HookOut", -1);
    e.VoiceIns = IntOr(tag, "VoiceIns", -1);
    e.VoiceInsParams = tag.SeekField(QStringLiteral("VoiceInsParams"));
    e.TrackLen = IntOr(tag, "TrackLen", -1);
    e.Level = tag.SeekFieldD(QStringLiteral("PlaybackLevel"));
    e.Identifier = tag.SeekField(QStringLiteral("OVIdentifier"));
    // Exactly "1" disables the song; an absent key or other text leaves it enabled.
    e.DisableSong = tag.SeekField(QStringLiteral("DisableSong")) == QLatin1String("1");
    e.StartDate = tag.SeekField(QStringLiteral("StartDate"));
    e.EndDate = tag.SeekField(QStringLiteral("EndDate"));
    // Replay gain from the song's own tag has priority; the parameter tag fills in only what is
    // still empty. WriteAddInfoKeys does not write these two keys.
    if (e.ReplayGain_T.isEmpty()) e.ReplayGain_T = tag.SeekField(QStringLiteral("REPLAYGAIN_TRACK_GAIN"));
    if (e.ReplayGain_A.isEmpty()) e.ReplayGain_A = tag.SeekField(QStringLiteral("REPLAYGAIN_ALBUM_GAIN"));
    for (int i = 0; i < 5; ++i)
        e.OVField[size_t(i)] = tag.SeekField(QStringLiteral("OVField%1").arg(i + 1));
}

// Changes the tag in memory only; the caller still has to write it. Fields under other names are
// left alone.
void WriteAddInfoKeys(TAPETag& tag, const TPlaylistEntry& e) {
    tag.EditField(QStringLiteral("BPM"), e.BPM);
    tag.EditField(QStringLiteral("Rating"), e.Rating);
    tag.EditField(QStringLiteral("Gender"), e.Gender);
    tag.EditField(QStringLiteral("Language"), e.Language);
    tag.EditField(QStringLiteral("OVLastPlayed"), e.DateLastPlayed);
    tag.EditField(QStringLiteral("OVDateAdded"), e.DateAdded);
    tag.EditField(QStringLiteral("PlayCount"), e.PlayCount);
    tag.EditField(QStringLiteral("Intro"), e.Intro);
    tag.EditField(QStringLiteral("Outro"), e.Outro);
    tag.EditField(QStringLiteral("CueIn"), e.CueIn);
    tag.EditField(QStringLiteral("CueOut"), e.CueOut);
    tag.EditField(QStringLiteral("FadeIn"), e.FadeIn);
    tag.EditField(QStringLiteral("FadeOut"), e.FadeOut);
    tag.EditField(QStringLiteral("MixPoint"), e.MixPoint);
    tag.EditField(QStringLiteral("HookIn"), e.HookIn);
    tag.EditField(QStringLiteral("HookOut"), e.HookOut);
    tag.EditField(QStringLiteral("VoiceIns"), e.VoiceIns);
    tag.EditField(QStringLiteral("VoiceInsParams"), e.VoiceInsParams);
    tag.EditField(QStringLiteral("TrackLen"), e.TrackLen);
    tag.EditField(QStringLiteral("PlaybackLevel"), e.Level);
    tag.EditField(QStringLiteral("OVIdentifier"), e.Identifier);
    tag.EditField(QStringLiteral("DisableSong"),
                  QString(e.DisableSong ? QStringLiteral("1") : QStringLiteral("0")));
    tag.EditField(QStringLiteral("StartDate"), e.StartDate);
    tag.EditField(QStringLiteral("EndDate"), e.EndDate);
    // The array counts from 0 but the keys from 1, so element 0 is stored as "OVField1".
    for (int i = 0; i < 5; ++i)
        tag.EditField(QStringLiteral("OVField%1").arg(i + 1), e.OVField[size_t(i)]);
}

// Removes the keys that WriteAddInfoKeys sets and leaves other fields, including replay gain, in
// the tag. A key missing from this list would survive a deletion of the parameters.
void DeleteAddInfoKeys(TAPETag& tag) {
    for (const char* key :
         {"BPM",       "Rating",        "Gender",       "Language",    "OVLastPlayed", "OVDateAdded",
          "PlayCount", "Intro",         "Outro",        "CueIn",       "CueOut",       "FadeIn",
          "FadeOut",   "MixPoint",      "HookIn",       "HookOut",     "VoiceIns",     "VoiceInsParams",
          "TrackLen",  "PlaybackLevel", "OVIdentifier", "DisableSong", "StartDate",    "EndDate",
          "OVField1",  "OVField2",      "OVField3",     "OVField4",    "OVField5"})
        tag.DeleteField(QLatin1String(key));
}

// "a.wav" gives "a.wav:orvalisinfo", while "a.mp3" gives the file itself. FLAC follows the
// ApeForFlac setting, so switching it changes where parameters are looked for. Reading and saving
// both have to go through this function to meet at the same place.
QString GetAddInfoTarget(const QString& fileName) {
    const QString ext = Ext(fileName);
    if (ext == QLatin1String(".wav") || ext == QLatin1String(".wave") ||
        (ext == QLatin1String(".flac") && !EditorParams().ApeForFlac))
        return fileName + kStreamSuffix;
    return fileName;
}

// The audio check matters only when the parameters would be written into the audio file itself.
// With a database or a side stream the answer is true without looking at the file.
bool MayStoreParamsOfAddedFile(const QString& fileName) {
    if (gStorage.load() != TAddInfoStorageType::aiAPE || GetAddInfoTarget(fileName) != fileName) return true;
    return sound::FileIsWholeAudio(QFile::encodeName(fileName).toStdString());
}

TID3v1Block EntryToID3v1(const TPlaylistEntry& e) {
    // An all-zero block has no "TAG" mark, which makes WriteID3v1Block remove an existing block.
    if (!e.hastag) return TID3v1Block{};
    TID3v1Fields f;
    f.Title = e.title;
    f.Artist = e.artist;
    f.Album = e.album;
    f.Year = e.year;
    f.Comment = e.comment;
    f.Genre = ID3v1GenreIndex(e.genre);
    return EncodeID3v1(f);
}

void ID3v1ToEntry(const TID3v1Block& block, TPlaylistEntry& e) {
    const TID3v1Fields f = DecodeID3v1(block);
    e.title = f.Title;
    e.artist = f.Artist;
    e.album = f.Album;
    e.year = f.Year;
    e.comment = f.Comment;
    // A genre byte beyond the 148 names, such as 255 for none, leaves the entry's genre unchanged
    // and keeps the list index in range.
    if (f.Genre < kID3v1GenreCount) e.genre = ID3v1Genres()[f.Genre];
}

void SetTagEditorParams(const TTagEditorParams& params) {
    std::lock_guard lock(gStateLock);
    gEditor = params;
}

void SetDatabaseLogEnabled(bool enabled) {
    gLogEnabled = enabled;
}

void InitTrackInfoStorage(TAddInfoStorageType kind, const TDatabaseParams& params) {
    {
        // Released before connecting: DatabaseErrorHandler takes the same lock, so an error
        // reported during Connect would otherwise deadlock.
        std::lock_guard lock(gStateLock);
        gUsrDir = params.UsrDir;
    }
    gStorage = kind;
    if (!gDb) gDb = std::make_unique<TdmSQLite>();
    // Set before Connect so that errors reported while connecting are recorded as well.
    gDb->FOnError = DatabaseErrorHandler;
    gUseCache = params.UseCache;
    // APE storage opens the local database too, because the tag and length caches live there even
    // when the parameters do not.
    if (kind == TAddInfoStorageType::aiAPE || kind == TAddInfoStorageType::aiSQLite)
        gDb->Connect(params.DBPath);
    else if (kind == TAddInfoStorageType::aiMySQL)
        gDb->Connect(params.Host, params.User, params.Pass, params.Database, params.Port);
}

// Editor settings and the log switch come before the storage, so a connection error already
// follows the new log setting.
void ApplyTrackInfoSettings(const TTrackInfoSettings& s) {
    SetTagEditorParams(s.Editor);
    SetDatabaseLogEnabled(s.DatabaseLog);
    InitTagLoader(s.Tags);
    InitTrackInfoStorage(s.Storage, s.Database);
}

QString GetLastDatabaseError() {
    std::lock_guard lock(gStateLock);
    return gLastDbError;
}

// Waits for a running read or save to finish. Later calls throw in CheckStorage; one that passed
// that check before and was waiting for the lock finds gDb null, which the code tests for.
void CloseTrackInfoStorage() {
    std::lock_guard lock(TagEditLock);
    gDb.reset();
    gStorage = TAddInfoStorageType::aiNotSet;
}

// The pointer stays owned by gDb and is invalid after CloseTrackInfoStorage.
TdmSQLite* TrackDatabase() {
    return gDb.get();
}

// Builds text such as "Joint Stereo 192kbps VBR 44100Hz". Without a frame it would read "Unknown
// 0kbps 0Hz", which the comparison below normally replaces.
void GetMpegTechLine(const QString& fileName, QString& tech) {
    TMPEGaudio mpeg;
    mpeg.ID3V2Size = 0;
    mpeg.ReadFromFile(fileName);
    tech = QStringLiteral("%1 %2kbps %3%4Hz")
               .arg(mpeg.ChannelMode())
               .arg(mpeg.BitRate())
               .arg(mpeg.VBR().Found ? QStringLiteral("VBR ") : QString())
               .arg(mpeg.SampleRate());
    // A header far from the file's average bit rate (a wrong first frame)
    // gives way to the tag library's figures.
    int32_t first = 0, bitRate = 0, channels = 0, sampleRate = 0;
    // With 320 from the header and 128 from the tag library the difference of 192 exceeds 50, so
    // the library's line is used. A difference of exactly 50 keeps the header's values.
    if (TagReadAudioProperties(fileName, first, bitRate, channels, sampleRate) == 0 &&
        std::abs(bitRate - int(mpeg.BitRate())) > 50)
        GetTagLibTechLine(fileName, tech);
}

// Looks for a picture beside the track and falls back to the configured "no cover" image. The
// picture is replaced only after an error-free read, so every failure leaves it as it was.
void FindCoverPicture(const QString& fileName, QByteArray& picture) {
    const TTagEditorParams editor = EditorParams();
    const QFileInfo info(fileName);
    const QDir folder = info.absoluteDir();
    const QString trackPicture = GetDisplayFileName(fileName) + QStringLiteral(".jpg");
    const QString folderName = folder.dirName();
    QString taken;
    if (editor.ReadCoverFromFolder) {
        // The best rank wins, not the first match. The track's own picture ends the search at
        // once, "albumartsmall.jpg" has rank 6, a file named like the folder 5, "folder.jpg" 4 and
        // a name containing cover or front 3. Among equals of rank 3 to 5 the first in name order
        // stays.
        int rank = 0;
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names) {
            if (name.compare(trackPicture, Qt::CaseInsensitive) == 0) {
                taken = name;
                break;
            }
            if (name.compare(QLatin1String("albumartsmall.jpg"), Qt::CaseInsensitive) == 0) {
                taken = name;
                rank = 6;
            } else if (name.compare(folderName, Qt::CaseInsensitive) == 0 && rank < 5) {
                taken = name;
                rank = 5;
            } else if (name.compare(QLatin1String("folder.jpg"), Qt::CaseInsensitive) == 0 && rank < 4) {
                taken = name;
                rank = 4;
            } else if ((name.contains(QLatin1String("cover")) || name.contains(QLatin1String("front"))) &&
                       rank < 3) {
                const QString ext = Ext(name);
                // An empty extension has to be excluded first, as contains() is true for an empty
                // string. ".jpeg" does not pass.
                if (!ext.isEmpty() && QStringLiteral(".jpg .png .gif").contains(ext)) {
                    taken = name;
                    rank = 3;
                }
            }
        }
    }
    QString file;
    // The fallback depends on no match having been found; a match that cannot be read does not
    // lead to it.
    if (!taken.isEmpty())
        file = folder.filePath(taken);
    else if (!editor.NoCoverFN.isEmpty() && QFileInfo::exists(editor.NoCoverFN))
        file = editor.NoCoverFN;
    if (file.isEmpty()) return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !CoverPictureFits(file, f.size())) return;
    // read no more than the limit, should the file grow meanwhile
    const QByteArray bytes = f.read(kMaxCoverPictureBytes);
    if (f.error() == QFileDevice::NoError) picture = bytes;
}

// Flag 2 skips the tags and reads just the parameters, flag 1 adds the parameters to the tags, and
// flag 4 keeps what the entry already holds instead of clearing it. On input, tech equal to "+"
// asks for the technical line. The result combines kTagsRead and kParamsRead, so 0 means that
// nothing was read.
unsigned ReadTrackInfoEx(const QString& fileName, TPlaylistEntry& entry, QString& tech, QByteArray* picture,
                         int flags) {
    // Throws before the lock is taken.
    CheckStorage();
    std::lock_guard lock(TagEditLock);
    if (!(flags & 4)) entry = EmptyPlaylistEntry();
    entry.filename = fileName;
    const bool lineIn = IsLineInEntry(fileName);
    // A line input has no file of its own, so the existence test must not apply to it.
    if (!lineIn && (IsURL(fileName) || !QFileInfo::exists(fileName))) {
        tech.clear();
        return 0;
    }
    entry.tagtype = TTagType::ttTag;
    unsigned result = 0;
    const bool useCache = gUseCache.load() && gDb != nullptr;
    const QString ext = Ext(fileName);
    const bool wantTech = tech == QLatin1String("+");
    if (!(flags & 2)) {
        bool fromCache = false;
        // A request for a picture goes to the file, since the cached entry is used for the tags
        // alone.
        if (useCache && !picture && !lineIn) fromCache = (gDb->CacheGet(fileName, entry) & crTag) != 0;
        bool ok = false;
        bool fromFile = false;
        if (ExtIn(ext, {".mp3", ".tta"})) {
            if (fromCache)
                ok = true;
            else {
                TTagLibTagger t;
                // fromFile marks data that came from the file just now; only that is stored in the
                // cache further down.
                ok = fromFile = ReadWithTagger(t, fileName, entry, picture);
            }
            if (ok) entry.tagtype = TTagType::ttID3v2;
            // The technical line does not depend on the tag, so it is built even when the tags
            // came from the cache or are absent.
            if (wantTech) GetMpegTechLine(fileName, tech);
        } else if (LineInIndex(fileName) == 1 || LineInIndex(fileName) == 2) {
            TID3v1Block block;
            ok = ReadID3v1Block(LineInFile(fileName, LineInIndex(fileName)), block);
            ID3v1ToEntry(block, entry);
            fromCache = false;
        } else if (ExtIn(ext, {".ogg", ".opus"})) {
            if (fromCache)
                ok = true;
            else {
                TOggVorbis t;
                ok = fromFile = ReadWithTagger(t, fileName, entry, picture);
            }
            if (wantTech) GetTagLibTechLine(fileName, tech);
        } else if (ExtIn(ext, {".ape", ".mpc", ".mp+", ".mpp"})) {
            // With a cache hit the file is not read and fromFile stays false, so the entry is not
            // written back to the cache.
            ok = fromCache || (fromFile = ReadApeFileTags(fileName, entry, picture));
            if (wantTech) GetTagLibTechLine(fileName, tech);
        } else if (ExtIn(ext, {".wav", ".wave", ".wma", ".flac", ".m4a", ".m4b", ".m4p", ".mp4"}) &&
                   !IsVideoFile(fileName)) {
            if (fromCache)
                ok = true;
            else {
                TTagLibTagger t;
                ok = fromFile = ReadWithTagger(t, fileName, entry, picture);
            }
            if (wantTech) GetTagLibTechLine(fileName, tech);
        } else {
            ok = false;
        }
        if (ok) result |= kTagsRead;
        if (ok && fromFile && useCache) gDb->CacheSet(fileName, entry, crTag);
    }
    // A picture in the tag has priority; the folder is searched only while the array is still
    // empty.
    if (picture && picture->isEmpty() && !IsURL(fileName)) FindCoverPicture(fileName, *picture);
    // A "+" still present means that no line was produced, for example with flag 2, and must not
    // be shown as text.
    if (tech == QLatin1String("+")) tech.clear();
    // Flag 1 reads the parameters for any kind of entry, whereas flag 2 alone leaves out videos
    // and line inputs.
    if ((flags & 1) || ((flags & 2) && !IsVideoFile(fileName) && !lineIn)) {
        const TAddInfoStorageType storage = gStorage.load();
        if (storage == TAddInfoStorageType::aiAPE) {
            ReadAddInfoFromApe(fileName, entry);
            result |= kParamsRead;
        } else if (gDb && gDb->GetTrackParams(fileName, entry)) {
            result |= kParamsRead;
        }
    }
    return result;
}

unsigned ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags, QByteArray* picture) {
    // An empty string rather than "+", so the cost of building the technical line is avoided.
    QString tech;
    return ReadTrackInfoEx(fileName, entry, tech, picture, flags);
}

// Without flags only the tags are saved. Flag 2 saves the parameters as well, flag 8 the
// parameters alone, and flag 4 deletes the parameters without touching the tags. Tags and
// parameters are separate writes, so false can also mean that one of the two succeeded.
bool SaveTrackInfo(const QString& fileName, const TPlaylistEntry& entry, int flags) {
    CheckStorage();
    std::lock_guard lock(TagEditLock);
    bool result = true;
    bool handled = false;
    const TAddInfoStorageType storage = gStorage.load();
    const bool lineIn = IsLineInEntry(fileName);
    const bool video = IsVideoFile(fileName);
    const QString target = GetAddInfoTarget(fileName);
    std::unique_ptr<TAPETag> params;
    // The parameter tag is read before the song tags are saved and written after them. A failed
    // read leaves params null, and the parameter step below then reports failure instead of
    // replacing a tag it could not read.
    if ((flags & (2 | 8)) && storage == TAddInfoStorageType::aiAPE) {
        params = std::make_unique<TAPETag>();
        if (params->ReadFromFile(target))
            DeleteAddInfoKeys(*params);
        else
            params.reset();
    }
    if (!(flags & 8) && !(flags & 4)) {
        // Purged before writing, so that the next read goes to the file whether or not the save
        // succeeds.
        if (gUseCache.load() && gDb) gDb->CachePurge(fileName);
        const QString ext = Ext(fileName);
        if (ExtIn(ext, {".mp3", ".tta", ".wav", ".wave", ".flac", ".ape", ".mpc", ".mp+", ".mpp", ".wma",
                        ".m4a", ".m4b", ".m4p", ".mp4"}) &&
            !video) {
            TTagLibTagger t;
            EntryToTagger(entry, t);
            handled = true;
            result = t.SaveToFile(fileName);
        } else if (lineIn) {
            handled = true;
            result = WriteID3v1Block(LineInFile(fileName, LineInIndex(fileName)), EntryToID3v1(entry));
        } else if (ExtIn(ext, {".ogg", ".opus"})) { // Opus carries the same comments
            TOggVorbis t;
            EntryToTagger(entry, t);
            handled = true;
            result = t.SaveToFile(fileName);
        }
    }
    // Flag 8 alone does nothing for line inputs and videos; handled then stays false and the call
    // ends with the "not supported" message.
    if ((flags & 2) || ((flags & 8) && !lineIn && !video)) {
        handled = true;
        bool written = false;
        if (storage == TAddInfoStorageType::aiAPE) {
            if (params) {
                WriteAddInfoKeys(*params, entry);
                written = params->WriteToFile(target);
                if (!written) ReportError(QStringLiteral("%1: %2").arg(fileName, params->LastError()));
            }
        } else if (gDb) {
            written = gDb->SetTrackParams(fileName, entry);
        }
        // Parameters that were not stored are a failed save, not a success.
        result = result && written;
    } else if (flags & 4) {
        handled = true;
        bool done = false;
        if (storage == TAddInfoStorageType::aiAPE) {
            TAPETag tag;
            if (tag.ReadFromFile(target)) {
                // No tag means that there are no parameters to delete, which counts as success.
                if (!tag.Exists())
                    done = true;
                else {
                    // A tag that held nothing but the parameters goes as a
                    // whole: no empty tag (or empty attribute) is left behind.
                    DeleteAddInfoKeys(tag);
                    done = tag.Fields().empty() ? tag.RemoveTagFromFile(target) : tag.WriteToFile(target);
                }
            }
        } else if (gDb) {
            done = gDb->DelTrackParams(fileName);
        }
        result = result && done;
    }
    // A failed write is reported first; an unsupported type gets its own message and also returns
    // false.
    if (!result)
        ShowError(QStringLiteral("An error occured while saving tag information."));
    else if (!handled) {
        ShowError(QStringLiteral("Saving tags for this type of file is not supported."));
        result = false;
    }
    return result;
}

namespace {

// The two below run under TagEditLock, held by their caller.
bool ReadParamsLocked(TAddInfoStorageType kind, TdmSQLite* db, const QString& fileName, TPlaylistEntry& entry) {
    entry.filename = fileName;
    if (kind == TAddInfoStorageType::aiAPE) {
        // Without this test a missing file would yield fallback values and count as read.
        if (!QFileInfo::exists(fileName)) return false;
        ReadAddInfoFromApe(fileName, entry);
        return true;
    }
    return db && db->GetTrackParams(fileName, entry);
}

bool SaveParamsLocked(TAddInfoStorageType kind, TdmSQLite* db, const QString& fileName,
                      const TPlaylistEntry& entry) {
    if (kind == TAddInfoStorageType::aiAPE) {
        const QString target = GetAddInfoTarget(fileName);
        TAPETag tag;
        // The existing tag is read first so that its other fields survive the rewrite. If that
        // read fails nothing is written, since a tag holding just the parameters would replace
        // them.
        if (!QFileInfo::exists(fileName) || !tag.ReadFromFile(target)) return false;
        DeleteAddInfoKeys(tag);
        WriteAddInfoKeys(tag, entry);
        if (tag.WriteToFile(target)) return true;
        ReportError(QStringLiteral("%1: %2").arg(fileName, tag.LastError()));
        return false;
    }
    return db && db->SetTrackParams(fileName, entry);
}

} // namespace

// Storage kind and database come from the caller instead of gStorage and gDb, so this also works
// for a storage other than the configured one and needs no CheckStorage.
bool ReadStoredParams(TAddInfoStorageType kind, TdmSQLite* db, const QString& fileName, TPlaylistEntry& entry) {
    std::lock_guard lock(TagEditLock);
    return ReadParamsLocked(kind, db, fileName, entry);
}

bool SaveStoredParams(TAddInfoStorageType kind, TdmSQLite* db, const QString& fileName,
                      const TPlaylistEntry& entry) {
    std::lock_guard lock(TagEditLock);
    return SaveParamsLocked(kind, db, fileName, entry);
}

// Reads the stored parameters, changes two of them and writes them all back under one lock; with
// separate locks, a save by another thread in between would be overwritten with old values.
bool SaveTrackPlayed(const QString& fileName, int32_t playCount, const QString& lastPlayed) {
    CheckStorage();
    std::lock_guard lock(TagEditLock);
    const TAddInfoStorageType kind = gStorage.load();
    TPlaylistEntry e = EmptyPlaylistEntry();
    bool saved = ReadParamsLocked(kind, gDb.get(), fileName, e);
    // After a failed read the entry holds only defaults, and saving those would wipe stored cue
    // points, so nothing is written.
    if (saved) {
        e.PlayCount = playCount;
        e.DateLastPlayed = lastPlayed;
        saved = SaveParamsLocked(kind, gDb.get(), fileName, e);
    }
    if (!saved) ShowError(QStringLiteral("An error occured while saving tag information."));
    return saved;
}

// Needs just a database object and does not look at gUseCache. Without a cached length it returns
// false and leaves lengthMs unchanged.
bool GetCachedLength(const QString& fileName, int32_t& lengthMs) {
    if (!gDb) return false;
    TPlaylistEntry e;
    if (!(gDb->CacheGet(fileName, e) & crLength)) return false;
    lengthMs = int32_t(e.time);
    return true;
}

bool StoreCachedLength(const QString& fileName, int32_t lengthMs) {
    if (!gDb) return false;
    TPlaylistEntry e;
    e.time = lengthMs;
    gDb->CacheSet(fileName, e, crLength);
    return false;
}

} // namespace kx
