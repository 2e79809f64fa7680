/*
 * Provides two settings pages, one listing the broadcast outputs and one the HTTP requests, both
 * with add, edit and delete buttons. The output page leaves ticking, moving and deleting to a
 * logic class without widgets, which takes the broadcast lock around its access to the shared
 * outputs and tells the host to start or stop encoders. A row's position in the view is the
 * output's index in the settings, so the view is refilled after each edit, move or deletion. While
 * the page is loaded a timer polls the encoder statuses into the last column.
 */
#include "dialogs/frm_outputlists.h"

#include "broadcast/frm_encoderedit.h"
#include "broadcast/frm_httprequest.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_utils.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_timer.h"

#include <QtGui/QDropEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {
constexpr int kFlacFormat = 4;
constexpr int kStatusColumn = 2;

QToolButton* ListButton(QWidget* parent, const QString& name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// The Add, Edit and Delete buttons under a list, named prefix + first,
// + first + 1, + first + 2; they call add/edit/delete of the page.
void ListButtons(QWidget* page, QVBoxLayout* layout, int first, QToolButton*& add, QToolButton*& edit,
                 QToolButton*& del, const std::function<void(int)>& action) {
    const auto name = [&](int i) { return QStringLiteral("BitBtn%1").arg(first + i); };
    add = ListButton(page, name(0), QStringLiteral("+"), QStringLiteral("Add"));
    edit = ListButton(page, name(1), QStringLiteral("..."), QStringLiteral("Edit"));
    del = ListButton(page, name(2), QStringLiteral("-"), QStringLiteral("Delete"));
    auto* row = new QHBoxLayout;
    int i = 0;
    // The init-capture k = i++ runs as each connection is made, so the buttons keep 0 for add, 1
    // for edit and 2 for delete. The page is the context object, which ends the connections when
    // it is destroyed.
    for (QToolButton* b : {add, edit, del}) {
        row->addWidget(b);
        QObject::connect(b, &QToolButton::clicked, page, [action, k = i++] { action(k); });
    }
    row->addStretch(1);
    layout->addLayout(row);
}

} // namespace

// ---------------------------------------------------------------- outputs

QString TEncoderListLogic::Describe(const TBroadcastOutput& o, int index) {
    // A display name of more than blanks replaces the whole technical description: index 0 named
    // "Main" gives "1. Main". Otherwise the text is built from format, bitrate and server, with a
    // bitrate of 128 shown as "128k" and none for FLAC.
    if (!o.sDisplayName().trimmed().isEmpty())
        return QStringLiteral("%1. %2").arg(index + 1).arg(o.sDisplayName());
    const QString format = o.IsWMA() ? QStringLiteral("WMA") : GetEncoderFormatName(o.iFormat());
    const QString rate = o.iFormat() == kFlacFormat ? QString() : QString::number(o.iBitrate()) + u'k';
    // The number is filled in first, then the three-argument form replaces the other markers in
    // one pass, so a server name containing something like "%3" is not itself expanded.
    return QStringLiteral("%1. %2 %3 (%4)").arg(index + 1).arg(format, rate, o.sServer());
}

int TEncoderListLogic::Count() const {
    TBroadcastLock lock;
    return FSettings.BOutputs->Count();
}

// Copies what the view needs while the lock is held, so the caller can fill its widgets without
// it.
std::vector<TEncoderListLogic::TRow> TEncoderListLogic::Rows() const {
    TBroadcastLock lock;
    std::vector<TRow> rows;
    int i = 0;
    for (const TBroadcastOutput& o : *FSettings.BOutputs) rows.push_back({o.bEnabled(), Describe(o, i++)});
    return rows;
}

// The host brings the statuses up to date before they are read. The result has one entry per
// output in list order, which lets the view match them by position. An idle output is reported as
// connecting.
QStringList TEncoderListLogic::Statuses() {
    FHost.UpdateEncoderStatus();
    TBroadcastLock lock;
    QStringList out;
    for (const TBroadcastOutput& o : *FSettings.BOutputs)
        out << (o.Status == QLatin1String("idle") ? QStringLiteral("connecting") : o.Status);
    return out;
}

