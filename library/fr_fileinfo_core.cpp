/*
 * Keeps the state behind the tag panel: it resolves a list row to a real file, has a worker read
 * that file, and turns the result into the texts and cover that the widget copies. UpdateFileInfo
 * starts the chain, StartTagRead launches the worker, and the result returns to ReadFileInfo on
 * the main thread. The cover then goes to the helper process, whose answer arrives in OnCopyData.
 * FTagId, FImageId and FLastShown decide whether a late answer still counts, and FAlive guards
 * queued callbacks against a destroyed object. While FEditing is set UpdateFileInfo does nothing,
 * so code that needs a refresh clears it first.
 */
#include "library/fr_fileinfo_core.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_macros.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "library/fr_fileinfo_host.h"
#include "library/ov_helper.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>

#include <exception>

namespace kx {

QString FileInfoTechLine(const QString& fileName, const QString& readerLine, const TPlaylistEntry& e) {
    QString line = readerLine;
    if (!e.BPM.isEmpty()) line += QStringLiteral("  BPM: ") + e.BPM;
    const QString played =
        e.DateLastPlayed.isEmpty() ? QStringLiteral("n/a") : FormatStoredDateTime(e.DateLastPlayed);
    line += QStringLiteral("\r\nPlaycount: %1  Played: %2").arg(e.PlayCount).arg(played);
    // Trimming comes after the whole line is joined, so an empty reader line without a BPM also
    // loses its CR LF: "a.mp3" with 3 plays and no date gives "MP3 Playcount: 3  Played: n/a" on
    // one line.
    return EntryExtension(fileName).toUpper() + u' ' + line.trimmed();
}

TPlaylistEntry FileInfoEntryToSave(const TFileInfoFields& f, bool id3v1) {
    TPlaylistEntry e;
    e.hastag = true;
    e.tagtype = id3v1 ? TTagType::ttID3v1 : TTagType::ttID3v2;
    const auto blank = [](const QString& s) { return s.isEmpty() ? QStringLiteral(" ") : s; };
    e.title = blank(f.Title);
    e.artist = blank(f.Artist);
    e.album = blank(f.Album);
    e.comment = blank(f.Comment);
    e.year = blank(f.Year);
    // The genre is passed on as it is, so an empty one stays empty here, unlike the five fields
    // above.
    e.genre = f.Genre;
    return e;
}

// ---------------------------------------------------------------- TGetTagInfoThrd

TGetTagInfoThrd::TGetTagInfoThrd(const QString& fileName, int tagId,
                                 std::shared_ptr<std::atomic<bool>> running, TDeliver deliver)
    : TThread("GetTagInfo"), FTagId(tagId), FFileName(fileName), FRunning(std::move(running)),
      FDeliver(std::move(deliver)) {
    FreeOnTerminate = true;
}

// A video file skips the reader but is still delivered, with an empty entry and line, so the panel
// moves on to it. After an exception the result is delivered too, with whatever was filled in by
// then.
void TGetTagInfoThrd::Execute() {
    TPlaylistEntry entry;
    QString tech;
    QByteArray picture;
    if (!IsVideoFile(FFileName)) {
        tech = QStringLiteral("+");
        try {
            ReadTrackInfoEx(FFileName, entry, tech, &picture, 1);
        } catch (const std::exception& e) {
            ReportError(QString::fromUtf8(e.what()));
        }
    }
    // Cleared before the termination check, so that a terminated read does not hold back the next
    // one. The flag is shared, so the thread can still write it after the core is gone.
    FRunning->store(false);
    if (Terminated()) return;
    // The lambda takes its own copies because the thread may have freed itself before the main
    // thread runs it.
    QueueInMainThread([deliver = std::move(FDeliver), id = FTagId, file = FFileName, entry, tech, picture] {
        deliver(id, file, entry, tech, picture);
    });
}

// ---------------------------------------------------------------- TFileInfoCore

TFileInfoCore::TFileInfoCore(IFileInfoHost* host, QStringList helperArgs) : FHost(host) {
    if (helperArgs.isEmpty())
        helperArgs =
            QStringList{HelperProgramPath(), QStringLiteral("--picresize"), QStringLiteral("WNDHANDLE")};
    FHelper = std::make_unique<THelperProcess>(helperArgs, false);
    FHelper->FInitCallback = [this] { ResizePicInit(); };
    FHelper->FCopyDataCallback = [this](const ipc::TIpcMessage& m) { OnCopyData(m.DwData, m.Data); };
}

// The flag turns false before the members go, so a queued callback that still runs finds it false
// or expired and returns without touching this object.
TFileInfoCore::~TFileInfoCore() {
    *FAlive = false;
    FHelper.reset();
}

QString TFileInfoCore::CurrentFile() const {
    std::lock_guard lock(FFileLock);
    return FCurrentFile;
}

void TFileInfoCore::SetCurrentFile(const QString& file) {
    std::lock_guard lock(FFileLock);
    FCurrentFile = file;
}

void TFileInfoCore::Changed() {
    if (OnViewChanged) OnViewChanged();
}

void TFileInfoCore::DropCover() {
    FImgStream.clear();
    FBmp = QImage();
    if (OnCoverChanged) OnCoverChanged();
}

void TFileInfoCore::ClearInfo() {
    // Raising both counters makes a tag read or a scaled picture that is still under way stale, so
    // neither can fill the panel after it was cleared.
    ++FImageId;
    ++FTagId;
    FView = TFileInfoView();
    FImgStream.clear();
    FBmp = QImage();
    if (OnCoverChanged) OnCoverChanged();
    Changed();
}

void TFileInfoCore::UpdateFileInfo(bool force, int index) {
    // With unsaved edits a change of selection is ignored, or the new file's tags would replace
    // what was typed. An unset IsShown counts as shown.
    if ((IsShown && !IsShown()) || FEditing) return;
    FView.DiscardVisible = false;
    TKxListModel* list = FHost ? FHost->FileInfoList() : nullptr;
    int row = index >= 0 ? index : (FHost ? FHost->FileInfoSelection() : -1);
    if (!list || row < 0 || row >= list->Count()) {
        SetCurrentFile({});
        FLastShown.clear();
        ClearInfo();
        FEditing = false;
        return;
    }
    QString file = std::as_const(*list->_items.Get(row)).SubItems[5];
    SetCurrentFile(file);
    const QString playing = FHost->FileInfoPlayingFile(list, row);
    // The track list has not chosen its file yet: show "..." and let TTrackList choose, with
    // TrackListReady as the callback. ClearInfo runs first because it resets FView, including the
    // file name.
    if (playing.isEmpty() && HasTrackListOptions(file) && !TTrackListBase::TrackSelected(file)) {
        ClearInfo();
        FView.FileName = QStringLiteral("...");
        Changed();
        // Remembered so that the callback refreshes this row even if the selection has moved
        // since.
        FTrackIdx = row;
        std::weak_ptr<bool> alive = FAlive;
        TTrackList::GetNextTrackThrd(
            [this, alive] {
                if (auto a = alive.lock(); a && *a) TrackListReady();
            },
            file, false, true);
        return;
    }
    // The playing file wins, then a track list's chosen file, and otherwise the row's own file
    // stays.
    if (!playing.isEmpty())
        file = playing;
    else if (HasTrackListOptions(file))
        file = TTrackList::GetNextTrack(file, false, true);
    if (!IsURL(file)) file = ExpandDateMacros(file, false);
    // Replaces the row's raw text with the resolved file, because Save, ReadFileInfo and
    // ExtractFromFileName work on the current file.
    SetCurrentFile(file);
    if (file != FLastShown || force) {
        DropCover();
        FLastShown = file;
        StartTagRead(file);
    }
    Changed();
}

// Forced, because the chosen file may equal FLastShown although ClearInfo has emptied the panel in
// the meantime.
void TFileInfoCore::TrackListReady() {
    UpdateFileInfo(true, FTrackIdx);
}

void TFileInfoCore::StartTagRead(const QString& file) {
    const int64_t now = Clock().Ticks();
    // Holds a read back just while another one runs and is younger than the guard: with a read
    // started at 10000 and still running, a request at 11500 is turned away and one at 12000
    // starts.
    if (FTagRunning->load() && now - FTagStart < kTagReadGuardMs) return;
    FTagRunning->store(true);
    FTagStart = now;
    const int id = ++FTagId;
    ++FTagReads;
    std::weak_ptr<bool> alive = FAlive;
    auto* thread =
        new TGetTagInfoThrd(file, id, FTagRunning,
                            [this, alive](int tagId, const QString& read, const TPlaylistEntry& entry,
                                          const QString& tech, const QByteArray& picture) {
                                auto a = alive.lock();
                                // The alive test has to come first, since FHost and FTagId are
                                // members of the object it checks.
                                if (!a || !*a || (FHost && FHost->FileInfoClosing()) || tagId != FTagId)
                                    return;
                                // A newer file was chosen while this read ran and its own read
                                // was held back: read that one now instead of showing these
                                // tags under its name.
                                if (read != FLastShown) {
                                    if (!FLastShown.isEmpty()) StartTagRead(FLastShown);
                                    return;
                                }
                                ReadFileInfo(entry, tech, picture);
                            });
    thread->Start();
}

void TFileInfoCore::ReadFileInfo(const TPlaylistEntry& entry, const QString& techLine, QByteArray picture) {
    TPlaylistEntry e = entry;
    const QString file = CurrentFile();
    if (IsURL(file) && FHost) {
        QByteArray art;
        QString songTitle;
        // For a stream the live artwork and song title replace what the tag reader delivered.
        if (FHost->FileInfoStreamArtwork(art, songTitle)) {
            picture = art;
            const TArtistTitle at = SplitArtistTitle(songTitle);
            e.artist = at.artist;
            e.title = at.title;
        }
    }
    // Must come before the new picture is stored, because it empties FImgStream.
    DropCover();
    if (!picture.isEmpty()) {
        FImgStream = picture;
        std::weak_ptr<bool> alive = FAlive;
        // Queued rather than called here, so the texts below need not wait for the helper.
        QueueInMainThread([this, alive] {
            if (auto a = alive.lock(); a && *a) NewCoverWaiting();
        });
    }
    ShowEntry(e, techLine);
    FEditing = false;
    FView.DiscardVisible = false;
    Changed();
}

void TFileInfoCore::ShowEntry(const TPlaylistEntry& e, const QString& techLine) {
    const int tagType = int(e.tagtype);
    // The two buttons appear for types 1 and 2; for 2 ID3v1 stays false, which means the other
    // button is checked.
    FView.TagButtonsVisible = tagType == 1 || tagType == 2;
    FView.ID3v1 = tagType == 1;
    // Trimming also turns the single blank that FileInfoEntryToSave writes for an empty field back
    // into an empty text.
    FView.Title = e.title.trimmed();
    FView.Artist = e.artist.trimmed();
    FView.Album = e.album.trimmed();
    FView.Year = e.year.trimmed();
    FView.Comment = e.comment.trimmed();
    FView.Genre = e.genre.trimmed();
    const QString file = CurrentFile();
    FView.TechLine = FileInfoTechLine(file, techLine, e);
    FView.FileName = file;
    FView.SaveVisible = FView.SaveEnabled = true;
    FView.DiscardVisible = false;
    FView.TechVisible = true;
}

void TFileInfoCore::NewCoverWaiting() {
    if (FImgStream.isEmpty()) return;
    // A helper that answers is asked to announce itself again, which sends
    // the picture; a dead one is restarted (at most once in 5 s) and its
    // first announcement sends it.
    if (FHelper->CheckProcess() && FHelper->HelperWnd() != 0)
        FHelper->Endpoint()->Post(FHelper->HelperWnd(), WM_HELPER_PICTURE, 0, 0);
}

void TFileInfoCore::ResizePicInit() {
    if (FImgStream.isEmpty() || FHelper->HelperWnd() == 0) return;
    THelperPictureRequest r;
    // Each request gets a new number: if one cover went out as 5 and the next as 6, OnCopyData
    // ignores an answer marked 5.
    r.ImageId = ++FImageId;
    r.Width = CoverBox.width();
    r.Height = CoverBox.height();
    r.Picture = FImgStream;
    int32_t result = 0;
    FHelper->Endpoint()->SendCopyData(FHelper->HelperWnd(), FHelper->OurWndHandle(), 0, r.Write(), 1000,
                                      &result);
}

void TFileInfoCore::OnCopyData(uint32_t imageId, const QByteArray& bmp) {
    if (int32_t(imageId) != FImageId) return;
    QImage img;
    // Data that does not load as a bitmap leaves FBmp as it was.
    if (!img.loadFromData(bmp, "BMP")) return;
    FBmp = img;
    if (OnCoverChanged) OnCoverChanged();
}

void TFileInfoCore::FieldsEdited(const TFileInfoFields& fields) {
    (void)fields;
    FEditing = true;
    FView.DiscardVisible = true;
    Changed();
}

void TFileInfoCore::Discard() {
    // Editing must end first, or UpdateFileInfo would return at once; the refresh is forced
    // because the file is normally the one already shown.
    FEditing = false;
    UpdateFileInfo(true, -1);
}

void TFileInfoCore::Save(const TFileInfoFields& fields, bool id3v1) {
    // Cleared up front so that the refresh after a successful save gets through; the failure
    // branch sets it again.
    FEditing = false;
    FView.DiscardVisible = false;
    const QString file = CurrentFile();
    if (IsURL(file)) {
        Changed();
        if (FHost)
            FHost->FileInfoMessage(QStringLiteral("Cannot save tags for a stream."), QStringLiteral("Error"));
        return;
    }
    if (IsM3UFile(file) || file.isEmpty()) {
        Changed();
        return;
    }
    const TPlaylistEntry e = FileInfoEntryToSave(fields, id3v1);
    bool saved = false;
    QString why;
    try {
        saved = SaveTrackInfo(file, e, 0);
    } catch (const std::exception& ex) {
        why = QString::fromUtf8(ex.what());
    }
    if (!saved) {
        // The edits stay in the fields so that nothing typed is lost.
        if (why.isEmpty()) {
            const QFileInfo fi(file);
            // Without an exception text the reason is derived from the file, the first match
            // winning: missing, then read-only, then a general text.
            why = !fi.exists()                             ? QStringLiteral("the file does not exist")
                  : !(fi.permissions() & QFile::WriteUser) ? QStringLiteral("the file is read-only")
                                                           : QStringLiteral("the tags could not be written");
        }
        FEditing = true;
        FView.DiscardVisible = true;
        // Changed makes the widget copy FView into its controls, so the typed texts must be in
        // FView before it is called.
        FView.Title = fields.Title;
        FView.Artist = fields.Artist;
        FView.Album = fields.Album;
        FView.Year = fields.Year;
        FView.Comment = fields.Comment;
        FView.Genre = fields.Genre;
        Changed();
        if (FHost)
            FHost->FileInfoMessage(QStringLiteral("Unable to save tags: ") + why, QStringLiteral("Error"));
        return;
    }
    TKxListModel* list = FHost ? FHost->FileInfoList() : nullptr;
    const int row = FHost ? FHost->FileInfoSelection() : -1;
    UpdateFileInfo(true, -1);
    if (!list || row < 0 || row >= list->Count()) return;
    TPlaylistEntry back;
    try {
        // Reads the file back, so that the row's title comes from the stored tags and not from the
        // typed texts.
        ReadTrackInfo(file, back, 0);
    } catch (const std::exception& ex) {
        ReportError(QString::fromUtf8(ex.what()));
        return;
    }
    PVItem item = list->_items.Get(row);
    item->SubItems[1] = GetEntryTitle(back);
    item->OriginalTitle.clear();
    const auto host = HostSettings();
    const bool cda = EntryExtension(file).compare(QStringLiteral("cda"), Qt::CaseInsensitive) == 0;
    // A cda row takes the new duration just while it still shows the text for zero; other files
    // take it on each save. A negative duration keeps the old text.
    if (host->FileDuration && (!cda || std::as_const(*item).SubItems[4] == MsToMinSec(0))) {
        const int64_t ms = host->FileDuration(file);
        if (ms >= 0) item->SubItems[4] = MsToMinSec(ms);
    }
    // FHost needs no test here: a list that is not null can only have come from it.
    FHost->RepaintList(list);
}

TFileInfoFields TFileInfoCore::ExtractFromFileName(const TFileInfoFields& fields) const {
    TFileInfoFields f = fields;
    const TArtistTitle at = SplitArtistTitle(CurrentFile());
    f.Artist = at.artist;
    f.Title = at.title;
    return f;
}

} // namespace kx
