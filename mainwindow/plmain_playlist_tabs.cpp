// The tab commands of the playlist area: rename, delete, set the playing
// list, move left and right. The rules live in ov_playlisttabs.h.
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_playlisttabs.h"
#include "mainwindow/plmain.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "shell/plmain.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tabstrip.h"

#include <QtGui/QFontMetrics>

#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

namespace kx {

namespace {

TTabKinds Kinds() {
    TTabKinds k;
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    for (int i = 0; i < tabs.Count(); ++i)
        k.push_back(tabs[i].TabType());
    return k;
}

} // namespace

void TForm1::SelectLVMTab() {
    int page = -1;
    for (int i = 0; i < PageCount() && page < 0; ++i)
        if (LVM() && PageList(i) == LVM()) page = i;
    if (page >= 0) MarkPlayingPage(page);
}

void TForm1::Rename1Click(int index) {
    if (!HasPerm(ucAddDelTabs, true)) return;
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    if (index >= 0 && index < pcPlaylist->count() && index < tabs.Count()) {
        QString caption = tabs[index].Caption();
        if (FPanelSvc->RenameQuery(QStringLiteral("Rename tab"), QStringLiteral("Enter name"), caption)) {
            tabs[index].Caption = caption;
            pcPlaylist->setTabText(index, caption);
            SelectLVMTab();
        }
    }
    if (FShell) FShell->RequestProfileSave();
}

void TForm1::Delete2Click(int index) {
    if (!HasPerm(ucAddDelTabs, true)) return;
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    const TTabKinds kinds = Kinds();
    if (index >= 0 && index < pcPlaylist->count() && index < tabs.Count() && FShell) {
        if (!CanDeletePlaylistTab(kinds, index)) {
            FShell->Dialogs().MessageDlg(QStringLiteral("Can not delete last playlist page"), QStringLiteral("Error"),
                                         TDlgKind::Error, dbOK, dbOK);
        } else if (FShell->Dialogs().MessageDlg(LangStr(31), QStringLiteral("Delete tab"), TDlgKind::Question,
                                                dbYes | dbNo, dbNo) == dbYes) {
            const int replacement = DeleteReplacementTab(kinds, index);
            TKxListModel* list = PageList(index);
            const bool playing = list && list == LVM();
            if (list) TPlaybackQueue::Delete(list, nullptr);
            QWidget* page = pcPlaylist->widget(index);
            FLists.erase(FLists.begin() + index);
            pcPlaylist->removeTab(index);
            delete page;
            tabs.Delete(index);
            const int shown = ShownAfterDelete(replacement, index);
            pcPlaylist->setCurrentIndex(shown);
            TPlaylist* pl = FShell->MainPlaylist();
            pl->SetLV(PageList(shown));
            if (playing) pl->SetLVM(PageList(shown));
            if (FShell->Engine()) FShell->Engine()->UpdateNextTrackDisplay();
            TPlaybackQueue::Update();
        }
    }
    SelectLVMTab();
    if (FShell) FShell->RequestProfileSave();
}

void TForm1::SetActiveplaylist1Click(int index) {
    if (!HasPerm(ucAddDelTabs, true)) return;
    SetActivePlaylistTabIndex(index);
    if (FShell) FShell->RequestProfileSave();
}

void TForm1::SetActivePlaylistTabIndex(int index) {
    const TTabKinds kinds = Kinds();
    int marked = -1;
    for (int i = 0; i < PageCount(); ++i)
        if (LVM() && PageList(i) == LVM()) marked = i;
    if (index < 0 || index == marked) return;
    if (index >= pcPlaylist->count() || index >= int(kinds.size()) || kinds[size_t(index)] != 0) return;
    if (auto* v = dynamic_cast<TKxListView*>(PageList(index))) {
        SwitchPlayingList(v);
        if (FShell) FShell->MainPlaylist()->SetLastPlayedTrackIdx(-2);
        Profile().LastPlaylistTabIndex = index;
    }
    SelectLVMTab();
}

void TForm1::MovePlaylistTab(int index, int delta) {
    if (!HasPerm(ucAddDelTabs, true)) return;
    TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    const int other = index + delta;
    if (index >= 0 && other >= 0 && index < pcPlaylist->count() && other < pcPlaylist->count() &&
        other < tabs.Count() && index < tabs.Count()) {
        // Swap the collection items through copies of their stored values.
        TPlaylistTab a, b;
        a.Assign(tabs[index]);
        b.Assign(tabs[other]);
        tabs[index].Assign(b);
        tabs[other].Assign(a);
        pcPlaylist->tabBar()->moveTab(index, other);
        std::swap(FLists[size_t(index)], FLists[size_t(other)]);
        pcPlaylist->setCurrentIndex(other);
    }
    SelectLVMTab();
    if (FShell) FShell->RequestProfileSave();
}

void TForm1::BindPlaylistStrip(TKxTabStrip& strip) {
    strip.OnTabChange = [this, s = &strip] { pcPlaylist->setCurrentIndex(s->ActiveTab()); };
    // Rows dragged over a tab show that tab, so they can be dropped into its list.
    strip.OnDragOver = [this, s = &strip](QObject* source, QPoint pos, bool& accept) {
        accept = qobject_cast<TKxListView*>(source) != nullptr;
        const int index = s->tabAt(pos);
        if (accept && index >= 0 && index != s->ActiveTab()) {
            s->SkipTabChangeEvent = true;
            s->SetActiveTab(index);
            pcPlaylist->setCurrentIndex(index);
        }
    };
    // Tabs that are not played are drawn in italics.
    strip.OnGetTabFont = [](int index, QFont& font) {
        const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
        if (index >= 0 && index < tabs.Count() && tabs[index].NonPlayable()) font.setItalic(true);
    };
    // A hint only for a caption the tab cuts.
    strip.OnHint = [s = &strip](int index, QString& hint) {
        QFont f = s->font();
        f.setBold(index == s->ActiveTab2());
        if (!TabNeedsHint(QFontMetrics(f).horizontalAdvance(hint), s->TabWidth())) hint.clear();
    };
}

} // namespace kx
