// The editing commands of the playlist shown: clipboard, undo, delete,
// crop, random order, moves to another tab or under the playing row,
// duplicates and missing files, renaming, deleting from disk and copying
// files, adding folders, drag and drop of rows, folder-tree nodes, cart
// buttons and files from the desktop.
// The rules live in ov_playlistedit.h and ov_playlistfolder.h.
#include "foundation/ov_commands.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "library/db_sqlite.h"
#include "mainwindow/ov_playlistedit.h"
#include "playout/ov_playlistfolder.h"
#include "mainwindow/plmain.h"
#include "playout/KxCartPanel.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/frm_progress.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx {

namespace {

// With no focused widget qobject_cast gets null and returns null, so the answer is false. Delete
// and clear-all use this to leave the rows alone while the user types in a text field.
bool EditFocused() {
    return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
}

// Tells N53Click and N64Click whether track parameters sit in a database. Only then must a renamed
// or copied file have its record renamed or copied too; with other storage types the database is
// not touched.
bool StoresTrackParameters() {
    const TAddInfoStorageType s = SystemIni().AdditionalInfoStorage();
    return s == TAddInfoStorageType::aiSQLite || s == TAddInfoStorageType::aiMySQL;
}

} // namespace

// Gives the row before which new entries go. A drop index of 3 gives 3; with no drop index (-1) a
// list of 10 rows gives 10, the end. A null list gives 0, so a caller that wants the end must set
// it itself, as lv_masterDropFiles does.
int TForm1::PlaylistInsertRow(TKxListView* list) const {
    const int row = list ? list->DropIndex() : -1;
    return row >= 0 ? row : (list ? list->Count() : 0);
}

// ---------------------------------------------------------------- clipboard and undo

void TForm1::aEditCutExecute() {
    // A focused text field takes the command first, before the permission check, so users without
    // playlist rights can still cut text in a field.
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        e->cut();
        return;
    }
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    lv->_edit_cut();
    lv->ClearSelectionFast();
    TPlaylist* pl = FShell->MainPlaylist();
    // The cut shifts the rows below it, so the times are worked out again before the panel and the
    // change notice follow.
    pl->UpdateOutTime();
    pl->UpdateStartTimeForTemp();
    FPanelSvc->UpdateFileInfo(false, -1);
    pl->PlaylistChanged();
    lv->viewport()->update();
}

void TForm1::aEditCopyExecute() {
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        e->copy();
        return;
    }
    // Copying changes no row, so unlike cut and paste it asks for no permission and sends no
    // change notice.
    if (TKxListView* lv = LV()) lv->_edit_copy();
}

void TForm1::aEditPasteExecute() {
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        e->paste();
        return;
    }
    TKxListView* lv = LV();
    // Checked after the text field case: pasting into a field needs no playlist right, pasting
    // rows does.
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    lv->_edit_paste();
    TPlaylist* pl = FShell->MainPlaylist();
    pl->UpdateOutTime();
    pl->PlaylistChanged();
    pl->UpdateStartTimeForTemp();
}

void TForm1::aEditUndoExecute() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    // The second argument tells the helper whether this is the list LVM returns, because only
    // there does a playing row have to survive the undo.
    UndoKeepingPlayingRow(*lv, lv == LVM());
    FShell->MainPlaylist()->PlaylistChanged();
}

void TForm1::aEditDelExecute() {
    TKxListView* lv = LV();
    if (!lv || EditFocused() || !HasPerm(ucEditPlaylist, true)) return;
    // Taken before the delete, while the row numbers still hold. If rows 2 and 5 of 8 go, i is 2
    // and the former row 3 is selected afterwards.
    const int i = lv->FirstSelected();
    if (i < 0) return;
    lv->_edit_delete();
    TPlaylist* pl = FShell->MainPlaylist();
    pl->UpdateOutTime();
    lv->ClearSelectionFast();
    // When the last row was deleted, i equals the new count and nothing is selected. Row 7 of 8
    // leaves 7 rows, and 7 < 7 is false.
    if (i < lv->Count()) lv->SelectOnly(i);
    FPanelSvc->UpdateFileInfo(false, -1);
    pl->PlaylistChanged();
}

