// Special items and insert commands of the playlist shown, the queue and
// per-track commands of the row menu, new tabs and the profile's name; and
// the playlist files: New, Open, Save, Save As, the recent playlists,
// Expand playlist, the schedule and cart-wall files.
#include "audio/audio_init.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "mainwindow/ov_playlistedit.h"
#include "mainwindow/plmain.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWidgets/QTabWidget>

namespace kx {

namespace {

// A caption and its patterns are separated by a bar. Both extensions share one entry for opening;
// kSaveFilter lists them apart, with m3u8 first to match the default ending that
// SaveCurrentPlaylistAs passes.
const QString kPlaylistFilter = QStringLiteral("M3U Playlist|*.m3u;*.m3u8");
const QString kSaveFilter = QStringLiteral("M3U Playlist (UTF-8)|*.m3u8|M3U Playlist|*.m3u");
const QString kVoiceFilter = QStringLiteral("Audio Files|*.wav;*.mp3;*.aac;*.mp4;*.flac;*.ogg");

} // namespace

// ---------------------------------------------------------------- inserting

int TForm1::EditSpecialItem(const QString& text, const QString& title, QString& newText, QString& newTitle,
                            bool hideTitle, bool classifyOnly) {
    // The editors below hold this reference and the locals by reference, which works because they
    // are called only during the EditSpecialItem call further down.
    IPlaylistPanelServices& s = *FPanelSvc;
    // Binds each kind of special item to its dialog. The free function picks the editor that suits
    // the text, so the rules stay apart from the windows.
    TSpecialEditors ed;
    ed.Tts = [&](const QString& p, QString& t) { return s.QueryTTSItem(p, t); };
    ed.TrackList = [&](const QString& p, QString& t) { return s.QueryTrackListItem(p, t); };
    ed.Dtmf = [&](const QString& p, QString& t) { return s.ShowDTMFGenerator(p, t); };
    ed.Url = [&](const QString& pt, const QString& ptitle, bool hide, QString& t, QString& tt) {
        // Empty parts are skipped, so an empty history gives an empty list and not one blank
        // address.
        const QStringList history = Profile().UrlHistory().split(u'\n', Qt::SkipEmptyParts);
        return s.QueryStreamURLItem(history, ptitle, pt, hide, t, tt);
    };
    // The unnamed bool is the hide-title flag; the pause and teaser dialogs have no use for it,
    // only the address dialog passes it on.
    ed.Pause = [&](const QString& pt, const QString& ptitle, bool, QString& t, QString& tt) {
        return s.ShowTimedPauseDialog(pt, ptitle, t, tt);
    };
    ed.Teaser = [&](const QString& pt, const QString& ptitle, bool, QString& t, QString& tt) {
        return s.ShowTeaserEditor(pt, ptitle, t, tt);
    };
    QString history = Profile().UrlHistory();
    // The kx:: prefix is needed: inside the class the plain name would find this method, not the
    // free function. The result goes straight to the caller, and N53Click reads 1 and 2 as dealt
    // with.
    const int r = kx::EditSpecialItem(text, title, newText, newTitle, hideTitle, classifyOnly, ed, &history);
    // The history is passed as a copy and written back only if the edit changed it, so a look at
    // an item leaves the profile untouched.
    if (history != Profile().UrlHistory()) Profile().UrlHistory = history;
    return r;
}

namespace {

// Inserts text after the selected row of the shown list, with its title.
void InsertItem(TPlaylist* pl, const QString& text, const QString& title = {}) {
    // Empty text inserts nothing, so callers may pass on an unfilled dialog result.
    if (!pl || text.isEmpty()) return;
    pl->InsertAfterSelected(text, false);
    // Must follow the insert directly, since it titles the row that was inserted last.
    pl->SetInsertedTrackBroadcastTitle(title);
}

} // namespace

void TForm1::N25Click() {
    if (!FShell || !HasPerm(ucEditPlaylist, true)) return;
    // The filter is a chain of caption and pattern pairs. The added pair lets the user pick
    // "line.in", which the audio extensions would not show.
    const QString filter =
        TAudioInit::GetDialogFilter(PlayableExtensions()) + QStringLiteral("|Line Input (line.in)|line.in");
    const QStringList files = FPanelSvc->OpenFiles(QStringLiteral("Add files"), QString(), filter, true);
    // Each file goes after the one before: the inserted row becomes the selected one.
    for (const QString& f : files)
        InsertItem(FShell->MainPlaylist(), f);
}

void TForm1::N47Click() {
    if (!FShell || !HasPerm(ucEditPlaylist, true)) return;
    TPlaylist* pl = FShell->MainPlaylist();
    const QStringList f =
        FPanelSvc->OpenFiles(QStringLiteral("Insert playlist"), Profile().PlaylistSavePath(), kPlaylistFilter, false);
    if (!f.isEmpty()) InsertItem(pl, f.first());
    // The inserted playlist shifts the rows below it, so the times are redone from the row after
    // the marked one; with no marked row there is nothing to start from.
    if (TKxListView* m = LVM(); m && m->FMarked >= 0) pl->CalculateOutTime(m, m->FMarked + 1, 0, false, 0);
    pl->UpdateStartTimeForTemp();
}

void TForm1::N58Click() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    const QStringList f = FPanelSvc->OpenFiles(QStringLiteral("Add tracks from playlist"),
                                               Profile().PlaylistSavePath(), kPlaylistFilter, false);
    if (f.isEmpty()) return;
    const int sel = lv->FirstSelected();
    // Unlike N47Click, which inserts the playlist as one entry, this adds its tracks. With row 3
    // selected they start at row 4; with no selection they go to the end.
    AddFilesToListViewAt(lv, f.first(), sel >= 0 ? sel + 1 : lv->Count(), 0);
    TPlaylist* pl = FShell->MainPlaylist();
    if (lv->FMarked >= 0) pl->CalculateOutTime(lv, lv->FMarked + 1, 0, false, 0);
    pl->UpdateStartTimeForTemp();
    pl->PlaylistChanged();
}