// The new flag is stored in any case, but an encoder starts only on a change from off to on while
// the broadcast box is checked. With the box off, ticking just changes the setting. Unticking an
// enabled output calls for a stop whatever the box says. The lock is kept during the host calls,
// so index still means the same output.
void TEncoderListLogic::SetEnabled(int index, bool checked) {
    TBroadcastLock lock;
    if (index < 0 || index >= FSettings.BOutputs->Count()) return;
    TBroadcastOutput& o = FSettings.BOutputs->GetItem(index);
    const bool was = o.bEnabled();
    o.bEnabled = checked;
    if (checked && !was && FHost.BroadcastBoxChecked())
        FHost.StartEncoder(index);
    else if (!checked && was)
        FHost.StopEncoder(index);
}

void TEncoderListLogic::Move(int from, int to) {
    TBroadcastLock lock;
    const int n = FSettings.BOutputs->Count();
    // Indexes outside the list and a move onto itself change nothing.
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    FSettings.BOutputs->Move(from, to);
}

void TEncoderListLogic::Delete(int index) {
    TBroadcastLock lock;
    if (index < 0 || index >= FSettings.BOutputs->Count()) return;
    // Stopping and dropping the statistics come before the deletion: the first needs the index and
    // the second the EncoderID, and afterwards that index would belong to the next output or to
    // none.
    FHost.StopEncoder(index);
    FHost.DeleteStatsForEncoder(FSettings.BOutputs->GetItem(index).EncoderID());
    FSettings.BOutputs->Delete(index);
}

