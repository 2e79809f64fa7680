#pragma once
// The library window of the music library program: the menus and toolbar,
// the list of the open library with its eight search boxes, the counters
// and totals, the status bar with the filter gauge; the library itself is
// the display-free TBaseLibrary.
#include "base/base_dialogs.h"
#include "base/base_entries.h"
#include "base/base_library.h"
#include "base/ov_scans.h"
#include "platform/ipc/kx_ipc.h"

#include <QtWidgets/QMainWindow>

#include <array>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QDialog;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace kx {

class TBaseIni;
class TKxListView;
class TzebStatusBar;

// The status bar of the library window: the toolkit's status bar holding
// the filter gauge over its first panel.
class TKxStatusBar;

// What the command line says.
struct TBaseCommandLine {
    bool FromPlayer = false;
    int32_t PlWnd = 0;     // the player's endpoint (0: started alone)
    bool Hidden = false;   // "hidden": nothing is written to base.ini at close
    bool HasLibrary = false;
    QString Library;       // the library to open
    QString ProfileFile;
};
// args[0] is the program.
TBaseCommandLine ParseBaseCommandLine(const QStringList& args);

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    TMainFrm(TBaseIni& ini, const TBaseCommandLine& cmd, std::unique_ptr<IBaseDialogs> dialogs = {},
             QWidget* parent = nullptr);
    ~TMainFrm() override;

    TBaseLibrary& Library() { return FLib; }
    TBaseIni& Ini() { return FIni; }
    IBaseDialogs& Dialogs() { return *FDialogs; }
    const TBaseCommandLine& CommandLine() const { return FCmd; }
    TKxListView* ListView() const { return FList; }
    QLineEdit* SearchBox(int field) const { return FBoxes[size_t(field)]; }
    QPushButton* ResetButton() const { return FReset; }
    QProgressBar* Gauge() const { return FGauge; }
    TKxStatusBar* StatusBar() const { return FStatus; }
    // The menu and toolbar command by its object name (null when none).
    QAction* Action(const QString& name) const;
    // Counter texts as shown.
    QString TracksText() const;
    QString FoundText() const;
    QString DurationText() const;
    QString SelectedText() const;

    // Steps of the first showing (start-up): options, library, rights.
    void FormShow();
    // Called when the restriction test ends the program at start.
    std::function<void()> OnRestricted;
    // What went wrong opening the track database at start (empty: nothing,
    // or the parameters are not kept in a database).
    std::function<QString()> DatabaseError;
    // Data-folder paths the window uses (set by the program; tests point
    // them elsewhere).
    QString RightsFile;
    // A profile was read: the "File Type" column names track categories.
    bool ProfileLoaded = false;
    // Centres the active window over this one once the current event is
    // handled (before a folder dialog opens).
    void PostCenterActiveWindow();

    // ---- Library
    void LoadLibraryFile(const QString& fileName);
    bool SaveLibraryFile(const QString& fileName, bool shownOnly);
    void ClearView();
    // The save prompt when there are unsaved changes: false when the user
    // cancels (or a "Yes" save failed).
    bool AskSaveBase();
    QStringList GetSelectedFilenames() const;
    void CalcTotalTime(int A);
    void UpdateCounters(int count);
    void DoInitSecondaryForm(QWidget* form);

    // ---- List
    void ApplyFilter();
    void ResetFilter();
    bool WaitSearchIdle();
    void ColumnClick(int column);
    void ShowLibraryName();
    void ApplyStyle(const QString& name);
    void ApplyRowHeight();
    void TranslateMainWindow();
    bool InSearch() const { return FInSearch; }
    // Shows the rows of the library model again.
    void RefreshRows();

    // ---- Commands
    void NewClick();
    void OpenClick();
    bool SaveClick();
    void SaveAsClick();
    void ClearLibraryClick();
    void SelectAllClick();
    void InvertSelectionClick();
    void DeleteClick();
    void MiddleClick(int row);
    void ExportCsv(const QString& fileName);
    void WriteM3U(const QString& fileName);
    void SaveAsPlaylistClick();
    void PrintClick();
    void PreferencesClick();
    void AboutClick();
    void HelpClick();
    // ---- Adding and maintaining entries (frm_basemain_entries.cpp)
    TBaseEntries& Entries() { return FEntries; }
    void AddFileClick();
    void AddFolderClick();
    void AddFolder(const QString& folder, bool ownDupeList);
    void ImportPlaylistClick();
    void ImportLibraryClick();
    void ImportPaths(const QStringList& paths);
    // Dropped files and folders, in order.
    void DropPaths(const QStringList& paths);
    void FillMissingDurations(int first);
    void UpdateItemInfo(int row);
    void UpdateInfoFromTagsClick();
    void DeleteEntries(bool withFile);
    void MoveToFolderClick();
    void CopyToFolderClick();
    void OpenFileLocationClick();
    void RemoveMissingClick();
    void RemoveDuplicatesClick();
    void TrackPropsClick();
    // ---- Scans, conversion and cleanup of stored parameters (frm_basemain_scans.cpp)
    void ShowMixPointScan();
    void ShowSilenceScan();
    void ShowBPMScan();
    void ShowConvertAddInfo();
    void ShowCacheCleanup();
    // The scan of a kind (its threads outlive its dialog).
    TScanJob& ScanJob(TScanKind kind);
    std::vector<TScanFile> SelectedScanFiles() const;
    // Opens the dialog modally; tests replace it to drive the dialog.
    std::function<void(QDialog* dialog)> ExecDialog;
    void RunDialog(QDialog& dialog);
    // ---- Checking, figures and pre-listen (frm_basemain_check.cpp)
    // Pre-listens the selected row.
    void DoPrelistenTrack();
    // ---- Link to the player and the track editor (frm_basemain_link.cpp)
    // The program's message endpoint (null: none).
    ipc::TIpcEndpoint* Endpoint = nullptr;
    int32_t WndProc(const ipc::TIpcMessage& m);
    void ExportClick();
    int ExportPosition() const;
    void ScheduleUpdateClick();
    bool StartCuebenchForRow(int row);
    void WMCuebenchStep(int step, int32_t editor);
    void WMTrackEdited(int row);
    // The program folder the track editor is found in (tests point it elsewhere).
    QString CuebenchFolder;
    // The track editor's program is there.
    bool CuebenchInstalled() const;
    // The list's own menu (right button on a row, the menu key).
    QMenu* ListMenu() const { return FListMenu; }
    // Enables the list menu's items for the current selection.
    void UpdateListMenu();

    // The page Print writes (after the template is filled); for tests.
    QString PrintPageFile() const;
    // Shows a print page (the print window by default).
    std::function<bool(const QString& url, QString* error)> ShowPrintPage;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildWindow();
    void BuildMenus();
    QAction* AddAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                       std::function<void()> run);
    void SearchKeyReleased(QKeyEvent* e);
    void SetBFName(const QString& name);
    void StoreSettings();
    std::vector<int> SelectedRows() const;
    std::vector<const TPlaylistEntry*> RowEntries(bool selectionFirst) const;
    QString FileTypeName(const TPlaylistEntry& e) const;

    TBaseIni& FIni;
    TBaseCommandLine FCmd;
    std::unique_ptr<IBaseDialogs> FDialogs;
    TBaseLibrary FLib;
    TBaseEntries FEntries{FLib, FIni};
    QString FLastCopyFolder;
    bool FStr1Trimmed = false;
    void BuildEntryMenus(QMenu* edit, QMenu* add, QMenu* tools);
    void BuildListMenu();
    QMenu* FListMenu = nullptr;
    void BuildScanMenus(QMenu* tools);
    void BuildCheckMenus(QMenu* tools); // frm_basemain_check.cpp
    void AfterEntriesChanged();
    void SetStatusText(int panel, const QString& text);
    TBasePassStep ProgressStep(const QString& text);
    TKxListView* FList = nullptr;
    std::array<QLineEdit*, kBaseSearchFields> FBoxes{};
    std::array<QLabel*, kBaseSearchFields> FBoxCaptions{};
    QPushButton* FReset = nullptr;
    QLabel* FLibName = nullptr;
    QLabel* FTracks = nullptr;
    QLabel* FFound = nullptr;
    QLabel* FDuration = nullptr;
    QLabel* FSelected = nullptr;
    // Hidden labels whose captions the counters use (translated).
    QLabel* FCapTracks = nullptr;
    QLabel* FCapFound = nullptr;
    QLabel* FCapDuration = nullptr;
    QLabel* FCapSelected = nullptr;
    TKxStatusBar* FStatus = nullptr;
    QProgressBar* FGauge = nullptr;
    QActionGroup* FStyleGroup = nullptr;
    QActionGroup* FPosGroup = nullptr;
    std::map<QString, QAction*> FActions;
    bool FShown = false;
    bool FInSearch = false;
    bool FSearchStopFlag = false;
    bool FInSearchProc = false;
    bool FCloseConfirmed = false;
    int FBaseRowHeight = 17;
    // Last: the scans' threads end before anything they report to goes.
    std::array<std::unique_ptr<TScanJob>, 3> FScanJobs;
};

} // namespace kx