void TForm1::aEditDelAllExecute() {
    if (!HasPerm(ucEditPlaylist, true)) return;
    if (TKxListView* lv = LV(); lv && !EditFocused()) ClearPlaylist(lv);
}

// Checks no permission itself, so the caller must, as aEditDelAllExecute does.
void TForm1::ClearPlaylist(TKxListView* list) {
    if (!list || !FShell) return;
    // The undo step has to be stored while the rows are still there; after the clear there would
    // be nothing left to restore.
    list->AddUndo();
    FShell->MainPlaylist()->ClearPlaylistWindow(list);
    FPanelSvc->UpdateFileInfo(false, -1);
}

void TForm1::aEditCropExecute() {
    TKxListView* lv = LV();
    // Crop keeps the selection: with nothing selected it would empty the list.
    if (!lv || lv->FirstSelected() < 0 || !HasPerm(ucEditPlaylist, true)) return;
    lv->_edit_crop();
    TPlaylist* pl = FShell->MainPlaylist();
    pl->PlaylistChanged();
    pl->UpdateOutTime();
    FPanelSvc->UpdateFileInfo(false, -1);
}

void TForm1::N37Click() {
    // In a text field the command selects the text and leaves the row selection as it is.
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        e->selectAll();
        return;
    }
    if (TKxListView* lv = LV()) {
        for (int i = 0; i < lv->Count(); ++i)
            lv->SetSelected(i, true);
        // Called once after the loop, so the selection summary is built for the full selection and
        // not row by row.
        UpdateSelectionInfo();
    }
}

// ---------------------------------------------------------------- order and moves

void TForm1::Randomize1Click() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    RandomizeRows(*lv);
    TPlaylist* pl = FShell->MainPlaylist();
    // Times are rebuilt only when the shuffled list is the one from LVM; another list just gets
    // its new order and the change notice.
    if (lv == LVM()) {
        // The first column still holds times from the old order, so it is emptied in each row
        // except the marked one, whose time stays valid as the starting point.
        for (int i = 0; i < lv->Count(); ++i)
            if (i != lv->FMarked) lv->_items.Get(i)->SubItems[0].clear();
        // Starts below the marked row: with FMarked 4 the first row worked out is 5. With no
        // marked row FMarked is -1, so the start is row 0.
        pl->CalculateOutTime(lv, lv->FMarked + 1, 0, false, 0);
        pl->UpdateStartTimeForTemp();
    }
    pl->PlaylistChanged();
}

void TForm1::MoveToMenuItemClick(int tabIndex) {
    TKxListView* lv = LV();
    // Moving to the tab already shown or with nothing selected is a no-op, so no change notice is
    // sent either.
    if (!lv || tabIndex == pcPlaylist->ActivePageIndex() || lv->GetSelCount() == 0) return;
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    // The range is tested before the index is used. Tabs with a type other than 0 are refused as
    // targets.
    if (tabIndex < 0 || tabIndex >= tabs.Count() || tabs[tabIndex].TabType() != 0) return;
    // A page that holds some other kind of widget gives null here, and the move ends before any
    // row is touched.
    auto* target = dynamic_cast<TKxListView*>(PageList(tabIndex));
    if (!target) return;
    TPlaylist* pl = FShell->MainPlaylist();
    if (MoveSelectedRowsTo(*lv, *target) > 0) {
        // The move may have taken rows from, or added rows to, the list with the marked row,
        // whichever of the two it is. Its times are therefore redone from the row after the mark.
        if (TKxListView* m = LVM(); m && m->FMarked >= 0) pl->CalculateOutTime(m, m->FMarked + 1, 0, false, 0);
        pl->UpdateStartTimeForTemp();
        lv->viewport()->update();
    }
    // Runs the timer's handler at once, so the time labels do not wait for the next tick; a
    // disabled timer is respected.
    if (TimeLabelsUpdate().Enabled()) TimeLabelsUpdateTimer();
    pl->PlaylistChanged();
    FPanelSvc->UpdateFileInfo(false, -1);
}

void TForm1::Moveunderplayingtrack1Click() {
    TKxListView* lv = LV();
    TKxListView* m = LVM();
    if (!lv || !m) return;
    // The two lists may be the same one. Only a move that took place refreshes the next-track
    // display and repaints both lists.
    if (MoveUnderPlayingRow(*lv, *m)) {
        if (FShell->Engine()) FShell->Engine()->UpdateNextTrackDisplay();
        lv->viewport()->update();
        m->viewport()->update();
    }
}

