/*
 * Turns playlist entries into the title and list row the user sees, and fills a list view from a
 * folder or a playlist file. AddFilesToListView resolves the source path, reads entries through
 * ListFolderAudioFiles or ReadPlaylistFileFast, shuffles them when asked, has
 * FillListItemFromEntry build the rows and inserts them in one call. GetEntryTitle supplies the
 * title column. The extension list and the playlist reader are shared state, each behind its own
 * mutex, and both have working defaults before the program sets them.
 */
#include "foundation/ov_entryrows.h"

#include "foundation/ov_hostsettings.h"
#include "foundation/ov_macros.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

#include <algorithm>
#include <mutex>

namespace kx {

namespace {

std::mutex gExtLock; // guards the playable-extension list
// Hands out a reference, so the caller must hold gExtLock for as long as it uses the list. Until
// RebuildPlayableExtensions replaces it, the list includes the video extensions.
QStringList& ExtList() {
    static QStringList list = [] {
        QStringList l = AudioExtensions();
        l += VideoExtensions();
        l += QStringLiteral("cmd");
        return l;
    }();
    return list;
}

std::mutex gReaderLock; // guards the playlist reader
TPlaylistFileReader& Reader() {
    static TPlaylistFileReader reader;
    return reader;
}

bool IsBlankOrHyphen(QChar c) {
    return c == u' ' || c == u'-';
}

// The plain M3U reader: "#EXTINF:sec,title" gives the next item's title and
// duration; other comment lines are skipped; relative items are taken from
// the playlist's folder.
void ReadM3UPlain(const QString& fileName, TPlaylistEntryArr& entries) {
    const QString text = DecodeTextBytes(ReadWholeFile(fileName));
    const QDir base = QFileInfo(fileName).absoluteDir();
    // Title and duration wait here from an #EXTINF line until the next item line uses them. They
    // are cleared after each item, so an item without its own #EXTINF does not inherit them.
    QString title;
    int64_t ms = 0;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView raw : lines) {
        const QString line = raw.trimmed().toString();
        if (line.isEmpty()) continue;
        if (line.startsWith(u'#')) {
            if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
                const int comma = line.indexOf(u',');
                // "#EXTINF:" is 8 characters long, so the seconds start at index 8. In
                // "#EXTINF:215,Song" the comma is at 11, the three characters "215" are read and
                // ms becomes 215000. Text that is not a whole number gives 0, and a negative
                // length is raised to 0 when the entry is filled.
                ms = comma > 8 ? line.mid(8, comma - 8).toLongLong() * 1000 : 0;
                title = comma >= 0 ? line.mid(comma + 1) : QString();
            }
            continue;
        }
        TPlaylistEntry e;
        QString f = line;
        // Relative paths of playable files are taken from the playlist's
        // folder; streams and command items stay as they are.
        if (f[0] != u'/' && !IsURL(f) && HasAudioExtension(QString(), f))
            f = base.filePath(f.replace(u'\\', u'/'));
        e.filename = f;
        e.title = title;
        e.time = ms > 0 ? ms : 0;
        entries.push_back(std::move(e));
        title.clear();
        ms = 0;
    }
}

} // namespace

void GetEntryTitle(const TPlaylistEntry& entry, const QString& format, QString& title) {
    const auto host = HostSettings();
    // A copy, because artist and title may be filled in below for the macros while the caller's
    // entry stays unchanged.
    TPlaylistEntry e = entry;
    QString fmt = format;
    const bool byDefault = fmt.isEmpty();
    if (byDefault) fmt = host->TitleFormat;
    // The fixed texts for time announcements and teasers replace the title only when the caller
    // gave no format; an explicit format is expanded for these entries too.
    if (byDefault && IsSayTimeEntry(e.filename)) {
        title = host->StrTimeAnnouncement;
    } else if (byDefault && IsTeaserEntry(e.filename)) {
        title = host->StrTeaser;
    } else {
        // Only when both fields are blank are they derived from the file name. One filled field is
        // enough to keep the entry's own data.
        if (TrimText(e.artist).isEmpty() && TrimText(e.title).isEmpty()) {
            QString f = e.filename;
            if (IsURL(f)) f = StripLastParam(f);
            const TArtistTitle at = SplitArtistTitle(f);
            e.artist = at.artist;
            e.title = at.title;
        }
        title = ExpandTitleMacros(fmt, e, 0);
    }
    // A macro that expands to nothing can leave its separator behind: " - Song" becomes "Song". A
    // title made only of blanks and hyphens ends up empty.
    int from = 0, to = int(title.size());
    while (from < to && IsBlankOrHyphen(title[from]))
        ++from;
    while (to > from && IsBlankOrHyphen(title[to - 1]))
        --to;
    title = title.mid(from, to - from);
}

QString GetEntryTitle(const TPlaylistEntry& entry, const QString& format) {
    QString t;
    GetEntryTitle(entry, format, t);
    return t;
}

