/*
 * Puts a search panel on a tab page and moves its choices to and from storage. The tab frame
 * forwards the zone's calls to the panel it owns, while two free functions copy the same kind of
 * choices between a panel and the profile. Field changes made here go through one helper that
 * keeps the combo box silent, so loading a tab or a profile does not start a search by way of its
 * signals. Libraries are stored by name but chosen by position, so a load has to look the name up
 * first.
 */
#include "mainwindow/ov_searchtab.h"

#include "foundation/ov_profile.h"
#include "library/fr_search.h"
#include "mainwindow/ov_listcolumns.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

// Chooses the search field without starting a search.
void SetFieldQuietly(TSearchFr& frame, int index) {
    // The blocker lives until the end of the function and silences the combo box, so the logic
    // object has to be told by hand below.
    const QSignalBlocker block(frame.cbFindIndex);
    frame.cbFindIndex->setCurrentIndex(index);
    // Reading the index back hands on what the combo box accepted, which can differ from the index
    // asked for when that is out of range.
    frame.Logic().SetFieldIndex(frame.cbFindIndex->currentIndex(), false);
}

} // namespace

// The panel is a child of this frame, so Qt deletes it together with the tab page and FFrame needs
// no delete.
TSearchTabFr::TSearchTabFr(QWidget* parent, ISearchHost* host) : QFrame(parent), FFrame(new TSearchFr(this)) {
    setObjectName(QStringLiteral("SearchTabFr"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(FFrame);
    setFocusProxy(FFrame);
    FFrame->SetHost(host);
    FFrame->Init(false);
}

int TSearchTabFr::SearchFieldIndex() const {
    return FFrame->cbFindIndex->currentIndex();
}

void TSearchTabFr::SetSearchFieldIndex(int index) {
    SetFieldQuietly(*FFrame, index);
}

int TSearchTabFr::SearchSortDir() const {
    return FFrame->SearchSortDir();
}

void TSearchTabFr::SetSearchSortDir(int dir) {
    FFrame->SetSearchSortDir(dir);
}

QStringList TSearchTabFr::Libraries() const {
    return FFrame->Logic().Libraries();
}

QString TSearchTabFr::LibraryText() const {
    return FFrame->cbLibrary->currentText();
}

// The index is a position in the list that Libraries() returns.
void TSearchTabFr::SetLibraryIndex(int index) {
    FFrame->SelectLibrary(index);
}

bool TSearchTabFr::ReadInfo() const {
    return FFrame->Readadditionaltrackinformation1->isChecked();
}

void TSearchTabFr::SetReadInfo(bool on) {
    FFrame->SetReadInfo(on);
}

bool TSearchTabFr::SortResults() const {
    return FFrame->Sortsearchresults1->isChecked();
}

void TSearchTabFr::SetSortResults(bool on) {
    FFrame->SetSortResults(on);
}

bool TSearchTabFr::FolderSource() const {
    return FFrame->FolderSource();
}

void TSearchTabFr::ClickFolderSource() {
    FFrame->Folder1->trigger();
}

QString TSearchTabFr::Folder() const {
    return FFrame->Folder();
}

void TSearchTabFr::SetFolder(const QString& folder) {
    FFrame->SetFolder(folder);
}

void TSearchTabFr::StoreColumns(TMyColumns& cols) const {
    TListColumns view(*FFrame->LVFindResult);
    SaveColumnLayout(cols, view);
}

void TSearchTabFr::ApplyColumns(const TMyColumns& cols) {
    TListColumns view(*FFrame->LVFindResult);
    ApplyColumnLayout(cols, view);
}

void StoreSearchPanel(const TSearchFr& panel, TProfileStd& profile) {
    TListColumns view(*panel.LVFindResult);
    SaveColumnLayout(*profile.Col_FindResult, view);
    profile.LastSearchIndex = panel.cbFindIndex->currentIndex();
    profile.LastSearchDirection = panel.SearchSortDir();
    profile.LastSearchBase = panel.cbLibrary->currentText();
    profile.SearchReadAddInfo = panel.Readadditionaltrackinformation1->isChecked();
    profile.SearchSort = panel.Sortsearchresults1->isChecked();
    // Stored as a number, 1 for the folder source and 0 otherwise; ApplySearchPanel tests for 1.
    profile.SearchSourceType = panel.FolderSource() ? 1 : 0;
    profile.SearchFolder = panel.Folder();
}

void ApplySearchPanel(TSearchFr& panel, const TProfileStd& profile) {
    TListColumns view(*panel.LVFindResult);
    // A layout of another column set would put widths on the wrong columns.
    if (profile.Col_FindResult->Count() == view.ColumnCount()) ApplyColumnLayout(*profile.Col_FindResult, view);
    SetFieldQuietly(panel, profile.LastSearchIndex());
    panel.SetSearchSortDir(profile.LastSearchDirection());
    // A library that is gone leaves the choice as it is.
    if (const int lib = int(panel.Logic().Libraries().indexOf(profile.LastSearchBase())); lib >= 0)
        panel.SelectLibrary(lib);
    if (profile.SearchSourceType() == 1) panel.Folder1->trigger();
    panel.SetFolder(profile.SearchFolder());
    panel.SetReadInfo(profile.SearchReadAddInfo());
    panel.SetSortResults(profile.SearchSort());
}

} // namespace kx