void TForm1::Addcommandbeta1Click() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    QString text;
    // A confirmed but empty command is treated like a cancel.
    if (!FPanelSvc->InsertCommandDialog(text) || text.isEmpty()) return;
    TPlaylist* pl = FShell->MainPlaylist();
    const int sel = lv->FirstSelected();
    // The row after the selected one, so selection 0 gives 1; with no selection AddMode is -1, the
    // same value ToolButton16Click sets before it adds a folder.
    pl->AddMode = sel >= 0 ? sel + 1 : -1;
    pl->AddFile(CommandEntryText(text), kImageNormal, lv, false);
}

namespace {

// Asks a dialog for an item and inserts it, with its title, after the
// selected row; nothing when refused or cancelled.
template <class Ask> void InsertAsked(TPlayerShell* shell, bool allowed, Ask ask) {
    // The dialog opens only past this test, so a user without the right never gets to fill in an
    // item that would be refused.
    if (!shell || !allowed) return;
    QString text, title;
    // The dialog fills both texts and returns false on cancel. A dialog without a title leaves it
    // empty, and the row is then inserted with an empty title.
    if (ask(text, title)) InsertItem(shell->MainPlaylist(), text, title);
}

} // namespace

void TForm1::AddDTMFGenerator1Click() {
    // The arguments are evaluated before the call, so the shell is tested first and the permission
    // is not asked for without one. The other InsertAsked commands follow the same pattern.
    InsertAsked(FShell, FShell && HasPerm(ucEditPlaylist, true),
                [this](QString& t, QString&) { return FPanelSvc->ShowDTMFGenerator(QString(), t); });
}

void TForm1::Addteaser1Click() {
    InsertAsked(FShell, FShell && HasPerm(ucEditPlaylist, true),
                [this](QString& t, QString& ti) { return FPanelSvc->ShowTeaserEditor(QString(), QString(), t, ti); });
}

void TForm1::AddTexttoSpeech1Click() {
    InsertAsked(FShell, FShell && HasPerm(ucEditPlaylist, true),
                [this](QString& t, QString&) { return FPanelSvc->QueryTTSItem(QString(), t); });
}

void TForm1::AddTimeannouncement1Click() {
    InsertAsked(FShell, FShell && HasPerm(ucEditPlaylist, true),
                [this](QString& t, QString&) { return FPanelSvc->QuerySayTimeItem(t); });
}

