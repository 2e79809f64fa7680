#pragma once
// The auxiliary player: a work-zone tab that holds a track list of its own
// and plays it one track at a time, started by the operator, on its own
// engine ("AUX") and, when chosen, on its own output (the Aux1 or Aux2
// output role) — never through the on-air playlist. Its settings live in the
// fields of the zone tab (T).
//
// SearchListView is the list search shared with the main window's playlist
// search bar.
//
// Main thread only.

#include "audio/AudioEngine.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QFrame>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QToolButton;
class QWidget;

namespace kx {

class TKxListModel;
class TKxListView;
class TNowPlayingBar;
class TPlaylistTab;
struct TPlaylistEntry;
struct TVirtualItem;

// Searches the list's rows for text (caption, title, duration text and file
// name joined, lower-cased). mode 0: the text changed, search from the top;
// 1: the previous hit; 2: the next hit. lastHit is the row of the last hit
// (-1 none) and is updated; result gets " " or the "not found" text (s30
// when the walk started without a hit, s4 after one). The hit becomes the
// only selected and the focused row and is scrolled into view.
void SearchListView(int mode, const QString& text, TKxListModel& list, int& lastHit, QString& result);

// The most-recent-first list of playlists opened in auxiliary players: the
// file goes to the top unless present (an entry keeps its place), at most
// ten entries.
QStringList AddToAuxHistory(const QStringList& history, const QString& fileName);

// The dialogs the frame asks; each defaults to the toolkit's own dialog.
// Tests answer them.
struct TAuxPlayerDialogs {
    // Buttons of TAuxPlayerFr::TAnswer; returns the one chosen.
    std::function<int(const QString& text, const QString& caption, int kind, int buttons)> Ask;
    std::function<QStringList(const QString& caption, const QString& name, const QString& filter, bool multi)>
        OpenFiles;
    std::function<QString(const QString& name, const QString& filter)> SaveFile;
    std::function<QString()> ChooseFolder;
    // The settings dialog; true when OK was pressed (it wrote the tab).
    std::function<bool(TPlaylistTab& tab)> Settings;
};

class TAuxPlayerFr final : public QFrame, public IAudioEngineOwner {
    Q_OBJECT
public:
    enum TAnswer { anOK = 1, anYes = 2, anNo = 4, anCancel = 8 };
    enum TKind { dkInfo, dkWarning, dkError, dkQuestion };

    explicit TAuxPlayerFr(QWidget* parent = nullptr);
    ~TAuxPlayerFr() override;

    // ---- state
    int AddMode = -1;                  // insertion point of the next row; -1 append
    int32_t StreamID = 0;              // counter of starts
    std::unique_ptr<TAudioEngine> A;   // the engine now playing
    HSTREAM hPlaybackMixer = 0;        // own mixer on the Aux1/Aux2 device
    QString CurPlaylist;               // playlist last opened or saved here
    TPlaylistTab* T = nullptr;         // the zone tab (not owned)
    TAuxPlayerDialogs Dialogs;

    void Init();
    void LoadSettings();
    void SaveSettings();
    void UpdateColors();
    void UpdateFont(const QFont& font);
    void ShowSearchPane();
    // The transport panel and the now-playing bar follow AuxOutput; Loop the
    // tab's AuxRepeat.
    void UpdateOutputControls();

    // ---- transport
    void PlayClick();
    void NextClick();
    void StopClick();
    void PauseClick();
    void SetVolumePos(int pos);
    bool Loop() const;
    void SetLoop(bool on);
    // Seek to x of the now-playing bar (right-button release).
    void SeekAt(int x);
    // WM_APP of the frame: 0 frees the engine, 1 restarts the selected row.
    void OnAPP(int lParam);

    // ---- list
    void NewClick();
    void OpenClick();
    void LoadPlaylist(const QString& fileName, bool updateHistory);
    bool SaveAs();
    void AddFilesClick();
    void AddFolderClick();
    void DeleteClick();
    void SettingsClick();
    void PrelistenClick();
    void CuebenchClick();
    void CutClick();
    void CopyClick();
    void PasteClick();
    // Files (or folders, playlists) at row (-1 the end), as dropped from the
    // shell; folders go to the end with everything after them.
    void DropPaths(const QStringList& paths, int row);
    // Rows from the library search results, read afresh from their files.
    void DropSearchResults(const QStringList& files, int row);
    // Copies of another list's rows.
    void DropRows(const std::vector<TVirtualItem>& rows, int row);
    // What a drag from a list view or a folder tree drops at pos.
    void DragDrop(QObject* source, QPoint pos);
    // Exit code 1 of the track editor for the row: it is read again.
    void UpdateTrackFromCuebench(int idx);
    void HistoryItemClick(int index);

    // ---- search bar
    void SearchChanged();
    void SearchNext();
    void SearchPrev();
    void HideSearch();

    // ---- IAudioEngineOwner
    int EngineEnded(TAudioEngine* engine) override;
    int EnginePosition(TAudioEngine* engine, int what) override;
    void NetStreamStatus(int32_t streamID, int kind) override;

    // ---- controls
    TKxListView* LV = nullptr;
    TNowPlayingBar* NowPlayingBar1 = nullptr;
    QWidget* ToolBar1 = nullptr;
    QToolButton *ToolButton1 = nullptr, *ToolButton2 = nullptr, *ToolButton3 = nullptr, *ToolButton4 = nullptr,
                *ToolButton6 = nullptr, *ToolButton7 = nullptr, *ToolButton9 = nullptr;
    QMenu* PopupMenu1 = nullptr; // the list's menu
    QMenu* PopupMenu2 = nullptr; // the history
    QWidget* Panel3 = nullptr;   // transport
    QToolButton *SpeedButton2 = nullptr, *SpeedButton8 = nullptr, *SpeedButton4 = nullptr,
                *SpeedButton3 = nullptr, *btRepeat = nullptr;
    QSlider* tbVol = nullptr;
    QWidget* Panel5 = nullptr; // time labels
    QLabel *edToEnd2 = nullptr, *EdToEnd = nullptr;
    QWidget* Panel20 = nullptr; // search bar
    QLineEdit* edSearch = nullptr;
    QLabel* lbSearchResult = nullptr;
    int SearchLastHit = -1;
    TTimer Timer1{100, false};

    // The list's menu commands by name (tests and the rights).
    QAction* Action(const QString& name) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildControls();
    void BuildMenus();
    void PlayFile(const QString& fileName);
    bool PrepareAuxMixer(int role);
    void ReleaseEngine();
    void StopEngine();
    void StartRow(int row);
    void InsertRow(const TVirtualItem& row);
    // Rows in order where InsertRow would put them one by one (the list
    // keeps them; rows is left empty).
    void InsertRows(std::vector<std::unique_ptr<TVirtualItem>>& rows);
    void AddFile(const QString& fileName);
    void AddFolder(const QString& folder);
    void ListChanged();
    void FillHistoryMenu();
    void Timer1Timer();
    void Post(int what);
    void RunPosted();
    bool CanEdit() const;
    int Ask(const QString& text, const QString& caption, int kind, int buttons);
    int SelectedRow() const;

    std::vector<QAction*> FActions;
    std::vector<int> FPosted;
    TTimer FPostTimer{1, false};
    bool FDestroying = false;
};

} // namespace kx
