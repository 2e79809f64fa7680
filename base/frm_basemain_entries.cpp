// The library window's commands that add entries and keep them in step with
// the files on disk, run under the progress window over TBaseEntries.
#include "audio/audio_init.h"
#include "base/base_helpers.h"
#include "base/frm_basemain.h"
#include "base/frm_baseprogress.h"
#include "base/frm_tagedit.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_display.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_trackbase.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <cmath>

namespace kx {

namespace {
// Carries out the commands that add, import, drop, retag, move, copy and delete library entries. A
// command collects paths or selected rows and hands them to FEntries, usually with a callback that
// moves the progress bar and returns false once the user cancels. Changes to the set of entries
// mark the library as modified and go through AfterEntriesChanged, which refreshes the rows,
// counters and total. The adding commands then run FillMissingDurations as a separate pass, so its
// progress window opens after the first one has been hidden.
const QString kErrorCaption = QStringLiteral("Error");

// The window is looked up on each call and may be absent, in which case the text is simply
// dropped. Step callbacks can therefore call this without knowing whether a window is up.
void SetOperation(const QString& text) {
    if (TProgressFrm* w = BaseProgressWindow()) w->lbCurOp->setText(text);
}
void ShowBar(bool on) {
    if (TProgressFrm* w = BaseProgressWindow()) w->ProgressBar1->setVisible(on);
}
} // namespace

// The names given here are lookup keys: BuildListMenu and UpdateListMenu fetch the same actions
// through Action(name). Renaming one here means renaming it there, and this must run before
// BuildListMenu, which reuses several of them.
void TMainFrm::BuildEntryMenus(QMenu* edit, QMenu* add, QMenu* tools) {
    edit->addSeparator();
    AddAction(edit, "aDeleteWithFile", QStringLiteral("Delete from list + file"),
              QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { DeleteEntries(true); });
    AddAction(edit, "MoveToFolder1", QStringLiteral("Move to folder..."), {}, [this] { MoveToFolderClick(); });
    AddAction(edit, "CopyToFolder1", QStringLiteral("Копировать файл(ы) в папку..."),
              QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyToFolderClick(); });
    AddAction(edit, "OpenFileLocation1", QStringLiteral("Open file location"), {}, [this] { OpenFileLocationClick(); });
    // Created without a menu, so the list's context menu is where it gets shown. The handler
    // checks for exactly one row itself and does nothing for none or several.
    AddAction(nullptr, "CueBench1", QStringLiteral("Cue Bench..."), {}, [this] {
        const std::vector<int> rows = SelectedRows();
        if (rows.size() == 1) StartCuebenchForRow(rows.front());
    });
    // A track editor that is not installed is named in its menu item.
    const QString cuebench = ProgramFolder() + QStringLiteral("Cuebench");
    if (OutsideProgramFile(ProgramFolder(), QStringLiteral("Cuebench")).isEmpty()) {
        QAction* cue = Action(QStringLiteral("CueBench1"));
        cue->setText(OutsideProgramMissingText(QStringLiteral("Cue Bench"), cuebench));
        cue->setEnabled(false);
    }
    AddAction(edit, "aTrackProps", QStringLiteral("Track Properties..."), QKeySequence(Qt::ALT | Qt::Key_3),
              [this] { TrackPropsClick(); });
    AddAction(edit, "CustomFields1", QStringLiteral("User defined fields..."), {}, [this] {
        TCustomFieldsFrm f(this);
        f.exec();
    });
    add->addSeparator();
    AddAction(add, "AddFile1", QStringLiteral("Add file..."), {}, [this] { AddFileClick(); });
    AddAction(add, "AddFolder1", QStringLiteral("Add folder..."), {}, [this] { AddFolderClick(); });
    AddAction(add, "ImportPlaylist1", QStringLiteral("Import from playlist..."), {}, [this] { ImportPlaylistClick(); });
    AddAction(add, "ImportLibrary1", QStringLiteral("Import from library..."), {}, [this] { ImportLibraryClick(); });
    AddAction(tools, "aExport", QStringLiteral("Export to player"), QKeySequence(Qt::CTRL | Qt::Key_E),
              [this] { ExportClick(); });
    tools->addSeparator();
    AddAction(tools, "UpdateInfo1", QStringLiteral("Update info from tags"), {}, [this] { UpdateInfoFromTagsClick(); });
    // Zero is the first row to look at, so the pass covers the whole list and not just recently
    // added rows.
    AddAction(tools, "RecountTime1", QStringLiteral("Пересчитать время"), {}, [this] { FillMissingDurations(0); });
    AddAction(tools, "CheckBase1", QStringLiteral("Remove entries for non-existent files"), {},
              [this] { RemoveMissingClick(); });
    QAction* dupes = AddAction(tools, "RemoveDupes1", QStringLiteral("Remove duplicates"), {},
                               [this] { RemoveDuplicatesClick(); });
    // The action stays registered under its name but does not appear in the Tools menu.
    dupes->setVisible(false);
}

