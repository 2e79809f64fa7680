#pragma once
// The cart wall control: a grid of cells (TCartButton), each holding one
// cart (TCartPanelItem over the stored TCartItem) that plays on an audio
// engine of its own when clicked or reached by its hot key, counts down
// while it plays and fades out on a second click. The panel knows nothing
// of playlists, rights or the event log; its host (TCartMachineFr) handles
// its events. Also the cart file (".cart"): a profile whose first cart set
// holds one grid.
//
// Main thread only, except the volume step of a playing cart (a DSP on the
// render thread that reads only the level fixed at the start).

#include "audio/AudioEngine.h"
#include "foundation/ov_settypes.h"
#include "toolkit/kx_color.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace kx {

class TCartButton;
class TCartPanel;
class TKxFont;
class TKxProgressBar;

enum TCartButtonState { cbsNormal, cbsActive, cbsDisabled };

using TCellClickNotify = std::function<void(TCartPanel* cp, int idx, Qt::MouseButton button)>;
using TCellStateChangeNotify = std::function<void(TCartPanel* cp, int idx, TCartButtonState newState)>;
using TCellPanelDropFilesNotify = std::function<void(TCartPanel* cp, int idx, const QStringList& fn)>;
using TCartPanelPlayEvent = std::function<void(TCartButton* sender, QString& fn, bool& skip)>;
using TCellButtonOnDrop = std::function<void(bool& allow)>;
using TCartPanelChangeEvent = std::function<void(TCartPanel* cp)>;
// Drags of other views over and onto the panel and its cells (source: the
// dragged view; pos in the panel's coordinates).
using TCartDragOver = std::function<bool(QObject* source)>;
using TCartDragDrop = std::function<void(QObject* source, QPoint pos)>;

// One cart of a panel: the stored item plus the cell that shows it. The
// writers update the cell as they store.
class TCartPanelItem {
public:
    TCartPanelItem(TCartPanel* panel) : FPanel(panel) {}

    // The cell's current background when the cell is idle, else the stored one.
    TColor Color() const;
    void SetColor(TColor c);
    TColor FontColor() const { return FData.FontColor(); }
    void SetFontColor(TColor c);
    QString FN() const { return FData.FN(); }
    void SetFN(const QString& fn);
    QString Title() const { return FData.Title(); }
    void SetTitle(const QString& title);
    int Len() const { return FData.Len(); }
    void SetLen(int ms);
    bool Loop() const { return FData.Loop(); }
    void SetLoop(bool on) { FData.Loop = on; }
    int Volume() const { return FData.Volume(); }
    void SetVolume(int v) { FData.Volume = v; }
    TCartButton* Btn() const { return FBtn; }
    void SetBtn(TCartButton* b) { FBtn = b; }

    // Copies into dst through dst's writers: Color (as read), FontColor,
    // FN, Title, Len, Loop, Volume.
    void AssignTo(TCartPanelItem& dst) const;
    // The stored form, both ways (through the writers).
    void StoreTo(TCartItem& out) const;
    void LoadFrom(const TCartItem& in);

private:
    TCartPanel* FPanel;
    TCartButton* FBtn = nullptr;
    TCartItem FData;
};

// One cell. Its children are rebuilt whenever CreateWnd runs.
class TCartButton final : public QWidget, public IAudioEngineOwner {
    Q_OBJECT
public:
    explicit TCartButton(TCartPanel* panel);
    ~TCartButton() override;

    int Idx() const { return FIdx; }
    void SetIndex(int idx);
    // cbsDisabled whenever the cart's FN is empty, else the stored state.
    TCartButtonState State() const;
    void SetState(TCartButtonState v);
    TCartButtonState StoredState() const { return FState; }
    TCartPanelItem* CartItem() const;
    TCartPanel* CartPanel() const { return FPanel; }
    bool Playing() const { return A != nullptr; }
    TAudioEngine* Engine() const { return A.get(); }
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor c);
    QString Caption() const;
    void SetCaption(const QString& text);
    QString KeyText() const;
    QString TimeText() const;
    int64_t ProgressMax() const;
    TColor Background() const { return FBackground; }
    void SetBackground(TColor c);

    void ChangeFont(const TKxFont& font);
    void CreateWnd();

    // Starts the cart (the state machine calls it) / fades it out.
    void Play();
    void StopPlayback();
    // The 50 ms position tick (the timer calls it).
    void PositionTick();
    bool PositionTimerRunning() const { return FPosTimer.Enabled(); }

    // The click surface's handlers (public so the panel's hot keys and the
    // tests use the same paths as the mouse).
    void PanelMouseDown(QPoint p);
    void PanelMouseUp(Qt::MouseButton button);
    void PanelMouseMove(QPoint p, bool leftHeld);
    void PanelMouseLeave() { FMouseDown = false; }
    bool PanelDragOver(QObject* source);
    void PanelDragDrop(QObject* source, QPoint posInPanel);
    bool Dragging() const { return FDragging; }

    // The host's slot: the cell's ducking request (0 none).
    int Ref_VolObj = 0;

    // The drag threshold over which a press on a cell starts its drag.
    static int DragThreshold();

    // IAudioEngineOwner
    int EngineEnded(TAudioEngine* engine) override;
    int EnginePosition(TAudioEngine* engine, int what) override;
    // The cell's network stream connected (again: after a lost connection
    // the engine waits to be played) or failed (the cell stops, the error
    // shown as for a file that cannot play).
    void NetStreamStatus(int32_t streamID, int kind) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Restart();
    void StartDrag();
    void BuildChildren();

    TCartPanel* FPanel;
    int FIdx = 0;
    TCartButtonState FState = cbsNormal;
    std::unique_ptr<TAudioEngine> A;
    bool FMouseDown = false, FDragging = false;
    QPoint FMouse;
    QLabel* lbTime = nullptr;
    QLabel* lbNum = nullptr;
    QLabel* lbNotFound = nullptr;
    QLabel* lbName = nullptr;
    TKxProgressBar* pbProgress = nullptr;
    QWidget* FSurface = nullptr;
    TColor FFontColor = clBlack;
    TColor FBackground = 0xFFFCD7;
    TTimer FPosTimer{50};
    TTimer FRestartTimer{1}; // the queued restart of a looping cart
};

class TCartPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TCartPanel(QWidget* parent = nullptr);
    ~TCartPanel() override;

    int RowCount() const { return FRowCount; }
    int ColCount() const { return FColCount; }
    void SetRowCount(int n);
    void SetColCount(int n);
    TColor ActiveColor() const { return FActiveColor; }
    void SetActiveColor(TColor c) { FActiveColor = c; }
    bool OneAtATime() const { return FOneAtATime; }
    void SetOneAtATime(bool on) { FOneAtATime = on; }
    int HotKeyBase() const { return FHotKeyBase; }
    // Takes the modifier from every other panel that has it.
    void SetHotKeyBase(int v);
    int ActiveCellIdx() const { return FActiveCellIdx; }
    int ItemCount() const { return int(FItems.size()); }
    TCartPanelItem& Item(int i) const { return *FItems.at(size_t(i)); }
    TCartButton* Cell(int i) const { return FItems.at(size_t(i))->Btn(); }

    // Cells exist only while the panel's window exists (its first grid
    // write after this builds them).
    void CreateWnd();
    bool HasWnd() const { return FHasWnd; }
    void RecreatePanels();
    void ResizeGrid(int c, int r);
    // The cell under a point of the panel (-1 none).
    int CellIdxFromPos(QPointF p) const;
    // A virtual-key code: clicks every enabled cell with that key.
    void ProcessHotKey(int vk);
    void ChangeFont(const TKxFont& font);
    void Layout();

    TCellClickNotify OnCellClick;
    TCellStateChangeNotify OnCellStateChange;
    TCartPanelPlayEvent OnPlay;
    TCellButtonOnDrop OnButtonDragDrop;
    TCartPanelChangeEvent OnCartPanelChange;
    // A cell is about to be freed (grid rebuilt, panel destroyed): its
    // host's slot (Ref_VolObj) goes with it.
    std::function<void(TCartButton* cell)> OnCellFreed;
    TCartDragOver OnDragOver;
    TCartDragDrop OnDragDrop;
    // Files dropped from the desktop (local text/uri-list files).
    void SetOnDropFiles(TCellPanelDropFilesNotify handler);
    const TCellPanelDropFilesNotify& OnDropFiles() const { return FOnDropFiles; }
    // Files dropped at a point of the panel (the desktop drop's path).
    void DropFiles(const QStringList& names, QPointF pos);

    QSize sizeHint() const override { return {FColCount * 40, FRowCount * 57}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    void CellClick(int idx, Qt::MouseButton button);
    void CellStateChange(int idx, TCartButtonState st);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    int FRowCount = 3, FColCount = 3;
    TColor FActiveColor = clLime;
    std::vector<std::unique_ptr<TCartPanelItem>> FItems;
    int FActiveCellIdx = 0;
    TCellPanelDropFilesNotify FOnDropFiles;
    int FHotKeyBase = 0;
    bool FOneAtATime = false;
    bool FHasWnd = false;
    void FreeCells();
};

// Every live panel, in creation order.
const std::vector<TCartPanel*>& CartPanelList();

// The key text of a cell: "1"…"9", "0", "A"…"Z", then none.
QString CartCellKey(int idx);

// The cart file. Save: the panel's grid as a profile with one cart set.
// Load: a file whose cart set is missing, or whose grid lies outside 0–20
// columns or rows, is refused with a message and the panel stays as it was;
// returns whether the panel was loaded.
void SaveCartSet(const QString& fileName, TCartPanel& panel);
bool LoadCartSet(const QString& fileName, TCartPanel& panel);
// The grid limits of the cart files and the resize dialog.
constexpr int kMaxCartGrid = 20;

// The messages of the cart wall; each defaults to a message box. Tests
// answer them.
struct TCartDialogs {
    std::function<void(const QString& text, const QString& caption)> Error;
    // Yes/No; true for Yes.
    std::function<bool(const QString& text, const QString& caption)> Ask;
};
TCartDialogs& CartDialogs();

} // namespace kx
