// The left panel's explorer page (a folder tree, its menu and the search box
// under it) and the files of a folder tree (that one or a FILE tab's) into
// the shown playlist.
#include "foundation/ov_entryrows.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_users.h"
#include "mainwindow/fr_fileexplorer.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain_menus.h"
#include "playout/frm_prelisten.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

void TForm1::AddTracksFromFileExplorerToPlaylist(TKxShellTreeView* tree) {
    if (!tree || !FShell || !HasPerm(ucEditPlaylist, true)) return;
    TKxListView* lv = LV();
    if (!lv) return;
    // After the selected row, or at the end; never beyond the end.
    int pos = lv->FirstSelected() >= 0 ? lv->FirstSelected() + 1 : -1;
    if (pos > lv->Count()) pos = lv->Count();
    FShell->MainPlaylist()->AddMode = pos;
    AddShellTreeSelection(tree);
}

void TForm1::AddShellTreeSelection(TKxShellTreeView* tree) {
    TKxListView* lv = LV();
    if (!tree || !lv || !FShell) return;
    TPlaylist* pl = FShell->MainPlaylist();
    QStringList paths = tree->SelectedPaths();
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return CompareNatural(a, b) < 0; });
    lv->Lock();
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir())
            AddDir(p.endsWith(u'/') ? p : p + u'/');
        else
            pl->AddFile(p, kImageNormal, nullptr, true);
    }
    pl->PlaylistChanged();
    lv->Unlock();
    RepaintList(lv);
}

// ---------------------------------------------------------------- the left panel's explorer page

void TForm1::BuildExplorerPage() {
    QWidget* page = PageControl1 ? PageControl1->widget(0) : nullptr;
    if (!page) return;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 2);
    v->setSpacing(2);
    KxShellTreeView1 = new TKxShellTreeView(page);
    KxShellTreeView1->setObjectName(QStringLiteral("KxShellTreeView1"));
    KxShellTreeView1->setAccessibleName(QStringLiteral("File Explorer"));
    // The page takes the width the left panel has: the tree's own wish for
    // width must not push the panel wider and squeeze the work zones.
    KxShellTreeView1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    v->addWidget(KxShellTreeView1, 1);
    Edit3 = new QLineEdit(page);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setAccessibleName(QStringLiteral("Search the folders"));
    Edit3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The View menu's "Show search bar" shows and hides the box.
    Edit3->setVisible(Showsearchbar1->isChecked());
    connect(Showsearchbar1, &QAction::toggled, Edit3, &QWidget::setVisible);
    v->addWidget(Edit3);

    pmExplorer = new QMenu(this);
    pmExplorer->setObjectName(QStringLiteral("pmExplorer"));
    const struct {
        const char* name;
        QString caption;
        QKeySequence key;
        void (TForm1::*handler)();
    } items[] = {
        {"Addtoplaylist1", QStringLiteral("Add to playlist (Ins)"), {}, &TForm1::Addtoplaylist1Click},
        {"Refresh1", QStringLiteral("Refresh"), {}, &TForm1::Refresh1Click},
        {nullptr, {}, {}, nullptr},
        {"Prelisten1", QStringLiteral("Prelisten"), QKeySequence(QStringLiteral("Alt+R")),
         &TForm1::Prelisten1Click}};
    for (const auto& it : items) {
        if (!it.name) {
            pmExplorer->addSeparator();
            continue;
        }
        QAction* a = pmExplorer->addAction(it.caption);
        a->setObjectName(QString::fromLatin1(it.name));
        // Alt+R belongs to the playlist's pre-listen elsewhere: here only
        // while the tree has the keyboard.
        a->setShortcut(it.key);
        a->setShortcutContext(Qt::WidgetShortcut);
        KxShellTreeView1->addAction(a);
        connect(a, &QAction::triggered, this, [this, h = it.handler] { (this->*h)(); });
    }
    SetUpExplorerTree(KxShellTreeView1, pmExplorer);
    connect(KxShellTreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { KxShellTreeView1DblClick(); });
    auto* events = new TExplorerTreeEvents(KxShellTreeView1, Edit3);
    events->Insert = [this] {
        if (auto* add = pmExplorer->findChild<QAction*>(QStringLiteral("Addtoplaylist1"))) add->trigger();
    };
    events->Pressed = [this](const QString& path) { LastShellFN = path; };
    events->SearchKeyUp = [this](int key) { Edit3KeyUp(key); };
    events->SearchActivated = [this] { Edit3MouseActivate(); };
}

void TForm1::Edit3KeyUp(int key) {
    FindInTree(KxShellTreeView1, Edit3->text(), key == Qt::Key_Return || key == Qt::Key_Enter);
}

void TForm1::Edit3MouseActivate() {
    Edit3->clear();
}

void TForm1::Addtoplaylist1Click() {
    AddTracksFromFileExplorerToPlaylist(KxShellTreeView1);
}

void TForm1::Refresh1Click() {
    if (KxShellTreeView1) KxShellTreeView1->InitTree(KxShellTreeView1->SelectedPath());
}

void TForm1::Prelisten1Click() {
    if (!LastShellFN.isEmpty()) ShowPrelisten(LastShellFN, false, psrcNone);
}

void TForm1::KxShellTreeView1DblClick() {
    if (!HasPerm(ucEditPlaylist, true)) return;
    FileTreeDblClick(KxShellTreeView1, [this](const QString& file) {
        if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr) pl->InsertAfterSelected(file, false);
    });
}

void TForm1::InitExplorerTree() {
    if (!KxShellTreeView1) return;
    const QString path = Profile().ExplorerPath();
    KxShellTreeView1->InitTree(QFileInfo(path).isDir() ? path : QString());
}

void TForm1::StoreExplorerPath(TProfileStd& p) const {
    if (!KxShellTreeView1) return;
    // Nothing selected (the tree still opening its way at an early save):
    // the folder stored before stays.
    const QString path = KxShellTreeView1->SelectedPath();
    if (path.isEmpty()) return;
    p.ExplorerPath = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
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
        f->MainTreeItemHeight = [this] { return KxShellTreeView1 ? KxShellTreeView1->ItemHeight() : 0; };
        f->Init();
        if (!a.NoTreeRefresh) f->UpdateTree();
        return f;
    });
}

} // namespace kx