// ---------------------------------------------------------------- marks

void TForm1::ShowDuplicates1Click(bool checked) {
    TKxListView* lv = LV();
    if (lv) {
        if (checked) {
            // A false result means the list is too large to compare, and the user is told so.
            if (!MarkDuplicates(*lv))
                FShell->Dialogs().MessageDlg(kDuplicatesTooLarge, QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
        } else {
            ClearRowFlag(*lv, TKxItemFlag::ifDuplicate);
        }
        lv->viewport()->update();
    }
    // Stored outside the list test, so the choice is kept even when no list is shown.
    Profile().ShowDuplicates = checked;
}

void TForm1::ShowNonexistentClick(bool checked) {
    if (TKxListView* lv = LV()) {
        // The lock spans the whole marking pass, and both branches must reach the Unlock below.
        lv->Lock();
        if (checked)
            MarkNonexistent(*lv);
        else
            ClearRowFlag(*lv, TKxItemFlag::ifNonExistent);
        lv->Unlock();
    }
    Profile().ShowNonexistent = checked;
}

// ---------------------------------------------------------------- files of rows

void TForm1::N53Click() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    const int i = lv->FirstSelected();
    if (i < 0) return;
    PVItem R = lv->_items.Get(i);
    // A copy, because the row's own text may change or the row may vanish while a dialog is open;
    // the old name is still needed for the rename and the database.
    const QString FN = std::as_const(*R).SubItems[5];
    // The dialogs below let other events run, so the list can change meanwhile. The row is written
    // only if the same pointer still stands at the same index; the pointer itself is not
    // dereferenced for the test.
    const auto stillSame = [&] { return i < lv->Count() && lv->_items.Get(i) == R; };
    TPlaylist* pl = FShell->MainPlaylist();
    QString newText, newTitle;
    const int edited = EditSpecialItem(FN, R->BroadcastTitle, newText, newTitle, false, false);
    // Result 2 carries new text and a new title. Result 1 also means the item was dealt with, but
    // it leaves the row as it was.
    if (edited == 2 && stillSame()) {
        R->SubItems[5] = newText;
        R->SubItems[1] = newText;
        R->BroadcastTitle = newTitle;
    }
    // Special items and line-in entries stop here, since they name no file on disk that could be
    // renamed.
    if (edited == 1 || edited == 2 || IsLineInEntry(FN)) {
        pl->PlaylistChanged();
        return;
    }
    QString answer = FN;
    // An unchanged answer counts as a cancel, which avoids renaming a file to itself.
    if (FPanelSvc->RenameQuery(QStringLiteral("Rename"), QStringLiteral("New name"), answer) && answer != FN) {
        if (QFileInfo::exists(FN)) {
            // A rename never replaces another file.
            const bool ok = !QFileInfo::exists(answer) && QFile::rename(FN, answer);
            if (!ok) {
                FShell->Dialogs().MessageDlg(QStringLiteral("Unable to rename file."), QStringLiteral("Error"),
                                             TDlgKind::Error, dbOK, dbOK);
                return;
            }
            // The file has its new name by now. The row follows only if it is still the same one,
            // while the database record below is moved in either case.
            if (stillSame()) R->SubItems[5] = answer;
            FPanelSvc->UpdateFileInfo(true, -1);
            if (StoresTrackParameters())
                if (TdmSQLite* db = TrackDatabase()) db->RenameTrack(FN, answer);
        } else if (stillSame()) {
            R->SubItems[5] = answer;
            R->SubItems[1] = answer;
            R->BroadcastTitle.clear();
        }
    }
    pl->PlaylistChanged();
}