// The timer is only created here; LoadPage starts it.
TEncoderListFr::TEncoderListFr(TBroadcastSettings& settings, ISettingsPageHost& host, QWidget* parent)
    : TSettingsPageFr(host, parent), FLogic(settings, host), FSettings(settings),
      tmrStatusChecker(std::make_unique<TTimer>(500)) {
    setObjectName(QStringLiteral("EncoderList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvEncoders = new QTreeWidget(this);
    lvEncoders->setObjectName(QStringLiteral("lvEncoders"));
    lvEncoders->setColumnCount(3);
    lvEncoders->setHeaderLabels({QString(), QStringLiteral("Format"), QStringLiteral("Status")});
    lvEncoders->setHeaderHidden(true);
    lvEncoders->setRootIsDecorated(false);
    lvEncoders->setColumnWidth(0, 30);
    lvEncoders->setColumnWidth(1, 300);
    lvEncoders->setColumnWidth(2, 80);
    lvEncoders->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEncoders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvEncoders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvEncoders->setDragEnabled(true);
    lvEncoders->setAcceptDrops(true);
    lvEncoders->setDragDropMode(QAbstractItemView::DragDrop);
    // Item views receive drag and drop events on their viewport, so a filter on lvEncoders itself
    // would miss them.
    lvEncoders->viewport()->installEventFilter(this);
    layout->addWidget(lvEncoders, 1);
    ListButtons(this, layout, 1, BitBtn1, BitBtn2, BitBtn3, [this](int k) { k == 2 ? DeleteClick() : AddOrEdit(k == 1); });
    connect(lvEncoders, &QTreeWidget::itemDoubleClicked, this, [this] { AddOrEdit(true); });
    connect(lvEncoders, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { ItemChanged(item); });
    tmrStatusChecker->OnTimer = [this] { RefreshStatus(); };
    // An idx of -1 asks for a new output, any other value edits that row. The result is true only
    // if the dialog was accepted, and AddOrEdit refills the list just then.
    EditOutput = [this](int idx) {
        TModalDialog<TEncoderEditFrm> dlg(window());
        ApplySystemDialogFont(dlg.get());
        dlg->Idx = idx;
        dlg->BroadcastSettings = &FSettings;
        dlg->sConfirm->setText(LangStr(47));
        dlg->LangFileSect = QStringLiteral("Settings.Captions");
        dlg->HelpFilePath = HelpFilePath(ResolveLangDir());
        dlg->InitFunction = [](QDialog* form) { PrepareDialog(form); };
        return dlg.exec() == QDialog::Accepted;
    };
}

// Defined here, where TTimer is a complete type, as std::unique_ptr needs to delete it.
TEncoderListFr::~TEncoderListFr() = default;

void TEncoderListFr::LoadPage() {
    // The rows are filled before the timer starts, since RefreshStatus writes only into rows that
    // exist.
    FillEncoderList();
    tmrStatusChecker->Start();
}

// Only the timer needs stopping: ticks, moves and deletions have already been made in the settings
// when they happened.
void TEncoderListFr::SavePage() {
    tmrStatusChecker->Stop();
}

void TEncoderListFr::CancelPage() {
    tmrStatusChecker->Stop();
}

void TEncoderListFr::hideEvent(QHideEvent* event) {
    // hidden with its dialog (a page switch hides only the page's parent)
    if (!window()->isVisible()) tmrStatusChecker->Stop();
    TSettingsPageFr::hideEvent(event);
}

void TEncoderListFr::FillEncoderList() {
    // Setting check states emits itemChanged, and this flag keeps ItemChanged from taking the
    // filling for ticks by the user.
    bInUpdateList = true;
    const int selected = SelectedRow();
    lvEncoders->clear();
    const auto rows = FLogic.Rows();
    for (const auto& r : rows) {
        auto* item = new QTreeWidgetItem(lvEncoders, {QString(), r.Description, QStringLiteral("n/a")});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
        item->setCheckState(0, r.Enabled ? Qt::Checked : Qt::Unchecked);
    }
    // The selection is restored by position, not by output. After deleting row 1 of 3, the former
    // row 2 is now row 1 and becomes selected; after deleting row 2 of 3, index 2 is no longer
    // below the count of 2 and nothing is selected.
    if (selected >= 0 && selected < lvEncoders->topLevelItemCount())
        lvEncoders->setCurrentItem(lvEncoders->topLevelItem(selected));
    bInUpdateList = false;
}

void TEncoderListFr::RefreshStatus() {
    const QStringList statuses = FLogic.Statuses();
    const QPalette pal = lvEncoders->palette();
    bInUpdateList = true;
    // The list may have changed since the view was filled, so the loop stops at the shorter of the
    // two.
    for (int i = 0; i < statuses.size() && i < lvEncoders->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvEncoders->topLevelItem(i);
        item->setText(kStatusColumn, statuses[i]);
        QColor c = pal.color(QPalette::Text);
        if (statuses[i] == QLatin1String("connecting"))
            c = Qt::red;
        else if (statuses[i] == QLatin1String("active"))
            c = QColor(0, 128, 0);
        item->setForeground(kStatusColumn, c);
    }
    bInUpdateList = false;
}

// Qt sends itemChanged for changes of text and colour as well as ticks. Comparing the check state
// with the stored flag lets only a real change reach SetEnabled, which may start or stop an
// encoder.
void TEncoderListFr::ItemChanged(QTreeWidgetItem* item) {
    if (bInUpdateList) return;
    const int index = lvEncoders->indexOfTopLevelItem(item);
    const auto rows = FLogic.Rows();
    if (index < 0 || index >= int(rows.size())) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (checked == rows[size_t(index)].Enabled) return; // not a state change
    FLogic.SetEnabled(index, checked);
}

int TEncoderListFr::SelectedRow() const {
    const auto sel = lvEncoders->selectedItems();
    return sel.isEmpty() ? -1 : lvEncoders->indexOfTopLevelItem(sel.first());
}

void TEncoderListFr::AddOrEdit(bool edit) {
    // Adding ignores the selection and passes -1, while editing without a selected row does
    // nothing.
    const int idx = edit ? SelectedRow() : -1;
    if (edit && idx < 0) return;
    if (EditOutput(idx)) FillEncoderList();
}

void TEncoderListFr::DeleteClick() {
    const int idx = SelectedRow();
    if (idx < 0) return;
    if (!Host().Ask(LangStr(31), QStringLiteral("Delete"))) return;
    FLogic.Delete(idx);
    FillEncoderList();
}

// The dragged row is the selected one, since the list allows a single selection. FillEncoderList
// reselects the old position, so the moved row must be selected afterwards: dragging row 0 onto
// row 2 first selects 0 again, then 2. A drop on the empty area arrives as -1 and is dropped.
void TEncoderListFr::DropOn(int target) {
    const int from = SelectedRow();
    if (from < 0 || target < 0) return;
    FLogic.Move(from, target);
    FillEncoderList();
    if (target < lvEncoders->topLevelItemCount()) lvEncoders->setCurrentItem(lvEncoders->topLevelItem(target));
}

bool TEncoderListFr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvEncoders->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDropEvent*>(event);
            // Only drags that began in this list are accepted, as DropOn moves the selected row
            // and can do nothing with outside data.
            if (e->source() == lvEncoders) {
                e->setDropAction(Qt::MoveAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            // A drop from elsewhere is consumed here, so the view cannot insert rows that no
            // output stands behind.
            if (e->source() != lvEncoders) return true;
            QTreeWidgetItem* over = lvEncoders->itemAt(e->position().toPoint());
            // the move is ours: the view must not move or remove rows itself
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
            DropOn(over ? lvEncoders->indexOfTopLevelItem(over) : -1);
            return true;
        }
        default:
            break;
        }
    }
    return TSettingsPageFr::eventFilter(watched, event);
}