void TForm1::N65Click() {
    if (!FShell || !HasPerm(ucEditPlaylist, true)) return;
    QString text, title;
    if (!FPanelSvc->QueryLineInItem(text, title)) return;
    InsertItem(FShell->MainPlaylist(), text, title);
    // The new row may be the one that plays next, so the display is refreshed at once.
    if (FShell->Engine()) FShell->Engine()->UpdateNextTrackDisplay();
}

void TForm1::N77Click() {
    InsertAsked(FShell, FShell && HasPerm(ucEditPlaylist, true),
                [this](QString& t, QString&) { return FPanelSvc->QueryTrackListItem(QString(), t); });
}

void TForm1::Insertsilence1Click() {
    // Passes empty starting values, as this makes a new pause; EditSpecialItem opens the same
    // dialog with the existing text and title.
    InsertAsked(FShell, FShell && HasPerm(ucEditPlaylist, true), [this](QString& t, QString& ti) {
        return FPanelSvc->ShowTimedPauseDialog(QString(), QString(), t, ti);
    });
}

void TForm1::InsertStop1Click() {
    if (!FShell || !HasPerm(ucEditPlaylist, true)) return;
    // Needs no dialog, since the stop command is a fixed text without parameters or title.
    InsertItem(FShell->MainPlaylist(), kStopCommand);
}

void TForm1::Insertvoicetrack1Click() {
    if (!FShell || !HasPerm(ucEditPlaylist, true)) return;
    const QString folder = VoiceTracksFolderPath();
    // Makes the folder first, so the dialog has a place to open on first use. mkpath also succeeds
    // when the folder already exists.
    QDir().mkpath(folder);
    const QStringList f = FPanelSvc->OpenFiles(QStringLiteral("Insert voice track"), folder, kVoiceFilter, false);
    if (!f.isEmpty()) InsertItem(FShell->MainPlaylist(), f.first());
}

void TForm1::AddURL1Click() {
    if (!FShell || !HasPerm(ucEditPlaylist, true)) return;
    QString text, title;
    const QStringList history = Profile().UrlHistory().split(u'\n', Qt::SkipEmptyParts);
    // A cancel returns before the insert and before the history is changed, so only confirmed
    // addresses are remembered.
    if (!FPanelSvc->QueryStreamURLItem(history, QString(), QString(), false, text, title)) return;
    InsertItem(FShell->MainPlaylist(), text, title);
    Profile().UrlHistory = kx::AddToUrlHistory(Profile().UrlHistory(), text);
}

// ---------------------------------------------------------------- queue and per-track commands

namespace {

// Queues the first selected row of the shown list, or takes all its entries out.
void QueueSelectedRow(TKxListView* lv, TPlayerShell* shell, bool add) {
    if (!lv || lv->FirstSelected() < 0) return;
    // The queue works with the row itself, not its number, and is told which list the row belongs
    // to.
    PVItem row = lv->_items.Get(lv->FirstSelected());
    if (add)
        TPlaybackQueue::Add(lv, row);
    else
        TPlaybackQueue::Delete(lv, row);
    // The queue influences what plays next, so the display and the row's look are refreshed after
    // either change.
    if (shell && shell->Engine()) shell->Engine()->UpdateNextTrackDisplay();
    lv->viewport()->update();
}

} // namespace

void TForm1::Addtoplaybackqueue1Click() {
    QueueSelectedRow(LV(), FShell, true);
}

void TForm1::Removefromplaybackqueue1Click() {
    QueueSelectedRow(LV(), FShell, false);
}

void TForm1::RemoveCustomCrossfade1Click() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    for (int i = lv->FirstSelected(); i >= 0; i = lv->NextSelected(i)) {
        TVirtualItem& r = *lv->_items.Get(i);
        // -1 stands for "not set" in all five points, so the custom values are gone rather than
        // set to zero, which would be a real position.
        r.FadeIn = r.FadeOut = r.CueIn = r.CueOut = r.Mix = -1;
        r.Level = 0;
        // Makes the row read its track information again, so that values stored for the track can
        // replace the cleared ones; UpdateNum after the loop refreshes the list.
        r.CheckedIntro = false;
    }
    FShell->MainPlaylist()->UpdateNum();
}

