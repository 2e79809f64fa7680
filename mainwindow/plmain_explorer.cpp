// Files of a folder tree (the left panel's explorer or a FILE tab) into the
// shown playlist.
#include "foundation/ov_entryrows.h"
#include "foundation/ov_users.h"
#include "mainwindow/fr_fileexplorer.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain_menus.h"
#include "playout/frm_prelisten.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>

#include <QtWidgets/QTreeWidgetItem>

#include <algorithm>

namespace kx {

void TForm1::AddTracksFromFileExplorerToPlaylist(TKxShellTreeView* tree) {
    if (!tree || !HasPerm(ucEditPlaylist, true)) return;
    TKxListModel* lv = FShell ? FShell->LV() : PageList(ActivePageIndex());
    if (!lv) return;
    // After the selected row, or at the end; never beyond the end.
    int pos = lv->FirstSelected() >= 0 ? lv->FirstSelected() + 1 : -1;
    if (pos > lv->Count()) pos = lv->Count();
    QStringList paths;
    for (QTreeWidgetItem* node : tree->selectedItems())
        if (auto* n = dynamic_cast<TShellTreeNode*>(node); n && !n->Item()->Path.isEmpty()) paths << n->Item()->Path;
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return CompareNatural(a, b) < 0; });
    lv->AddUndo();
    for (const QString& p : paths) {
        const int at = pos < 0 ? lv->Count() : pos;
        int added = 1;
        // Folders and playlist files bring their entries; any other file is one row.
        if (QFileInfo(p).isDir() || IsM3UFile(p)) {
            added = AddFilesToListViewAt(lv, QFileInfo(p).isDir() && !p.endsWith(u'/') ? p + u'/' : p, at,
                                         kImageNormal);
        } else {
            TPlaylistEntry e;
            e.filename = p;
            TVirtualItem row;
            FillListItemFromEntry(e, row, fiNoMeasure);
            row.ImageIndex = kImageNormal;
            row.EventId = -1;
            lv->_insert(at, row);
        }
        if (pos >= 0) pos += added;
    }
    lv->UpdateCount();
    if (FShell && FShell->MainPlaylist()) FShell->MainPlaylist()->UpdateNum();
    RepaintList(lv);
}

// FILE tabs of the zones: an explorer frame on the tab's folder, whose
// files go into the shown playlist through this window. The registration
// ends with the window.
void TForm1::RegisterFileExplorerKind() {
    FFileKind = std::make_unique<TZoneFrameRegistration>(tkFILE, [this](const TZoneBuildArgs& a) -> QWidget* {
        auto* f = new TFileExplorerFr(a.Page);
        if (a.Tab) f->Dir = a.Tab->FileName();
        f->AddTracks = [this](TKxShellTreeView* tree) { AddTracksFromFileExplorerToPlaylist(tree); };
        f->InsertFile = [this](const QString& file) {
            if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr; pl && !file.isEmpty())
                pl->InsertAfterSelected(file, false);
        };
        f->Prelisten = [](const QString& file) { ShowPrelisten(file, false, psrcNone); };
        f->Init();
        if (!a.NoTreeRefresh) f->UpdateTree();
        return f;
    });
}

} // namespace kx
