// The search panel of the left strip (TabSheet2) and of SEARCH tabs: found
// tracks go into the shown playlist, the pre-listen window or the track
// editor through this window.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_users.h"
#include "library/fr_search.h"
#include "library/thrd_cuebench.h"
#include "mainwindow/ov_outside.h"
#include "mainwindow/ov_searchtab.h"
#include "mainwindow/plmain_menus.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QAction>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

void TForm1::BuildSearchPage() {
    QWidget* page = PageControl1 ? PageControl1->widget(1) : nullptr;
    if (page) {
        auto* v = new QVBoxLayout(page);
        v->setContentsMargins(0, 0, 0, 0);
        SearchFr = new TSearchFr(page);
        SearchFr->SetHost(this);
        SearchFr->Init(false);
        v->addWidget(SearchFr);
    }
    // SEARCH tabs of the zones: a panel of their own on each page. The
    // registration ends with the window.
    FSearchKind = std::make_unique<TZoneFrameRegistration>(
        tkSEARCH, [this](const TZoneBuildArgs& a) -> QWidget* { return new TSearchTabFr(a.Page, this); });
}

bool TForm1::CanEditPlaylist() {
    return HasPerm(ucEditPlaylist, true);
}

void TForm1::InsertFilesAfterSelected(const QStringList& files) {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    if (!pl) return;
    // Each file goes after the one before: the inserted row becomes the selected one.
    for (const QString& f : files)
        pl->InsertAfterSelected(f, true);
    pl->PlaylistChanged();
}

void TForm1::AddFilesToEnd(const QStringList& files) {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    TKxListView* lv = LV();
    if (!pl || !lv) return;
    for (const QString& f : files)
        pl->AddFile(f, kImageNormal, lv, true);
    pl->PlaylistChanged();
}

void TForm1::AppendRows(const std::vector<TVirtualItem>& rows) {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    TKxListView* lv = LV();
    if (!pl || !lv) return;
    lv->Lock();
    for (const TVirtualItem& r : rows)
        lv->_insert(lv->Count(), r);
    lv->UpdateCount();
    lv->Unlock();
    pl->PlaylistChanged();
}

void TForm1::Prelisten(const QString& file) {
    if (FMenus->ShowPrelisten) FMenus->ShowPrelisten(file, false, -1);
}

// From a search frame's results: that list is the window's source.
void TForm1::PrelistenFrom(const QString& file, int source) {
    if (FMenus->ShowPrelisten) FMenus->ShowPrelisten(file, true, source);
}

void TForm1::OpenTrackEditor(const QString& file) {
    if (!HasPerm(ucEditPlaylist, true)) return;
    const QString folder = ProgramFolder();
    if (OutsideProgramFile(folder, QStringLiteral("Cuebench")).isEmpty()) {
        if (FShell)
            FShell->Dialogs().MessageDlg(
                OutsideProgramMissingText(QStringLiteral("Cue Bench"), folder + QStringLiteral("Cuebench")),
                QStringLiteral("Orvalis"), TDlgKind::Information, dbOK, dbOK);
        return;
    }
    // A file of no list row: the rows holding it are re-read when the
    // editor reports a change.
    TCuebenchLauncherThrd::StartSimple(file);
}

QString TForm1::ColumnsCaption() const {
    const auto* a = findChild<QAction*>(QStringLiteral("Playlistcolumns1"));
    return a ? QString(a->text()) : QStringLiteral("Columns...");
}

} // namespace kx