QString FormatMinSec(int32_t ms) {
    // 3725000 ms is 3725 s and gives "62:05"; there is no hours part.
    const int32_t s = std::max<int32_t>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

QString FormatStoredDateTime(const QString& text) {
    double v = 0;
    if (!TryParseIsoDateTime(text, v)) return text;
    const QDateTime dt = QDateTimeFromDays(v);
    const QLocale loc = QLocale::system();
    const QString date = loc.toString(dt.date(), QLocale::ShortFormat);
    if (HostSettings()->Clock24h) return date + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
    return date + u' ' + LongTimeText(dt.time());
}

QString LongTimeFormat(const QLocale& loc) {
    // The long format may end in the zone's name ("t"), which a time of day
    // read from a stored text does not have.
    QString format = loc.timeFormat(QLocale::LongFormat);
    format.remove(u't');
    // The trim removes the blank that stood before the zone: "h:mm:ss AP t" becomes "h:mm:ss AP".
    return format.trimmed();
}

QString LongTimeText(const QTime& time) {
    const QLocale loc = QLocale::system();
    return loc.toString(time, LongTimeFormat(loc));
}

void FillListItemFromEntry(const TPlaylistEntry& e, TVirtualItem& item, unsigned flags) {
    // Keeping the title columns also rules out the reset, which would wipe the very columns to be
    // kept.
    if (!(flags & fiKeepTitleColumns) && !(flags & fiNoReset)) item = TVirtualItem();
    // The highest column first: the row's texts are sized once, not grown
    // column by column.
    for (int i = 4; i >= 0; --i)
        item.SubItems[17 + i] = e.OVField[size_t(i)];
    if (!(flags & fiKeepTitleColumns)) {
        item.SubItems[1] = GetEntryTitle(e);
        if (e.time > 0) {
            item.SubItems[4] = MsToMinSec(e.time);
        } else if (!(flags & fiNoMeasure)) {
            const auto host = HostSettings();
            // Without a FileDuration hook the result is -1, which leaves the duration column
            // empty.
            const int64_t measured = host->FileDuration ? host->FileDuration(e.filename) : -1;
            item.SubItems[4] = measured >= 0 ? MsToMinSec(measured) : QString();
        } else {
            item.SubItems[4].clear();
        }
        item.SubItems[5] = e.filename;
    }
    // With an unknown duration t falls back to CueOut. Then cueOut equals t, the two cancel below,
    // and the outro is shown as stored.
    int32_t t = int32_t(uint32_t(uint64_t(e.time)));
    if (t == 0) t = e.CueOut;
    const int32_t cueOut = e.CueOut > 0 ? e.CueOut : t;
    // The intro is counted from the cue-in point: Intro 12000 with CueIn 2000 shows "00:10".
    item.SubItems[2] = e.Intro <= 0 ? QString() : FormatMinSec(e.Intro - e.CueIn);
    // The outro is measured back from the file's end, so an earlier cue-out shortens it: Outro
    // 8000, time 200000 and CueOut 195000 leave 3000 and show "00:03". FormatMinSec turns a
    // negative remainder into "00:00".
    item.SubItems[3] = e.Outro <= 0 ? QString() : FormatMinSec(e.Outro + cueOut - t);
    item.SubItems[15] = FormatStoredDateTime(e.DateLastPlayed);
    double lp = 0;
    item.LastPlayed = TryParseIsoDateTime(e.DateLastPlayed, lp) ? lp : 0;
    item.SubItems[16] = e.comment;
}

void InitAddFileParams(TAddFileParams& params) {
    params = TAddFileParams();
}

void SetPlaylistFileReader(TPlaylistFileReader reader) {
    std::lock_guard lock(gReaderLock);
    Reader() = std::move(reader);
}

void ReadPlaylistFileFast(const QString& fileName, TPlaylistEntryArr& entries) {
    // The reader is copied under the lock and called after its release, so a slow read does not
    // block SetPlaylistFileReader.
    TPlaylistFileReader reader;
    {
        std::lock_guard lock(gReaderLock);
        reader = Reader();
    }
    if (reader)
        reader(fileName, entries);
    else
        ReadM3UPlain(fileName, entries);
}

int AddFilesToListView(const QString& source, const TAddFileParams& params) {
    TKxListModel* lv = params.LV;
    if (!lv) return 0;
    const int32_t image = params.ImageIndex == 0 ? kImageNormal : params.ImageIndex;
    QString s = source;
    // A stored path with one leading backslash, or any relative path, lies
    // in the data folder.
    const bool dataRelative = s.size() > 1 && s[0] == u'\\' && s[1] != u'\\';
    // "\Lists\Night.m3u" and "Lists/Night.m3u" both become <data>/Lists/Night.m3u. The two parts
    // are joined without a separator, so DataFolder() has to return a trailing '/'. Absolute
    // paths, URLs and an empty source stay as they are.
    if (dataRelative || (!s.isEmpty() && QFileInfo(s).isRelative() && !IsURL(s))) {
        if (dataRelative) s.remove(0, 1);
        s.replace(u'\\', u'/');
        const auto services = FoundationServices();
        s = (services->DataFolder ? services->DataFolder() : QString()) + s;
    }

    TPlaylistEntryArr entries;
    bool shuffle = params.ShuffleList;
    if (params.Folder) {
        QString folder = s;
        // The closing '/' asks for a shuffle even when ShuffleList is false. It is cut off because
        // ListFolderAudioFiles adds its own '/' before each name.
        if (folder.size() > 1 && folder.endsWith(u'/')) {
            shuffle = true;
            folder.chop(1);
        }
        ListFolderAudioFiles(folder, entries);
    } else {
        try {
            ReadPlaylistFileFast(s, entries);
        } catch (const EFileStreamError&) {
            entries.clear(); // a missing playlist adds nothing
        }
    }
    // Walks from the last entry down to the second and swaps each with one at or before it, so
    // RandomInt(i + 1) must yield an index from 0 to i.
    if (shuffle && entries.size() >= 2)
        for (int i = int(entries.size()) - 1; i >= 1; --i)
            std::swap(entries[size_t(i)], entries[size_t(RandomInt(i + 1))]);

    const int insPos = std::clamp<int>(params.InsPos, 0, lv->Count());
    std::vector<TVirtualItem> rows(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TPlaylistEntry& e = entries[i];
        TVirtualItem& it = rows[i];
        // Rows without a stored duration get an empty column here, which avoids one measurement
        // per file on the main thread.
        FillListItemFromEntry(e, it, fiNoMeasure);
        it.ImageIndex = image;
        it.CueIn = -1; // no cue of the row's own: the track's stored cues apply
        it.CueOut = -1;
        it.Expires = params.Expires;
        it.PlayOnExpire = params.PlayOnExpire;
        it.DTMFExit = params.DTMFExit;
        it.EventObj = params.EventObj;
        it.EventId = params.EventId;
        it.BroadcastTitle = params.OverrideTitle;
        // An override title wins for every row. Without one, pauses, streams and line inputs
        // broadcast the entry's title, unless the title column shows nothing but the file name.
        if (params.OverrideTitle.isEmpty() &&
            (IsPauseEntry(e.filename) || IsURL(e.filename) || IsLineInEntry(e.filename)) &&
            it.SubItems[1] != e.filename)
            it.BroadcastTitle = e.title;
    }
    // One bulk insert: the tail of a long list moves once, not once per row.
    std::vector<const TVirtualItemData*> recs;
    // The records point into rows, so rows must not be resized before InsertRows has returned.
    recs.reserve(rows.size());
    for (const TVirtualItem& r : rows)
        recs.push_back(&r);
    lv->Lock();
    try {
        lv->InsertRows(insPos, recs);
    } catch (...) {
        // The model must not stay locked when the insert throws; the exception still reaches the
        // caller.
        lv->Unlock();
        throw;
    }
    lv->Unlock();
    if (const auto host = HostSettings(); host->PostRenumber) host->PostRenumber();
    return int(entries.size());
}

int AddFilesToListViewAt(TKxListModel* lv, const QString& source, int insPos, int imageIndex) {
    TAddFileParams p;
    // Folder and ShuffleList keep their default of false, so source is read as a playlist file and
    // stays in order.
    InitAddFileParams(p);
    p.LV = lv;
    p.InsPos = insPos;
    p.ImageIndex = imageIndex;
    return AddFilesToListView(source, p);
}

int ListFolderAudioFiles(const QString& folder, TPlaylistEntryArr& entries) {
    entries.clear();
    QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // The file system lists in no particular order; sort so a folder always
    // plays the same way.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return CompareNatural(a, b) < 0; });
    for (const QString& name : names) {
        if (!HasAudioExtension(folder, name)) continue;
        TPlaylistEntry e;
        e.filename = folder + u'/' + name;
        // The display name goes into artist and title is left alone; a non-blank artist is enough
        // to stop GetEntryTitle from splitting the path.
        e.artist = GetDisplayFileName(name);
        entries.push_back(std::move(e));
    }
    return int(entries.size());
}

bool IsAudioExtension(const QString& ext) {
    if (ext.size() < 2 || ext[0] != u'.') return false;
    // The list holds extensions without the dot, so ".MP3" is looked up as "mp3". An empty text or
    // a lone "." has already been refused.
    const QString e = ext.mid(1).toLower();
    std::lock_guard lock(gExtLock);
    return ExtList().contains(e);
}

bool HasAudioExtension(const QString& /*folder*/, const QString& name) {
    // Only the part from the last dot counts: "set.1.mp3" is tested as ".mp3", and a name without
    // a dot is not playable.
    const int dot = name.lastIndexOf(u'.');
    return dot >= 0 && IsAudioExtension(name.mid(dot));
}

void RebuildPlayableExtensions(bool withVideo) {
    QStringList l = AudioExtensions();
    if (withVideo) l += VideoExtensions();
    l += QStringLiteral("cmd");
    // The new list is complete before the lock is taken, so a reader on another thread sees either
    // the old list or the new one.
    std::lock_guard lock(gExtLock);
    ExtList() = std::move(l);
}

QStringList PlayableExtensions() {
    std::lock_guard lock(gExtLock);
    return ExtList();
}

} // namespace kx