namespace {

// Writes a stored parameter of the track of every selected row and lets the
// rows read their information again.
void SetSelectedTrackParameter(TKxListView* lv, const std::function<void(TPlaylistEntry&)>& set) {
    for (int i = lv->FirstSelected(); i >= 0; i = lv->NextSelected(i)) {
        TVirtualItem& r = *lv->_items.Get(i);
        // A copy, so the name used for reading and for saving is the same even if the row is
        // altered in between.
        const QString file = std::as_const(r).SubItems[5];
        TPlaylistEntry e;
        e.filename = file;
        // Reads the stored values first, so the setter changes one field and the save writes the
        // others back as they were.
        ReadTrackInfo(file, e, 2);
        set(e);
        SaveTrackInfo(file, e, 8);
        r.CheckedIntro = false;
    }
}

} // namespace

void TForm1::miRating0Click(int rating) {
    TKxListView* lv = LV();
    if (!lv || !FShell) return;
    SetSelectedTrackParameter(lv, [rating](TPlaylistEntry& e) { e.Rating = rating; });
    // Called once after all selected rows are written. Rating does not affect which rows are
    // duplicates, and the flag leaves that marking out.
    FShell->MainPlaylist()->UpdateNum(unfNoUpdDupes);
}

// The two fixed captions fill places 0 and 1, so from 2 on the place of a caption equals the index
// of its type, the number SetFileTypeSubitemClick expects as tag.
QStringList TForm1::FileTypeMenuCaptions() const {
    QStringList out = {QStringLiteral("Music"), QStringLiteral("-")};
    const TFileTypesArray& types = *Profile().FileTypes;
    for (int i = 2; i < types.Count(); ++i)
        out << types.GetItem(i).Name();
    return out;
}

void TForm1::SetFileTypeSubitemClick(int tag) {
    TKxListView* lv = LV();
    if (!lv || !FShell) return;
    const TFileTypesArray& types = *Profile().FileTypes;
    // A single blank marks plain music.
    const QString id = tag >= 2 && tag < types.Count() ? types.GetItem(tag).Id() : QStringLiteral(" ");
    SetSelectedTrackParameter(lv, [&id](TPlaylistEntry& e) { e.Identifier = id; });
    FShell->MainPlaylist()->UpdateNum();
}

