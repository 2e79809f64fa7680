/*
 * Shows the shared TPlaybackQueue as a list and passes the operator's edits back to it. Button
 * slots and event handlers call the logic, which changes the queue and notifies the playlist's
 * host; FillList then rebuilds the tree from the logic's rows. From show to close the window also
 * occupies the queue's change callback, which leads to FillList too. Tree row and queue entry are
 * matched by index alone, so the rows have to be rebuilt after a change.
 */
#include "playout/frm_playbackqueue.h"

#include "foundation/ov_translate.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_listmodel.h"

#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace kx {

// ---------------------------------------------------------------- logic

TPlaybackQueueLogic::~TPlaybackQueueLogic() {
    Detach();
}

// The queue has room for one callback, so attaching replaces whichever was set before.
void TPlaybackQueueLogic::Attach(std::function<void()> onRefresh) {
    TPlaybackQueue::OnQueueChange = std::move(onRefresh);
    FAttached = true;
}

void TPlaybackQueueLogic::Detach() {
    // The flag keeps an instance that never attached from cutting off another one. It also makes
    // repeated calls harmless: closeEvent and both destructors end up here.
    if (FAttached) TPlaybackQueue::OnQueueChange = nullptr;
    FAttached = false;
}

void TPlaybackQueueLogic::Refresh() {
    FRows.clear();
    const auto& q = TPlaybackQueue::Items();
    // Row i has to stand for queue entry i, so an entry without a live row is listed with an empty
    // title, not skipped.
    for (int i = 0; i < q.size(); ++i) {
        TRow r;
        r.Position = QString::number(i + 1);
        // An entry whose row went before the next clean-up shows no title.
        if (q[i].Item && TPlaybackQueue::IsLive(q[i])) r.Title = std::as_const(*q[i].Item).SubItems[1];
        FRows.push_back(r);
    }
    // Deleting the last of three entries at index 2 leaves two rows and clears the selection.
    // Deleting the first keeps index 0, which now stands for the next entry.
    if (FSelected >= int(FRows.size())) FSelected = -1;
}

void TPlaybackQueueLogic::AfterChange() {
    // Without a playlist or host there is nobody to notify, and the queue change stands on its
    // own.
    if (FPlaylist && FPlaylist->Host()) {
        FPlaylist->Host()->PostMessage(WM_NEXT_TRACK_CHANGED, 0, 0);
        if (FPlaylist->LV()) FPlaylist->Host()->RepaintList(FPlaylist->LV());
    }
}

bool TPlaybackQueueLogic::Clear(const std::function<bool()>& confirm) {
    // The question is asked only when there is something to clear; an unset confirm counts as
    // agreement.
    if (TPlaybackQueue::Count() == 0 || (confirm && !confirm())) return false;
    TPlaybackQueue::Clear();
    AfterChange();
    Refresh();
    return true;
}

bool TPlaybackQueueLogic::DeleteSelected() {
    // Checked against the queue itself, since FRows may be older than its present contents.
    if (FSelected < 0 || FSelected >= TPlaybackQueue::Count()) return false;
    TPlaybackQueue::DeleteAt(FSelected);
    AfterChange();
    TPlaybackQueue::Update();
    Refresh();
    return true;
}

bool TPlaybackQueueLogic::DragDrop(int target) {
    if (FSelected < 0 || FSelected >= TPlaybackQueue::Count() || target < 0 || target == FSelected)
        return false;
    // A copy, not a reference: after Move this index can hold a different entry, and the copy is
    // needed to find where the moved one ended up.
    const TPlaybackQueue::TQueueItem moved = TPlaybackQueue::Items()[FSelected];
    if (!TPlaybackQueue::Move(FSelected, target)) return false;
    Refresh();
    // The entry may have been kept inside (or behind) the scheduled run.
    FSelected = int(TPlaybackQueue::Items().indexOf(moved));
    AfterChange();
    return true;
}

bool TPlaybackQueueLogic::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Delete || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // The key counts as handled even when nothing was selected, so the window does not pass it on.
    DeleteSelected();
    return true;
}

// ---------------------------------------------------------------- window

namespace {
// Turns null by itself when the window is destroyed, which makes ShowPlaybackQueue create a new
// one next time.
QPointer<TPlaybackQueueFrm> gWindow;
} // namespace

