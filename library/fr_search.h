#pragma once
// TSearchFr: the search panel of the left strip and of SEARCH tabs: a search
// box, the field and source choices, the result list, a status line and the
// commands that put found tracks into the shown playlist, pre-listen them or
// open them in the track editor. The behaviour is TSearchFrLogic's; this
// shows it and turns keys, clicks and menus into its calls. Main thread only.

#include "library/fr_search_logic.h"

#include <QtWidgets/QFrame>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kx {

class ISearchHost;
class TKxListView;

class TSearchFr : public QFrame {
    Q_OBJECT
public:
    explicit TSearchFr(QWidget* parent = nullptr);
    ~TSearchFr() override;
    // The frame's id in the registry of live search frames (from 1, never
    // reused in a run): the pre-listen window finds its source list by it.
    int RegistryId() const { return FRegistryId; }

    QLabel *lbSearch = nullptr, *lbSearchIn = nullptr, *lbStatus = nullptr;
    QLineEdit* edFindText = nullptr;
    QToolButton *btStop = nullptr, *lbLibrary = nullptr, *btBrowse = nullptr;
    QComboBox *cbFindIndex = nullptr, *cbLibrary = nullptr;
    QLineEdit* cbFolder = nullptr;
    TKxListView* LVFindResult = nullptr;
    QMenu *ppfind = nullptr, *pmColumns = nullptr, *pmSource = nullptr;
    QAction *Addselectedtrack1 = nullptr, *Addselectedtracktoend1 = nullptr, *Insertall1 = nullptr,
            *Sortsearchresults1 = nullptr, *Readadditionaltrackinformation1 = nullptr, *CueBench1 = nullptr,
            *Prelisten1 = nullptr, *SearchColumns1 = nullptr, *Library1 = nullptr, *Folder1 = nullptr;

    TSearchFrLogic& Logic() { return *FLogic; }
    void SetHost(ISearchHost* host);

    // Fills the library list and translates (unless noTr), colours, field 0,
    // sort direction 1, screen-reader caption, layout.
    void Init(bool noTr);
    // The result list's and the search box's colour: the profile's ListsColor.
    void UpdateColors();
    // The result rows: the list font's height plus the profile's spacing.
    void UpdateRowHeight();
    QString Folder() const;
    void SetFolder(const QString& folder);
    int SearchSortDir() const;
    void SetSearchSortDir(int dir);
    // Folder or Library source (the source menu's radio items).
    void SetFolderSource(bool folder);
    bool FolderSource() const;
    void SetSortResults(bool on);
    void SetReadInfo(bool on);
    // Selects a library by index without searching.
    void SelectLibrary(int index);
    void FillLibraryList();

    // Handlers.
    void btStopClick();
    void btBrowseClick();
    void ShowColumnsDialog();
    // The command of "Add selected track" (toEnd: "... to the end") when the
    // box, the field choice or the list has the focus.
    void AddSelectedClick(bool toEnd);

    // Chooses the folder for btBrowse (tests answer it); the default asks.
    std::function<bool(QString& folder)> AskFolder;
    // Time of the last right click on the result list's header (GetTicks64).
    int64_t HeaderRightClickTicks() const { return FHeaderRightClick; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int FRegistryId = 0;
    void ShowLogic();
    void LayoutControls();
    void Translate();
    bool KeyInBox(QKeyEvent* e);
    bool KeyInList(QKeyEvent* e);

    std::unique_ptr<TSearchFrLogic> FLogic;
    int FCurDPI = 96;
    int64_t FHeaderRightClick = -1000000;
};

// The live search frame with that registry id; null when there is none (any
// more). Main thread.
TSearchFr* SearchFrameById(int id);

} // namespace kx