void TMainFrm::BuildListMenu() {
    FListMenu = new QMenu(this);
    FListMenu->setObjectName(QStringLiteral("PopupMenu1"));
    // The list's own copy of the editor command answers Alt+1 while the
    // list has the keyboard.
    QAction* props = AddAction(nullptr, "TrackProps1", QStringLiteral("Track Properties..."),
                               QKeySequence(Qt::ALT | Qt::Key_1), [this] { TrackPropsClick(); });
    props->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A widget shortcut is judged against the widgets that hold the action, so the list must own
    // it for Alt+1 to work there.
    FList->addAction(props);
    // Reuses the actions already registered instead of making copies, so text, shortcut and
    // enabled state stay the same in the main menus and here. Each name must be registered before
    // this runs.
    const auto add = [this](const char* name) { FListMenu->addAction(Action(QLatin1String(name))); };
    add("aExport");
    FListMenu->addSeparator();
    add("TrackProps1");
    add("CueBench1");
    FListMenu->addSeparator();
    add("CopyToFolder1");
    add("MoveToFolder1");
    add("OpenFileLocation1");
    FListMenu->addSeparator();
    add("aDelete");
    add("aDeleteWithFile");
    FListMenu->addSeparator();
    add("aSelectAll");
    connect(FListMenu, &QMenu::aboutToShow, this, [this] { UpdateListMenu(); });
    // With this policy the list emits customContextMenuRequested instead of handling the menu
    // itself; without it the connection below would stay silent.
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The right button has selected the row under it already; the menu
        // takes the release that would update the selection total.
        CalcTotalTime(1);
        // A scroll area reports the position in viewport coordinates, so it is the viewport that
        // maps it to the screen. Mapping from the list itself would shift the menu by the frame
        // and any header.
        FListMenu->popup(FList->viewport()->mapToGlobal(at));
    });
}

// An empty CuebenchFolder falls back to the program folder, the same rule StartCuebenchForRow
// uses, so the menu state and the start look in one place. The answer is worked out anew on each
// call.
bool TMainFrm::CuebenchInstalled() const {
    return !OutsideProgramFile(CuebenchFolder.isEmpty() ? ProgramFolder() : CuebenchFolder,
                               QStringLiteral("Cuebench"))
                .isEmpty();
}

// Runs each time the context menu is about to open. With no row selected both items are grey, with
// three rows only the properties item is enabled, and with one row the editor item also depends on
// CuebenchInstalled.
void TMainFrm::UpdateListMenu() {
    if (!FListMenu) return;
    const size_t selected = SelectedRows().size();
    Action(QStringLiteral("TrackProps1"))->setEnabled(selected >= 1);
    Action(QStringLiteral("CueBench1"))->setEnabled(selected == 1 && CuebenchInstalled());
}

// Makes the callback that the passes call once per item; returning false asks the pass to stop.
// The text is captured by value, so the callback may outlive the caller's string. The index counts
// from zero: i = 2 of n = 8 sets the bar to 25 and shows "(3/8)". A count of zero gives 0 instead
// of a division by zero.
TBasePassStep TMainFrm::ProgressStep(const QString& text) {
    return [text](int i, int n) {
        SetProgress(n > 0 ? double(i) * 100 / n : 0, QString());
        SetOperation(QStringLiteral("%1 (%2/%3)").arg(text).arg(i + 1).arg(n));
        return !ProgressCancelled();
    };
}