TPlaybackQueueFrm::TPlaybackQueueFrm(TPlaylist* pl, QWidget* owner) : QDialog(owner), FLogic(pl) {
    setObjectName(QStringLiteral("PlaybackQueueFrm"));
    setWindowTitle(QStringLiteral("Playback queue"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(2);
    ListView1->setHeaderHidden(true);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setDragDropMode(QAbstractItemView::InternalMove);
    // Drops are delivered to the viewport, not to the tree widget, so the filter has to sit there.
    ListView1->viewport()->installEventFilter(this);

    btClear = new QPushButton(QStringLiteral("Clear"), this);
    btClear->setObjectName(QStringLiteral("btClear"));
    btDelete = new QPushButton(QStringLiteral("Delete"), this);
    btDelete->setObjectName(QStringLiteral("btDelete"));
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btClear);
    buttons->addWidget(btDelete);
    buttons->addStretch();
    buttons->addWidget(btClose);
    // The queue lives in memory only: the operator learns it here, before a
    // restart drops what is queued.
    lbNotKept = new QLabel(QStringLiteral("The queue is not kept when the program closes."), this);
    lbNotKept->setObjectName(QStringLiteral("lbNotKept"));
    lbNotKept->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addWidget(lbNotKept);
    layout->addLayout(buttons);

    // Looked up at each click, so a replacement set after construction takes effect.
    ConfirmClear = [this] {
        return QMessageBox::question(this, QStringLiteral("Clear queue"), QStringLiteral("Are you sure?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    connect(btClear, &QPushButton::clicked, this, [this] {
        FLogic.Clear(ConfirmClear);
        FillList();
    });
    connect(btDelete, &QPushButton::clicked, this, [this] {
        FLogic.DeleteSelected();
        FillList();
    });
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this] {
        const QModelIndex i = ListView1->currentIndex();
        FLogic.SetSelected(i.isValid() ? i.row() : -1);
    });
    if (owner) {
        resize(420, 320);
        move(owner->geometry().center() - rect().center());
    }
}

TPlaybackQueueFrm::~TPlaybackQueueFrm() {
    // Covers destruction without a close event, for instance when the owner deletes its children;
    // the callback captures this window.
    FLogic.Detach();
}

void TPlaybackQueueFrm::FillList() {
    FLogic.Refresh();
    // Clearing and refilling the tree fires currentItemChanged, which overwrites the logic's
    // selection. The index is therefore saved here and written back at the end.
    const int selected = FLogic.Selected();
    ListView1->clear();
    for (const auto& r : FLogic.Rows())
        ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{r.Position, r.Title}));
    if (selected >= 0 && selected < ListView1->topLevelItemCount())
        ListView1->setCurrentItem(ListView1->topLevelItem(selected));
    FLogic.SetSelected(selected);
}

void TPlaybackQueueFrm::showEvent(QShowEvent* event) {
    TranslateWindow(this, QStringLiteral("PlaybackQueue.Captions"));
    FillList();
    // Attached after the first fill. A further show event merely sets the same callback again.
    FLogic.Attach([this] { FillList(); });
    QDialog::showEvent(event);
}

void TPlaybackQueueFrm::closeEvent(QCloseEvent* event) {
    FLogic.Detach();
    QDialog::closeEvent(event);
}

void TPlaybackQueueFrm::keyPressEvent(QKeyEvent* event) {
    if (FLogic.KeyDown(event->key(), event->modifiers())) {
        FillList();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent like the Close button, so following the queue ends there as
        // well.
        close(); // closed means freed
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TPlaybackQueueFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        // Only drags that started in this list are taken.
        if (drop->source() == ListView1) {
            const QModelIndex target = ListView1->indexAt(drop->position().toPoint());
            // A drop below the last row has no valid index and moves nothing.
            if (target.isValid() && FLogic.DragDrop(target.row())) FillList();
        }
        // Ignoring the drop and returning true keep the tree from moving its items itself; the new
        // order comes from the queue through FillList.
        drop->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TPlaybackQueueFrm* ShowPlaybackQueue(TPlaylist* pl, QWidget* owner) {
    // Both arguments matter only on creation: a window that already exists keeps its first
    // playlist and owner.
    if (!gWindow) gWindow = new TPlaybackQueueFrm(pl, owner);
    gWindow->show();
    return gWindow;
}

TPlaybackQueueFrm* PlaybackQueueFrm() {
    return gWindow;
}

} // namespace kx