// Returns whether the new state was accepted, so the caller can put the menu's check mark back
// after a refusal.
bool TForm1::Nonplayableplaylist1Click(int index, bool checked) {
    if (!HasPerm(ucAddDelTabs, true)) return false;
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    const bool isTab = index >= 0 && index < tabs.Count();
    // Tabs with a type other than 0 cannot carry this mark. The index is tested first, so the
    // access stays in range.
    if (isTab && tabs[index].TabType() != 0) return false;
    if (isTab) {
        // The active playlist cannot be made non-playable, but clearing the mark is allowed for it
        // as for any other.
        if (PageList(index) == LVM() && checked) {
            FShell->Dialogs().MessageDlg(QStringLiteral("Unable to set \"non-playable\" for an active playlist."),
                                         QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
            return false;
        }
        tabs[index].NonPlayable = checked;
    }
    if (FShell) FShell->RequestProfileSave();
    return true;
}

// ---------------------------------------------------------------- tabs and profile

void TForm1::AddPlaylistTab(int kind) {
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    QString caption = NewTabCaption(kind, tabs.Count());
    // A cancelled query adds no tab; the marking and the save request below run all the same.
    if (FPanelSvc->RenameQuery(QStringLiteral("New tab"), QStringLiteral("Enter name"), caption)) {
        // The record comes first, because AddPlaylistPage is given its index and needs a filled
        // caption and type there. With three tabs the new index is 3.
        TPlaylistTab& t = tabs.Add();
        t.Caption = caption;
        t.TabType = kind;
        // The new page alone: the other pages keep their lists and rows.
        AddPlaylistPage(tabs.Count() - 1);
        pcPlaylist->SetPageIndex(tabs.Count() - 1);
        // Pages that are not playlists give null here and skip the column setup.
        auto* lv = dynamic_cast<TKxListView*>(PageList(tabs.Count() - 1));
        if (lv && LVM()) {
            lv->SetColumnOrder(LVM()->ColumnOrder());
            const std::vector<TColumnRec> cols = LVM()->Columns();
            // Stops at the shorter of the two column sets, so a different number of columns causes
            // no access past the end.
            for (int c = 0; c < int(cols.size()) && c < lv->ColumnCount(); ++c)
                lv->SetColumnWidth(c, cols[size_t(c)].Width);
        }
    }
    if (FShell) {
        // Adding and showing a page can upset the marking of the playing tab, so it is set again
        // from the playlist's own index.
        if (TPlaylist* pl = FShell->MainPlaylist()) MarkPlayingPage(pl->GetMasterPlaylistIdx());
        FShell->RequestProfileSave();
    }
}

void TForm1::N33Click() {
    if (!FShell || !HasPerm(ucProfile, true)) return;
    QString name = QFileInfo(CurrentProfilePath()).completeBaseName();
    if (!FPanelSvc->RenameQuery(LangStr(56), LangStr(57), name)) return;
    // Saved under a name the profile command and the load menu take back.
    const QString file = ProfileFileOfName(CleanProfileName(name));
    if (file.isEmpty()) {
        FShell->Dialogs().MessageDlg(QStringLiteral("Profile name contains incorrect characters or empty."),
                                     QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
        return;
    }
    FShell->SaveProfile(DataFolder() + QStringLiteral("Profile/") + name + QStringLiteral(".prf"), false);
}

// ---------------------------------------------------------------- playlist files

namespace {

// Gives an empty text both for a tab never saved and for an index outside the tab records;
// SaveCurrentPlaylist takes empty as "ask for a name".
QString ShownTabFile(const TKxPageControl2* pages) {
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    const int i = pages->ActivePageIndex();
    return i >= 0 && i < tabs.Count() ? tabs[i].FileName() : QString();
}

void SetShownTabFile(const TKxPageControl2* pages, const QString& file) {
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    const int i = pages->ActivePageIndex();
    // An index without a tab record is ignored, so callers need no test of their own.
    if (i >= 0 && i < tabs.Count()) tabs[i].FileName = file;
}

} // namespace

void TForm1::aNewExecute() {
    TKxListView* lv = LV();
    if (!lv || !FShell || !HasPerm(ucEditPlaylist, true)) return;
    const QString question = NewPlaylistQuestion(LangStr(1), ShownTabFile(pcPlaylist));
    // Yes saves and then clears, No clears without saving, Cancel leaves everything. No is the
    // default button.
    const int answer = FShell->Dialogs().MessageDlg(question, QStringLiteral("Orvalis"), TDlgKind::Question,
                                                    dbYes | dbNo | dbCancel, dbNo);
    if (answer == dbCancel) return;
    // A list that could not be saved is never cleared.
    if (answer == dbYes && !SaveCurrentPlaylist()) return;
    FShell->MainPlaylist()->ClearPlaylistWindow(lv);
    // The emptied list is cut off from its old file; otherwise the next save would overwrite that
    // file with the new list.
    SetShownTabFile(pcPlaylist, QString());
    UpdateStatusDisplay();
    FPanelSvc->UpdateFileInfo(true, -1);
}

void TForm1::aOpenExecute() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    const QStringList f =
        FPanelSvc->OpenFiles(QStringLiteral("Open"), Profile().PlaylistSavePath(), kPlaylistFilter, false);
    // A cancelled dialog leaves the list, the tab's file and the history alone; only the status
    // display is refreshed.
    if (!f.isEmpty()) {
        const QString file = f.first();
        SetShownTabFile(pcPlaylist, file);
        AddToPlaylistHistory(file);
        LoadPlaylistFile(file, lv, true);
        // absolutePath has no closing slash, so one is added: "/music/day.m3u8" gives "/music/".
        // The next open or save dialog starts there.
        Profile().PlaylistSavePath = QFileInfo(file).absolutePath() + u'/';
        FPanelSvc->UpdateFileInfo(true, -1);
    }
    UpdateStatusDisplay();
}

// Replaces the content of the list with that of the file. It does not set the tab's file name, so
// a caller that shows the list under this file must do that, as aOpenExecute and h9Click do.
void TForm1::LoadPlaylistFile(const QString& fileName, TKxListView* list, bool logIt) {
    if (!list || !FShell) return;
    if (logIt) AddLogEntry(QStringLiteral("Open playlist: ") + fileName, lkSystem);
    TPlaylist* pl = FShell->MainPlaylist();
    // Held across clearing, filling and restoring the state, so the half-filled list is not shown
    // between the steps.
    list->Lock();
    pl->ClearPlaylistWindow(list);
    QFile f(fileName);
    // A binary file is no playlist: the list stays empty.
    if (f.open(QIODevice::ReadOnly) && LooksLikeTextPlaylist(f.read(65536))) AddFilesToListViewAt(list, fileName, 0, 0);
    StartupLog(QStringLiteral("PL State"));
    // Comes after the rows are in, because the state is applied to them. The state file is the
    // playlist's name plus ".state", so "day.m3u8" goes with "day.m3u8.state".
    LoadPlaylistState(fileName + QStringLiteral(".state"), *list, 0, 0);
    StartupLog(QStringLiteral("PL State End"));
    list->Unlock();
    pl->UpdateNum();
}

bool TForm1::SaveListToPlaylistFile(const QString& fileName, TKxListView* list, bool writeState,
                                    bool relativePaths) {
    // Decided before the null list is replaced, because the choice of encoding depends on whether
    // the caller named a list or meant the shown one.
    const TPlaylistEncoding enc = PlaylistFileEncoding(fileName, list != nullptr);
    TKxListView* lv = list ? list : LV();
    if (!lv) return false;
    return SavePlaylist(fileName, *lv, enc, writeState, relativePaths);
}

// Returns true only when the list was written. aNewExecute relies on this: a cancelled Save As
// returns false and keeps the rows from being cleared.
bool TForm1::SaveCurrentPlaylist() {
    const QString file = ShownTabFile(pcPlaylist);
    const bool ok = file.isEmpty() ? SaveCurrentPlaylistAs() : SaveListToPlaylistFile(file, nullptr, true, true);
    UpdateStatusDisplay();
    return ok;
}

bool TForm1::SaveCurrentPlaylistAs() {
    const QString current = ShownTabFile(pcPlaylist);
    // A list that already has a file starts in that file's folder with its name; a new one starts
    // in the folder last used, with no name.
    const QString folder = current.isEmpty() ? Profile().PlaylistSavePath() : QFileInfo(current).absolutePath();
    const QString name = current.isEmpty() ? QString() : QFileInfo(current).fileName();
    const QString file = FPanelSvc->SaveFile(QStringLiteral("Save As"), folder, name, kSaveFilter, QStringLiteral("m3u8"));
    if (file.isEmpty()) {
        UpdateStatusDisplay();
        return false;
    }
    SetShownTabFile(pcPlaylist, file);
    const bool ok = SaveListToPlaylistFile(file, nullptr, true, true);
    // The folder is remembered whether or not the write succeeded, so another try starts in the
    // same place.
    Profile().PlaylistSavePath = QFileInfo(file).absolutePath() + u'/';
    UpdateStatusDisplay();
    return ok;
}

void TForm1::AddToPlaylistHistory(const QString& fileName) {
    // Works on a copy and stores it back as a whole, and the menu is rebuilt after that because it
    // reads the list from the profile.
    QStringList list = Profile().PlaylistHistory();
    AddToRecentList(list, fileName);
    Profile().PlaylistHistory = list;
    UpdateRecentPlaylistsMenu();
}

void TForm1::UpdateRecentPlaylistsMenu() {
    // The actions are made once and later only renamed, shown or hidden, so repeated calls do not
    // pile up connections. The form is their parent and deletes them.
    if (RecentItems.empty()) {
        for (int i = 1; i <= kRecentPlaylists; ++i) {
            auto* a = new QAction(QString::number(i), this);
            a->setObjectName(QStringLiteral("h%1").arg(i));
            a->setVisible(false);
            // Captures i by value, so each action keeps its own number. They count from 1: item 3
            // calls h9Click(3), which opens list[2].
            connect(a, &QAction::triggered, this, [this, i] { h9Click(i); });
            RecentItems.push_back(a);
        }
    }
    const QStringList list = Profile().PlaylistHistory();
    for (int i = 0; i < int(RecentItems.size()); ++i) {
        QAction* a = RecentItems[size_t(i)];
        // Items past the list are hidden: a shorter list after a profile load
        // leaves no item that names a file no longer in it.
        a->setVisible(i < list.size());
        if (i < list.size()) a->setText(QStringLiteral("%1. %2").arg(i + 1).arg(list[i]));
    }
}

void TForm1::h9Click(int number) {
    const QStringList list = Profile().PlaylistHistory();
    // The history can be shorter than the menu, so a number outside it is ignored instead of read
    // past the end.
    if (number < 1 || number > list.size()) return;
    const QString file = list[number - 1];
    SetShownTabFile(pcPlaylist, file);
    LoadPlaylistFile(file, LV(), true);
    UpdateStatusDisplay();
}

void TForm1::Expandplaylist1Click() {
    TKxListView* lv = LV();
    if (!lv) return;
    const int I = lv->FirstSelected();
    if (I < 0) return;
    // A reference into the list, valid only while the row exists. The three values are copied out
    // before _delete, since using the row afterwards would read a removed item.
    const TVirtualItem& row = *lv->_items.Get(I);
    const int image = row.ImageIndex;
    const QString file = row.SubItems[5];
    const QString title = row.BroadcastTitle;
    lv->_delete(I);
    TAddFileParams p;
    InitAddFileParams(p);
    p.LV = lv;
    p.ImageIndex = image;
    // The tracks take the place of the deleted row: if row 5 held the playlist, its first track
    // goes in at 5 and the rows below move down.
    p.InsPos = I;
    p.OverrideTitle = title;
    AddFilesToListView(file, p);
}

void TForm1::Load1Click() {
    if (!FShell || !HasPerm(ucScheduler, true)) return;
    const QStringList f = FPanelSvc->OpenFiles(QStringLiteral("Load schedule"), QString(),
                                               QStringLiteral("Schedule (*.sdl)|*.sdl"), false);
    // Loading needs the scheduler right, not the playlist right, since no playlist row is changed
    // here.
    if (!f.isEmpty()) FShell->Scheduler().LoadSchedule(f.first(), false);
}

void TForm1::Save1Click() {
    if (!FShell || !HasPerm(ucScheduler, true)) return;
    const QString f = FPanelSvc->SaveFile(QStringLiteral("Save schedule"), QString(), QString(),
                                          QStringLiteral("Schedule (*.sdl)|*.sdl"), QStringLiteral("sdl"));
    if (f.isEmpty()) return;
    FShell->Scheduler().SaveSchedule(f, false);
    sdlist->viewport()->update();
}

namespace {

// Replaces the last ending only, so "/w/a.b.cart" stays the same, "/w/wall" becomes "/w/wall.cart"
// and "/w/wall.txt" becomes "/w/wall.cart". Load and save both use it and so agree on the name.
QString CartFileName(const QString& chosen) {
    const QFileInfo fi(chosen);
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".cart");
}

// Type 2 marks a cart wall. The range test stands first, so a stale or negative tab index gives
// false instead of an invalid access.
bool IsCartTab(int index) {
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    return index >= 0 && index < tabs.Count() && tabs[index].TabType() == 2;
}

} // namespace