// To be called after entries were added or removed. It also puts the library's own count back into
// the counters, which AddFolder uses for the number of files found while scanning.
void TMainFrm::AfterEntriesChanged() {
    RefreshRows();
    UpdateCounters(FLib.Count());
    CalcTotalTime(0);
}

// ---------------------------------------------------------------- adding

void TMainFrm::AddFileClick() {
    const QStringList files = FDialogs->OpenFiles(FIni.LastDir(), TAudioInit::GetDialogFilter({}));
    // An empty list means there is nothing to add, so the library is left untouched and no refresh
    // or duration pass runs.
    if (files.isEmpty()) return;
    QStringList requests;
    for (const QString& f : files)
        requests << AddRequest(FileSizeOf(f), f);
    FEntries.AddRequests(requests);
    AfterEntriesChanged();
    FillMissingDurations(0);
}

// Each chosen folder is a complete run with its own duplicate list and progress window. AddFolder
// reports nothing back, so cancelling one folder does not end this loop.
void TMainFrm::AddFolderClick() {
    for (const QString& folder : FDialogs->ChooseFolders(FIni.LastDir()))
        AddFolder(folder, true);
}

// Works in two phases under one progress window: first the scan for files, then reading each file
// into the library. Pass false for ownDupeList when the caller has already built the duplicate
// list and will free it, as DropPaths does; otherwise the list is built and freed here.
void TMainFrm::AddFolder(const QString& folder, bool ownDupeList) {
    FLib.LibraryModified = true;
    FIni.LastDir = folder;
    QElapsedTimer took;
    took.start();
    ShowProgress(BaseString(TBaseString::ScanFolders), this);
    if (TProgressFrm* w = BaseProgressWindow()) {
        w->setWindowTitle(BaseString(TBaseString::AddTracks));
        w->lbCurItem->setVisible(true);
    }
    // The number of files is unknown during the scan, so no percentage can be shown; the running
    // count in lbCurItem takes the bar's place until the second phase.
    ShowBar(false);
    // Trailing slashes are cut so that "/music//" becomes "/music". The size check keeps the root
    // folder "/" from turning into an empty path.
    QString top = folder;
    while (top.size() > 1 && top.endsWith(u'/'))
        top.chop(1);
    const QStringList found = ScanFolder(top, [this, top](int n) {
        if (TProgressFrm* w = BaseProgressWindow())
            w->lbCurItem->setText(QStringLiteral("%1 — %2").arg(top).arg(n));
        UpdateCounters(n);
        // The scan runs on the window's own thread, so events must be handled here for the count
        // to repaint and a click on Cancel to arrive before the next line asks about it.
        QCoreApplication::processEvents();
        return !ProgressCancelled();
    });
    if (TProgressFrm* w = BaseProgressWindow()) w->lbCurItem->setVisible(false);
    SetOperation(BaseString(TBaseString::ReadTags));
    // A cancelled scan still adds what it found.
    SetProgressCancelled(false);
    ShowBar(true);
    if (ownDupeList) FEntries.BuildDupeList();
    // Taken before anything is added, so the duration pass can skip the rows already listed: with
    // 40 rows before, it starts at row 40.
    const int first = FLib.RowCount();
    const TBasePassStep step = ProgressStep(BaseString(TBaseString::ReadTags));
    for (int i = 0; i < found.size(); ++i) {
        // The file is added before the step is asked, so a cancel keeps the file just read and
        // everything before it, and the code below still refreshes the list.
        FEntries.AddFile(found[i]);
        if (!step(i, int(found.size()))) break;
    }
    if (ownDupeList) FEntries.FreeDupeList();
    HideProgress();
    AfterEntriesChanged();
    FillMissingDurations(first);
    // Read after FillMissingDurations, so the time shown covers the scan, the tag reading and the
    // duration pass together.
    SetStatusText(1, QStringLiteral("Build time: ") + MsToHourMinSec(took.elapsed()));
    // The window is the timer's context object, so the call is dropped if the window is destroyed
    // within the 30 seconds.
    QTimer::singleShot(30000, this, [this] { SetStatusText(1, QString()); });
}