void TForm1::N63Click() {
    TKxListView* lv = LV();
    if (!lv || !HasPerm(ucEditPlaylist, true)) return;
    // Files on disk are affected, so the default button is No and any answer other than Yes leaves
    // both files and rows alone.
    if (FShell->Dialogs().MessageDlg(LangStr(10), QStringLiteral("Warning"), TDlgKind::Warning, dbYes | dbNo, dbNo) !=
        dbYes)
        return;
    const int first = lv->FirstSelected();
    if (first < 0) return;
    lv->Lock();
    // The files go before the rows, because the names are read from the selected rows and
    // _edit_delete removes those.
    for (int i = first; i >= 0; i = lv->NextSelected(i))
        RecycleFile(std::as_const(*lv->_items.Get(i)).SubItems[5]);
    lv->_edit_delete();
    lv->Unlock();
    FShell->MainPlaylist()->PlaylistChanged();
    // The row that moved up into the first deleted place becomes selected; if the end of the list
    // was deleted there is none.
    if (first < lv->Count()) lv->SelectOnly(first);
    FPanelSvc->UpdateFileInfo(false, -1);
}

void TForm1::N64Click() {
    TKxListView* lv = LV();
    if (!lv) return;
    QString folder = FLastCopyFolder;
    if (!FPanelSvc->ChooseFolder(folder)) return;
    // CopyTargetName gets the folder with a closing slash; one is added only when missing, so "/a"
    // and "/a/" both give "/a/".
    if (!folder.endsWith(u'/')) folder += u'/';
    FLastCopyFolder = folder;
    // When the whole list is selected the copies are numbered, a flag CopyTargetName receives
    // along with the position i.
    const bool numbered = lv->GetSelCount() == lv->Count();
    // The names are collected before the first copy, so a change of selection or rows during the
    // long loop cannot alter what is copied.
    QStringList files;
    for (int i = lv->FirstSelected(); i >= 0; i = lv->NextSelected(i))
        files << std::as_const(*lv->_items.Get(i)).SubItems[5];
    ShowProgressWindow(QStringLiteral("Copying files..."));
    // Counts from 1 because i is both the number for the target name and the progress step: four
    // files show 25, 50, 75 and 100 percent.
    for (int i = 1; i <= files.size(); ++i) {
        UpdateProgressWindow(i * 100.0 / files.size(), QString());
        // Cancel is seen between files only; a copy that has started runs to its end, and files
        // already copied stay.
        if (ProgressCancelFlag().load()) break;
        const QString& source = files[i - 1];
        const QString target = CopyTargetName(folder, source, i, numbered);
        // Stays empty on success. An existing target is never overwritten and gives the system's
        // "file exists" text; a failed copy is told apart by whether the source is still there.
        QString error;
        if (QFileInfo::exists(target))
            error = QString::fromLocal8Bit(std::strerror(EEXIST));
        else if (!QFile::copy(source, target))
            error = QFileInfo::exists(source) ? QStringLiteral("The file could not be copied.")
                                              : QString::fromLocal8Bit(std::strerror(ENOENT));
        if (error.isEmpty()) {
            // The copy gets its own record with the source's parameters, so the source's record
            // keeps serving the original file.
            if (StoresTrackParameters())
                if (TdmSQLite* db = TrackDatabase()) db->CopyTrack(source, target);
            continue;
        }
        const QString text = QStringLiteral("Copy error. File: ") + source + QStringLiteral("\r\nError: ") + error;
        // Any answer but Abort goes on with the next file; the failed one is not tried again.
        if (FPanelSvc->CopyError(text) == TCopyErrorAnswer::Abort) break;
    }
    CloseProgressWindow();
}

// ---------------------------------------------------------------- folders

void TForm1::ToolButton16Click() {
    if (!HasPerm(ucEditPlaylist, true)) return;
    QString folder = PlmainGlobals().LastChosenFolder;
    if (!FPanelSvc->ChooseFolder(folder)) return;
    PlmainGlobals().LastChosenFolder = folder;
    if (FShell) FShell->MainPlaylist()->AddMode = -1;
    AddDir(folder);
    // AddDir leaves the end times to its caller, so that a drop of several folders can work them
    // out once at the end.
    if (FShell) FShell->MainPlaylist()->UpdateOutTime();
}

