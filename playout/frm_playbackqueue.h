#pragma once
// The "Playback queue" window: lists the queue (position and title), lets the
// operator clear it, delete entries and reorder them by dragging.
// TPlaybackQueueLogic holds everything it does and needs no display;
// TPlaybackQueueFrm shows it. One window at a time, modeless, freed on close.
// Main thread only.

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace kx {

class TPlaylist;

class TPlaybackQueueLogic {
public:
    struct TRow {
        QString Position; // 1-based
        QString Title;    // the row's title column
    };

    // pl: the controller whose host refreshes the next-track display and
    // repaints the shown playlist after a change (may be null).
    explicit TPlaybackQueueLogic(TPlaylist* pl) : FPlaylist(pl) {}
    ~TPlaybackQueueLogic();

    // Starts and stops following the queue (its change notification).
    void Attach(std::function<void()> onRefresh);
    void Detach();

    // Rebuilds the rows from the queue; the selection stays when still a row.
    void Refresh();
    const std::vector<TRow>& Rows() const { return FRows; }
    int Selected() const { return FSelected; }
    void SetSelected(int index) { FSelected = index; }

    // "Clear": when the queue has entries and confirm() agrees, empties it.
    bool Clear(const std::function<bool()>& confirm);
    // "Delete": removes the selected entry when it is one of the queue.
    bool DeleteSelected();
    // Drop of the selected row onto row target: the entry moves there.
    bool DragDrop(int target);
    // The Delete key without Shift, Ctrl or Alt acts as "Delete".
    bool KeyDown(int key, Qt::KeyboardModifiers modifiers);

private:
    void AfterChange();
    TPlaylist* FPlaylist;
    std::vector<TRow> FRows;
    int FSelected = -1;
    bool FAttached = false;
};

class TPlaybackQueueFrm : public QDialog {
public:
    explicit TPlaybackQueueFrm(TPlaylist* pl, QWidget* owner = nullptr);
    ~TPlaybackQueueFrm() override;

    TPlaybackQueueLogic& Logic() { return FLogic; }

    QTreeWidget* ListView1;
    QPushButton* btClear;
    QPushButton* btDelete;
    QPushButton* btClose;
    QLabel* lbNotKept; // says that the queue is not kept over a restart

    // The question of "Clear" (tests answer it without a message box).
    std::function<bool()> ConfirmClear;

    void FillList();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TPlaybackQueueLogic FLogic;
};

// Creates the window when none exists, then shows it.
TPlaybackQueueFrm* ShowPlaybackQueue(TPlaylist* pl, QWidget* owner);
// The window while it exists, else null.
TPlaybackQueueFrm* PlaybackQueueFrm();

} // namespace kx