void TMainFrm::ImportPlaylistClick() {
    const QString file = FDialogs->OpenFile(FIni.LastDir(), {}, QStringLiteral("M3U Playlist|*.m3u;*.m3u8"));
    if (file.isEmpty()) return;
    TPlaylistEntryArr entries;
    LoadM3UFast(file, entries);
    QStringList paths;
    // Just the file names are taken over from the playlist; ImportPaths has the entries built from
    // the files themselves.
    for (const TPlaylistEntry& e : entries)
        paths << e.filename;
    ImportPaths(paths);
}

void TMainFrm::ImportLibraryClick() {
    const QString file = FDialogs->OpenFile(MusicLibraryFolderPath(), {}, QStringLiteral("Database XML file|*.xml"));
    if (file.isEmpty()) return;
    TPlaylistEntryArr entries;
    QString error;
    // Failure is reported through the error string, which must be tested before the entries are
    // used. On an error nothing is imported and the open library stays as it was.
    TTrackBase::LoadBase(file, entries, error, true);
    if (!error.isEmpty()) {
        FDialogs->Message(QStringLiteral("\"LoadBase\" error: ") + error, kErrorCaption, TBaseAsk::Error);
        return;
    }
    QStringList paths;
    for (const TPlaylistEntry& e : entries)
        paths << e.filename;
    ImportPaths(paths);
}

// The common end of both imports. Paths are turned into add requests carrying the file size, added
// under the progress window, and the returned row tells the duration pass where to start.
void TMainFrm::ImportPaths(const QStringList& paths) {
    FLib.LibraryModified = true;
    ShowProgress(BaseString(TBaseString::ReadTags), this);
    if (TProgressFrm* w = BaseProgressWindow()) w->setWindowTitle(BaseString(TBaseString::AddTracks));
    ShowBar(true);
    QStringList requests;
    for (const QString& p : paths)
        requests << AddRequest(FileSizeOf(p), p);
    const int first = FEntries.AddRequests(requests, ProgressStep(BaseString(TBaseString::ReadTags)));
    // Hidden before the refresh because FillMissingDurations opens the progress window again for
    // its own pass.
    HideProgress();
    AfterEntriesChanged();
    FillMissingDurations(first);
}

// Handles the dropped items in order: folders, audio files and library XML files, while other
// items are passed over. One duplicate list serves the whole drop, which is why AddFolder is told
// not to build or free its own.
void TMainFrm::DropPaths(const QStringList& paths) {
    FEntries.BuildDupeList();
    for (const QString& p : paths) {
        const QFileInfo fi(p);
        // Folders are tested first, so a folder whose name ends like an audio file is still
        // scanned as a folder.
        if (fi.isDir()) {
            AddFolder(p.endsWith(u'/') ? p : p + u'/', false);
        } else if (!fi.suffix().isEmpty() && IsAudioExtension(u'.' + fi.suffix())) {
            FEntries.AddFile(AddRequest(FileSizeOf(p), p));
            AfterEntriesChanged();
            FillMissingDurations(0);
        } else if (fi.suffix().toLower() == QLatin1String("xml")) {
            // The tracks just added would be lost unasked: the save prompt.
            if (AskSaveBase()) LoadLibraryFile(p);
        }
    }
    FEntries.FreeDupeList();
}

void TMainFrm::dragEnterEvent(QDragEnterEvent* e) {
    // Accepts a drag with any URLs in it; dropEvent later sorts out those that are not local
    // files.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TMainFrm::dropEvent(QDropEvent* e) {
    // The paths are copied out here because the event object no longer exists when the timer's
    // function runs.
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    e->acceptProposedAction();
    // The drop ends before the work starts, so the source is not kept waiting.
    QTimer::singleShot(0, this, [this, paths] { DropPaths(paths); });
}

void TMainFrm::FillMissingDurations(int first) {
    // Leaves early so that an empty list does not make the progress window flash up.
    if (FLib.RowCount() == 0) return;
    ShowProgress(BaseString(TBaseString::AddTracks), this);
    SetOperation(BaseString(TBaseString::CountTime));
    ShowBar(true);
    FEntries.FillMissingDurations(first, ProgressStep(BaseString(TBaseString::CountTime)));
    CalcTotalTime(0);
    HideProgress();
    FList->viewport()->update();
}

// Rereads one row but does not repaint; callers update the list's viewport themselves, once after
// a whole batch.
void TMainFrm::UpdateItemInfo(int row) {
    FEntries.UpdateItemInfo(row);
}