// Walks the folder through AddFolderFiles, which calls back for each file and for progress, and
// returns how many were added. AddMode must be set before the call, because AddFile takes the
// insert position from it.
int TForm1::AddDir(const QString& dir) {
    TKxListView* lv = LV();
    if (!lv || !FShell) return 0;
    TPlaylist* pl = FShell->MainPlaylist();
    // No other command may start while the folder is added.
    Panel24->setEnabled(false);
    ShowProgressWindow(LangStr(44));
    TFolderAddOptions o;
    // A pointer to the shared flag, not its value, so a cancel pressed during the walk is noticed.
    o.Abort = &ProgressCancelFlag();
    // A percentage of -1 goes with a folder name, and the next callback sends a percentage with an
    // empty text, so each reports only its own half.
    o.OnFolder = [](const QString& folder) { UpdateProgressWindow(-1, folder); };
    o.OnProgress = [](double percent) { UpdateProgressWindow(percent, QString()); };
    o.AddFile = [&](const QString& file) { pl->AddFile(file, kImageNormal, lv, true); };
    // lv_masterDropFiles already holds this lock when it calls AddDir, so the Lock and Unlock
    // pairs have to nest.
    lv->Lock();
    const int added = AddFolderFiles(dir, o);
    pl->PlaylistChanged();
    lv->Unlock();
    // Closing the window sets the abort flag; a stop asked for stays seen.
    const bool aborted = ProgressCancelFlag().load();
    CloseProgressWindow();
    ProgressCancelFlag() = aborted;
    Panel24->setEnabled(true);
    lv->setFocus();
    return added;
}

// ---------------------------------------------------------------- drops

void TForm1::lv_masterDropFiles(TKxListView* sender, const QStringList& files) {
    TKxListView* lv = LV();
    if (!lv || !FShell || !HasPerm(ucEditPlaylist, true)) return;
    TPlaylist* pl = FShell->MainPlaylist();
    lv->SaveScrollPos();
    // A drop on the list itself goes to the row under the drop, or to the end. For any other
    // sender the null argument gives 0, which the next line replaces with the row count.
    pl->AddMode = PlaylistInsertRow(sender == lv ? lv : nullptr);
    if (sender != lv) pl->AddMode = lv->Count();
    lv->Lock();
    // Sorting is on while the settings module is not ready, and otherwise follows the player's
    // setting.
    const bool sorted = !SettingsModuleReady() || PlayerIni().DragNDropSort();
    // Closing a progress window sets this flag and N64Click leaves it so; without the reset the
    // loop could stop before its first item.
    ProgressCancelFlag() = false;
    for (const TDropItem& item : ClassifyDroppedPaths(files, sorted)) {
        // AddDir puts a requested stop back into the flag, so cancelling one folder also skips the
        // remaining dropped items.
        if (ProgressCancelFlag().load()) break;
        switch (item.Kind) {
        case TDropItem::Folder:
            AddDir(item.Path + u'/');
            break;
        case TDropItem::File:
            pl->AddFile(item.Path, kImageNormal, lv, true);
            break;
        case TDropItem::Playlist:
            // A playlist stays a single row instead of being unpacked. The clamp keeps the index
            // valid if AddMode is negative or past the end; raising it afterwards puts the next
            // item below.
            lv->_insert(std::clamp(pl->AddMode, 0, lv->Count()), DroppedPlaylistRow(item.Path));
            ++pl->AddMode;
            break;
        }
    }
    pl->UpdateOutTime();
    pl->UpdateStartTimeForTemp();
    pl->PlaylistChanged();
    lv->Unlock();
    lv->RestoreScrollPos();
}

bool TForm1::lv_masterDragOver(TKxListView*, QObject* source) {
    const TPFrm* progress = ProgressWindow();
    // While the progress window is visible a long operation is filling or copying rows, so no drop
    // is accepted.
    if (progress && progress->isVisible()) return false;
    return qobject_cast<TKxListView*>(source) || qobject_cast<TKxShellTreeView*>(source) ||
           qobject_cast<TCartButton*>(source);
}

