/*
 * Switches pages in two containers, one built on QTabWidget and one keeping its own page list. In
 * both, SetPageIndex is the place that fires OnChange, and the other ways to select a page go
 * through it. TKxPageControl2 tracks its active page twice, by index and by QPointer, so code that
 * reorders or removes pages must consider both.
 */
#include "toolkit/KxPageControl.h"

#include <QtWidgets/QTabBar>

#include <stdexcept>
#include <utility>
#include <string>

namespace kx {

TKxPageControl::TKxPageControl(QWidget* parent) : QTabWidget(parent) {}

void TKxPageControl::SetPageIndex(int i) {
    setCurrentIndex(i);
    if (OnChange) OnChange();
}

void TKxPageControl::Loaded() {
    tabBar()->hide();
    SetPageIndex(0);
}

TMyTabSheet2::TMyTabSheet2(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    // An explicitly hidden child stays hidden when its parent is shown; SetPageIndex reveals it.
    hide();
}

TKxPageControl2::TKxPageControl2(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

TKxPageControl2::~TKxPageControl2() {
    // A deleted page leaves the control's child list, so the base destructor does not delete it
    // again.
    for (TMyTabSheet2* page : FPages)
        delete page;
}

TMyTabSheet2* TKxPageControl2::AddTab() {
    auto* page = new TMyTabSheet2(this); // owned by the control
    page->setGeometry(contentsRect());
    FPages.push_back(page);
    return page;
}

void TKxPageControl2::DeleteTab(int i) {
    if (i < 0 || i >= PageCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
    TMyTabSheet2* page = FPages[size_t(i)];
    // Removed from the list before it is deleted, so FPages never holds a dead pointer. Later
    // pages move down one index.
    FPages.erase(FPages.begin() + i);
    delete page;
}

void TKxPageControl2::ExchangePages(int i, int j) {
    if (i < 0 || j < 0 || i >= PageCount() || j >= PageCount() || i == j) return;
    std::swap(FPages[size_t(i)], FPages[size_t(j)]);
    // With pages A, B, C and A active, exchanging 0 and 2 gives C, B, A and index 2, still A.
    if (FActivePageIndex == i) FActivePageIndex = j;
    else if (FActivePageIndex == j) FActivePageIndex = i;
}

TMyTabSheet2* TKxPageControl2::GetPage(int index) const {
    if (index < 0 || index >= PageCount()) return nullptr;
    return FPages[size_t(index)];
}

void TKxPageControl2::SetPageIndex(int idx) {
    if (idx < 0 || idx >= PageCount()) {
        FActivePage = nullptr;
        FActivePageIndex = -1;
    } else {
        for (int i = 0; i < PageCount(); ++i)
            FPages[size_t(i)]->setVisible(i == idx);
        FActivePageIndex = idx;
        FActivePage = FPages[size_t(idx)];
    }
    if (OnChange) OnChange();
}

void TKxPageControl2::SetActivePage(TMyTabSheet2* page) {
    // Null changes nothing either: it equals an empty FActivePage or matches no entry.
    if (page == FActivePage.data()) return;
    for (int i = 0; i < PageCount(); ++i)
        if (FPages[size_t(i)] == page) {
            SetPageIndex(i);
            return;
        }
}

void TKxPageControl2::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // Hidden pages are resized too, so each has the right size when it is shown.
    for (TMyTabSheet2* page : FPages)
        page->setGeometry(contentsRect());
}

} // namespace kx