void TMainFrm::UpdateInfoFromTagsClick() {
    const int rows = FLib.RowCount();
    ShowProgress(QString(), this);
    ShowBar(true);
    for (int r = 0; r < rows; ++r) {
        FEntries.UpdateItemInfo(r);
        // Dividing by rows + 1 keeps the bar below 100 while rows are still being read: three rows
        // give 0, 25 and 50.
        SetProgress(std::round(r * 100.0 / (rows + 1)), QString());
        SetOperation(QStringLiteral("%1 (%2/%3)").arg(BaseString(TBaseString::ReadTags)).arg(r + 1).arg(rows));
        if (ProgressCancelled()) break;
    }
    HideProgress();
    FList->viewport()->update();
}

void TMainFrm::TrackPropsClick() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    std::vector<TTagEditCategory> cats;
    // Categories come from the profile's file types. Before the profile and settings are ready the
    // list stays empty, and the editor opens without categories.
    if (ProfileLoaded && SettingsModuleReady()) {
        const TFileTypesArray& types = *Profile().FileTypes;
        for (int c = 0; c < types.Count(); ++c) {
            TTagEditCategory t;
            t.Name = types[c].Name();
            t.Id = types[c].Id();
            // clNone means that no colour is set, so the field keeps its default instead of
            // receiving a converted value.
            if (types[c].Color() != clNone) t.Color = QColorFromTColor(uint32_t(types[c].Color()));
            if (types[c].BackColor() != clNone) t.BackColor = QColorFromTColor(uint32_t(types[c].BackColor()));
            cats.push_back(t);
        }
    }
    // The editor works on file names and reports back by index, so GetSelectedFilenames and the
    // rows taken above must describe the same selection in the same order.
    TTagEditFrm f(GetSelectedFilenames(), cats, this);
    f.ConfirmRemoveInfo = [this] {
        return FDialogs->Message(LangStr(31), QStringLiteral("Delete"), TBaseAsk::YesNo) == TBaseAnswer::Yes;
    };
    f.Progress = [](int done, int count) {
        SetProgress(double(done) * 100 / count, QString());
        SetOperation(QStringLiteral("%1/%2").arg(done).arg(count));
        return !ProgressCancelled();
    };
    // Turns the editor's file index into a list row: with rows 4, 7 and 9 selected, index 1
    // refreshes row 7. An index outside the selection is ignored.
    f.FileWritten = [this, rows](int index) {
        if (index >= 0 && size_t(index) < rows.size()) UpdateItemInfo(rows[size_t(index)]);
    };
    f.Working = [&f](bool running) {
        if (!running) {
            HideProgress();
            return;
        }
        // The progress window gets the editor as its parent, not the main window, because the
        // editor is the modal dialog in front at that time.
        ShowProgress(QStringLiteral("Updating tags..."), &f);
        ShowBar(true);
    };
    const int rc = f.exec();
    if (rc == QDialog::Accepted) FLib.LibraryModified = true;
    FList->viewport()->update();
}

// ---------------------------------------------------------------- maintenance

void TMainFrm::DeleteEntries(bool withFile) {
    // Only deleting the files as well asks for confirmation; removing entries from the list alone
    // goes ahead at once.
    if (withFile && FDialogs->Message(BaseString(TBaseString::AskDelFile), QString(), TBaseAsk::YesNo) !=
                        TBaseAnswer::Yes)
        return;
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    // Focus and first selected row are remembered as positions, since the entries themselves are
    // about to go.
    const int focus = FList->ItemFocused();
    const int selected = rows.front();
    FEntries.DeleteRows(rows, withFile);
    if (FLib.FilterActive()) ApplyFilter();
    FLib.LibraryModified = true;
    AfterEntriesChanged();
    const int last = FLib.RowCount() - 1;
    // Puts focus and selection back at the old positions, limited to the rows that remain. With
    // ten rows, the last two deleted and the focus on row 9, last is 7 and both land on row 7. An
    // emptied list gets neither, and a focus of -1 is not restored.
    if (last >= 0) {
        if (focus >= 0) {
            FList->SetItemFocused(std::clamp(focus, 0, last));
            FList->MakeVisible(std::clamp(focus, 0, last));
        }
        FList->SetSelected(std::clamp(selected, 0, last), true);
    }
}

