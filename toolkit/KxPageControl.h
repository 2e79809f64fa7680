#pragma once
// Page containers that switch pages without a tab strip of their own:
// TKxPageControl, a tab widget whose tabs disappear once the form is built
// (the settings and device dialogs), and TKxPageControl2 with its pages
// TMyTabSheet2, created at run time (the playlist, zone and overlay pages of
// the main window). Main thread only.

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QTabWidget>

#include <functional>
#include <vector>

namespace kx {

class TKxPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TKxPageControl(QWidget* parent = nullptr);

    // Fired by SetPageIndex, also when the page was already active.
    std::function<void()> OnChange;

    // Shows page i, then fires OnChange.
    void SetPageIndex(int i);
    int ActivePageIndex() const { return currentIndex(); }
    // Called by the owner once it has built the form: hides every tab (the
    // pages keep their order and contents) and shows page 0.
    void Loaded();
};

// A page of TKxPageControl2; hidden when it is created.
class TMyTabSheet2 : public QFrame {
    Q_OBJECT
public:
    explicit TMyTabSheet2(QWidget* parent);
};

class TKxPageControl2 : public QFrame {
    Q_OBJECT
public:
    explicit TKxPageControl2(QWidget* parent = nullptr);
    ~TKxPageControl2() override;

    // Fired by SetPageIndex, also when the index was already active.
    std::function<void()> OnChange;

    // A new hidden page filling the control, appended to the pages. The
    // active page stays; OnChange does not fire.
    TMyTabSheet2* AddTab();
    // Frees page i. An index outside 0 … PageCount − 1 throws
    // std::out_of_range ("List index out of bounds (i)") and changes nothing.
    // ActivePageIndex stays as it was (callers select a page right after);
    // ActivePage reads null once its page is gone.
    void DeleteTab(int i);
    // Pages i and j change places (their contents go with them); the active
    // page stays the same page. Indexes outside the pages change nothing.
    void ExchangePages(int i, int j);
    // The page at index, or null outside 0 … PageCount − 1.
    TMyTabSheet2* GetPage(int index) const;
    int PageCount() const { return int(FPages.size()); }

    // Shows page idx and hides the others; an index outside the pages makes
    // no page active and leaves every page as visible as it was. OnChange
    // fires in both cases.
    void SetPageIndex(int idx);
    int ActivePageIndex() const { return FActivePageIndex; }
    void SetActivePageIndex(int idx) { SetPageIndex(idx); }
    TMyTabSheet2* ActivePage() const { return FActivePage; }
    // Selects the page when it differs from the active one and is one of
    // ours; anything else changes nothing and fires nothing.
    void SetActivePage(TMyTabSheet2* page);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QPointer<TMyTabSheet2> FActivePage;
    int FActivePageIndex = -1;
    std::vector<TMyTabSheet2*> FPages; // children of the control
};

} // namespace kx