void TForm1::Load2Click(int tabIndex) {
    const QStringList f = FPanelSvc->OpenFiles(QStringLiteral("Load cart wall"), Profile().CartWallSaveDir(),
                                               QStringLiteral("Cart wall (*.cart)|*.cart"), false);
    if (f.isEmpty()) return;
    const QString file = CartFileName(f.first());
    // The index comes from the caller, so the tab is tested before a cart set is loaded into it; a
    // tab of another type stays as it is.
    if (IsCartTab(tabIndex)) FPanelSvc->LoadCartSet(file, tabIndex);
    Profile().CartWallSaveDir = QFileInfo(file).absolutePath() + u'/';
}

void TForm1::Save2Click(int tabIndex) {
    const QString f = FPanelSvc->SaveFile(QStringLiteral("Save cart wall"), Profile().CartWallSaveDir(), QString(),
                                          QStringLiteral("Cart wall (*.cart)|*.cart"), QStringLiteral("cart"));
    // An empty name means the dialog was cancelled, and the remembered folder stays unchanged.
    if (f.isEmpty()) return;
    const QString file = CartFileName(f);
    if (IsCartTab(tabIndex)) FPanelSvc->SaveCartSet(file, tabIndex);
    Profile().CartWallSaveDir = QFileInfo(file).absolutePath() + u'/';
}

} // namespace kx