void TMainFrm::MoveToFolderClick() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    const QString folder = FDialogs->ChooseFolder(FIni.LastDir());
    if (folder.isEmpty()) return;
    const int failed = FEntries.MoveFiles(rows, folder);
    FList->viewport()->update();
    if (failed > 0)
        FDialogs->Message(QStringLiteral("%1 files can not be renamed.").arg(failed), kErrorCaption, TBaseAsk::Info);
    else
        FDialogs->Message(QStringLiteral("File(s) renamed successfully."), QStringLiteral("Complete"), TBaseAsk::Info);
}

void TMainFrm::CopyToFolderClick() {
    const QStringList files = GetSelectedFilenames();
    if (files.isEmpty()) return;
    PostCenterActiveWindow();
    // Copying remembers its own target folder in FLastCopyFolder, so it does not disturb
    // FIni.LastDir, where the adding commands start.
    const QString folder = FDialogs->ChooseFolder(FLastCopyFolder);
    if (folder.isEmpty()) return;
    FLastCopyFolder = folder;
    ShowProgress(QStringLiteral("Copying files..."), this);
    const int n = int(files.size());
    FEntries.CopyFiles(
        files, folder,
        [this](const QString& path) {
            FDialogs->Message(QStringLiteral("Cannot copy file: ") + path, QStringLiteral("Error: cannot copy file"),
                              TBaseAsk::Error);
        },
        [n](int i, int) {
            // Dividing by n - 1 makes the last file reach 100: five files give 0, 25, 50, 75 and
            // 100. A single file would divide by zero, so the bar is left alone.
            if (n != 1) SetProgress(double(i) * 100 / (n - 1), QString());
            return !ProgressCancelled();
        });
    HideProgress();
}

void TMainFrm::OpenFileLocationClick() {
    const QStringList files = GetSelectedFilenames();
    if (!files.isEmpty()) ShowInExplorer(this, files.front());
}

void TMainFrm::RemoveMissingClick() {
    QString str1 = BaseString(TBaseString::Str1);
    // The shipped text starts with a full stop meant for a longer sentence.
    if (str1.startsWith(u'.')) str1 = str1.mid(1);
    // Stays 0 when the question is declined, the list is empty or the pass returns no count; the
    // closing message is shown in all of these cases.
    int removed = 0;
    if (FDialogs->Message(BaseString(TBaseString::AskCheckBase), QStringLiteral("Check Base"), TBaseAsk::YesNo) ==
            TBaseAnswer::Yes &&
        FLib.RowCount() > 0) {
        ShowProgress(QStringLiteral("Checking files..."), this);
        ShowBar(true);
        // An empty result means the pass gave no count, and then the list is not refreshed and the
        // library is not marked as modified. The row count is above zero here, so the percentage
        // is always defined.
        const std::optional<int> n = FEntries.RemoveMissing([](int r, int rows) {
            SetProgress(std::round(double(r) / rows * 100), QString());
            return !ProgressCancelled();
        });
        HideProgress();
        if (n) {
            removed = *n;
            if (FLib.FilterActive()) ApplyFilter();
            FLib.LibraryModified = true;
            AfterEntriesChanged();
        }
    }
    FDialogs->Message(QString::number(removed) + str1, QStringLiteral("Base"), TBaseAsk::Info);
}

void TMainFrm::RemoveDuplicatesClick() {
    if (FLib.RowCount() == 0) return;
    ShowProgress(QStringLiteral("Removing duplicates..."), this);
    ShowBar(true);
    const std::optional<int> n = FEntries.RemoveDuplicates([](int r, int rows) {
        SetProgress(std::round(double(r) / rows * 100), QString());
        return !ProgressCancelled();
    });
    HideProgress();
    // Without a count the command ends silently, before the library is marked as modified.
    if (!n) return;
    if (FLib.FilterActive()) ApplyFilter();
    FLib.LibraryModified = true;
    AfterEntriesChanged();
    QString str1 = BaseString(TBaseString::Str1);
    if (str1.startsWith(u'.')) str1 = str1.mid(1);
    FDialogs->Message(QString::number(*n) + str1, QStringLiteral("Base"), TBaseAsk::Info);
}

} // namespace kx