void TForm1::lv_masterDragDrop(TKxListView* sender, QObject* source, QPoint pos) {
    TKxListView* lv = LV();
    if (!lv || !FShell || !HasPerm(ucEditPlaylist, false)) return;
    TPlaylist* pl = FShell->MainPlaylist();
    // Only a position inside this list can name a row. Dropped on row 4, entries go in at 4 and
    // push it down; below the last row or on another widget they go to the end.
    const int row = sender == lv ? lv->ItemAt(pos) : -1;
    pl->AddMode = row >= 0 ? row : lv->Count();
    if (row >= 0) lv->SetItemFocused(row);
    bool added = false;
    auto* src = qobject_cast<TKxListView*>(source);
    if (src && src->objectName() == QLatin1String("LVFindResult")) {
        lv->Lock();
        for (int i = src->FirstSelected(); i >= 0; i = src->NextSelected(i)) {
            TPlaylistEntry e;
            // Result rows keep the file name in column 2, unlike playlist rows, which keep it in
            // column 5. A fresh row is therefore built from the name instead of copied.
            e.filename = std::as_const(*src->_items.Get(i)).SubItems[2];
            TVirtualItem r;
            FillListItemFromEntry(e, r, fiNoMeasure);
            // Set after the fill, so these values win over whatever the helper put there.
            r.ImageIndex = kImageNormal;
            r.Expires = 0;
            lv->_insert(std::clamp(pl->AddMode, 0, lv->Count()), r);
            ++pl->AddMode;
            added = true;
        }
        lv->Unlock();
    } else if (src && src == lvReport) {
        const int sel = src->FirstSelected();
        // Takes the first selected report row only, and only if its first column is empty.
        if (sel >= 0 && std::as_const(*src->_items.Get(sel)).SubItems[0].isEmpty()) {
            pl->AddFile(std::as_const(*src->_items.Get(sel)).SubItems[2], 0, lv, true);
            added = true;
        }
    } else if (src && src != lv) {
        lv->Lock();
        for (int i = src->FirstSelected(); i >= 0; i = src->NextSelected(i)) {
            lv->_insert(std::clamp(pl->AddMode, 0, lv->Count()), FreshRowCopy(*src->_items.Get(i)));
            ++pl->AddMode;
            added = true;
        }
        lv->Unlock();
    } else if (auto* tree = qobject_cast<TKxShellTreeView*>(source)) {
        AddShellTreeSelection(tree);
        added = true;
    } else if (auto* cart = qobject_cast<TCartButton*>(source)) {
        if (const TCartPanelItem* item = cart->CartItem(); item && !item->FN().isEmpty()) {
            const QString text = item->FN();
            // A button that holds a command gets the ".command" ending before it is added; a plain
            // file name is passed on as it is.
            pl->AddFile(ClassifyCommand(text) != 0 ? text + QStringLiteral(".command") : text, kImageNormal,
                        nullptr, false);
            added = true;
        }
    }
    if (added) {
        if (TKxListView* m = LVM(); m && m->FMarked >= 0) pl->CalculateOutTime(m, m->FMarked + 1, 0, false, 0);
        pl->UpdateStartTimeForTemp();
        lv->viewport()->update();
    }
    if (TimeLabelsUpdate().Enabled()) TimeLabelsUpdateTimer();
    pl->PlaylistChanged();
}

// Runs after rows were dragged within a list: the order below the marked row may differ, so times
// and the next-track display are brought up to date.
void TForm1::lv_masterMyEndDrag(TKxListView* sender) {
    if (!sender || !FShell) return;
    TPlaylist* pl = FShell->MainPlaylist();
    if (sender->FMarked >= 0) pl->CalculateOutTime(sender, sender->FMarked + 1, 0, false, 0);
    pl->UpdateStartTimeForTemp();
    if (FShell->Engine()) FShell->Engine()->UpdateNextTrackDisplay();
    pl->PlaylistChanged();
}

void TForm1::Cleartagcache1Click() {
    if (!SystemIni().CacheFileTags()) {
        FShell->Dialogs().MessageDlg(QStringLiteral("Cache is not enabled"), QStringLiteral("Cache"),
                                     TDlgKind::Information, dbOK, dbOK);
        return;
    }
    // The default answer is No, and the cache is purged only on an explicit Yes.
    if (FShell->Dialogs().MessageDlg(LangStr(31), QStringLiteral("Clear cache"), TDlgKind::Warning, dbYes | dbNo,
                                     dbNo) != dbYes)
        return;
    if (TdmSQLite* db = TrackDatabase()) {
        db->CachePurge(QStringLiteral("*"));
        FShell->Dialogs().MessageDlg(QStringLiteral("Operation complete."), QStringLiteral("Clear cache"),
                                     TDlgKind::Information, dbOK, dbOK);
    }
}

} // namespace kx