// ---------------------------------------------------------------- requests

TRequestListFr::TRequestListFr(THTTPRequests& requests, ISettingsPageHost& host, QWidget* parent)
    : TSettingsPageFr(host, parent), FRequests(requests) {
    setObjectName(QStringLiteral("RequestList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvHTTPRequests = new QListWidget(this);
    lvHTTPRequests->setObjectName(QStringLiteral("lvHTTPRequests"));
    lvHTTPRequests->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(lvHTTPRequests, 1);
    ListButtons(this, layout, 4, BitBtn4, BitBtn5, BitBtn6, [this](int k) { k == 2 ? DeleteClick() : AddOrEdit(k == 1); });
    connect(lvHTTPRequests, &QListWidget::itemDoubleClicked, this, [this] { AddOrEdit(true); });
    // Works like the output page's editor: the dialog gets the request list itself, and idx is -1
    // for a new request.
    EditRequest = [this](int idx) {
        TModalDialog<TFrmHttpRequest> dlg(FRequests, window());
        dlg->Idx = idx;
        return dlg.exec() == QDialog::Accepted;
    };
}

void TRequestListFr::FillHTTPRequestList() {
    // Clearing also drops the current row, so nothing is selected after a refill.
    lvHTTPRequests->clear();
    for (const THTTPRequest& r : FRequests) lvHTTPRequests->addItem(r.URL());
}

void TRequestListFr::AddOrEdit(bool edit) {
    const int idx = edit ? lvHTTPRequests->currentRow() : -1;
    // A list can have a current row that is not selected, for example after it gains the keyboard
    // focus, so the selection is tested too. The test of idx comes first because currentItem is
    // null when there is no current row.
    if (edit && (idx < 0 || !lvHTTPRequests->currentItem()->isSelected())) return;
    if (EditRequest(idx)) FillHTTPRequestList();
}

void TRequestListFr::DeleteClick() {
    const int idx = lvHTTPRequests->currentRow();
    // The row is also checked against the request list, because it is used there as an index and
    // the view is only a copy of the URLs.
    if (idx < 0 || idx >= FRequests.Count() || !lvHTTPRequests->currentItem()->isSelected()) return;
    if (!Host().Ask(QStringLiteral("Are you sure you want to delete selected HTTP request?"), QStringLiteral("Delete")))
        return;
    FRequests.Delete(idx);
    FillHTTPRequestList();
}

} // namespace kx
