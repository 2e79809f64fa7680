/*
 * Keeps a checkable list in step with the auto-intro rules of the current profile. The rules are
 * the data and the rows only a copy: each edit goes through TAutoIntroLogic into the profile,
 * after which FillList rebuilds the rows and, where a row should stay selected, Select picks it
 * again. Row number and rule index are therefore the same number everywhere. Check marks travel
 * the other way, from the row into the rule, except while FillList is running. All ways of closing
 * meet in Closing, which saves the profile once per showing.
 */
#include "playout/frm_autointro.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "playout/frm_autointrorule.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtGui/QDropEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace kx {

// ---------------------------------------------------------------- logic

namespace {

TAutoJingles& Rules() {
    return *Profile().AutoJingles;
}

// Also turns away the -1 that Selected() gives for no selection, so callers may pass its result on
// unchecked.
bool InList(int index) {
    return index >= 0 && index < Rules().Count();
}

// The rule is copied first because Delete removes the original. `to` counts in the list after that
// removal, so the rule ends at index `to` in both directions: in A B C D, moving 0 to 2 leaves B C
// D, then gives B C A D. Both indexes must be in the list.
void MoveRule(int from, int to) {
    TAutoJingle moved;
    moved.Assign(Rules().GetItem(from));
    Rules().Delete(from);
    Rules().Insert(to).Assign(moved);
}

} // namespace

std::vector<TAutoIntroLogic::TRow> TAutoIntroLogic::Rows() {
    std::vector<TRow> rows;
    for (const TAutoJingle& r : Rules())
        rows.push_back({r.Name, r.Enabled});
    return rows;
}

void TAutoIntroLogic::SetEnabled(int index, bool enabled) {
    if (InList(index)) Rules().GetItem(index).Enabled = enabled;
}

// An empty confirm counts as consent. With index -1 nothing is deleted and the result is false.
bool TAutoIntroLogic::Delete(int index, const std::function<bool()>& confirm) {
    if (confirm && !confirm()) return false;
    if (!InList(index)) return false;
    Rules().Delete(index);
    return true;
}

// Both ends need the check: with nothing selected, -1 + 1 gives target 0, which is a valid index
// although there is no rule to move.
int TAutoIntroLogic::MoveBy(int index, int tag) {
    const int target = index + tag;
    if (!InList(index) || !InList(target)) return -1;
    MoveRule(index, target);
    return target;
}

// A rule dropped on itself returns false, so the caller does not rebuild the list for nothing.
bool TAutoIntroLogic::DragDrop(int from, int to) {
    if (!InList(from) || !InList(to) || from == to) return false;
    MoveRule(from, to);
    return true;
}

// The switch is set in the profile even when there is no file to save to; false then only means
// that nothing was written.
bool TAutoIntroLogic::Close(bool autoIntroEnabled) {
    Profile().AutoJinglesEnabled = autoIntroEnabled;
    const QString file = CurrentProfilePath();
    return !file.isEmpty() && Profile().Save(file);
}

// ---------------------------------------------------------------- window

TAutoIntroFrm::TAutoIntroFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AutoIntroFrm"));
    setWindowTitle(QStringLiteral("Auto Intro"));
    setModal(true);
    setMinimumSize(200, 255);

    chAutoIntroRules = new QCheckBox(QStringLiteral("Enable auto intro"), this);
    chAutoIntroRules->setObjectName(QStringLiteral("chAutoIntroRules"));
    lvRules = new QListWidget(this);
    lvRules->setObjectName(QStringLiteral("lvRules"));
    lvRules->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRules->setDragDropMode(QAbstractItemView::InternalMove);
    lvRules->setDefaultDropAction(Qt::MoveAction);
    // A scroll area receives its drops through the viewport, so the filter has to sit there to see
    // them before the list does.
    lvRules->viewport()->installEventFilter(this);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btAdd = button("btAdd", QStringLiteral("Add"));
    btEdit = button("btEdit", QStringLiteral("Edit"));
    btRemove = button("btRemove", QStringLiteral("Delete"));
    btMoveUp = button("btMoveUp", QStringLiteral("Up"));
    // The tag is the step MoveClick hands to MoveBy: -1 towards the top, 1 towards the end.
    btMoveUp->setProperty("Tag", -1);
    btMoveDown = button("btMoveDown", QStringLiteral("Down"));
    btMoveDown->setProperty("Tag", 1);
    btHelp = button("btHelp", QStringLiteral("?"));
    btOK = button("btOK", QStringLiteral("OK"));
    btOK->setDefault(true);

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {btAdd, btEdit, btRemove})
        side->addWidget(b);
    side->addSpacing(12);
    side->addWidget(btMoveUp);
    side->addWidget(btMoveDown);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(lvRules, 1);
    middle->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btOK);
    bottom->addWidget(btHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chAutoIntroRules);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    // No is the default button, so pressing Enter in the question keeps the rule.
    ConfirmDelete = [this] {
        return QMessageBox::warning(this, QStringLiteral("Clear"), QStringLiteral("Are you sure?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    EditRule = [this](int index) { return ShowAutoIntroRuleEditor(this, index); };

    connect(lvRules, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // itemChanged also fires when code changes an item, so FillList's own changes must be told
        // apart from a user's click.
        if (FUpdatingList) return;
        TAutoIntroLogic::SetEnabled(lvRules->row(item), item->checkState() == Qt::Checked);
    });
    connect(lvRules, &QListWidget::itemDoubleClicked, this, [this] { EditClick(); });
    connect(btAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(btEdit, &QPushButton::clicked, this, [this] { EditClick(); });
    connect(btRemove, &QPushButton::clicked, this, [this] { RemoveClick(); });
    for (QPushButton* b : {btMoveUp, btMoveDown})
        connect(b, &QPushButton::clicked, this, [this, b] { MoveClick(b->property("Tag").toInt()); });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/auto-intro.htm")); });
    resize(330, 300);
    // Has to follow resize: rect().center() is half the dialog's size, (164, 149) for 330 x 300,
    // and taking it off the owner's centre gives the top left corner.
    if (owner) move(owner->geometry().center() - rect().center());
}

// The flag must stay up from clear() to the last row, because setting flags and check states emits
// itemChanged. The selection is lost here; callers that want one call Select afterwards.
void TAutoIntroFrm::FillList() {
    FUpdatingList = true;
    lvRules->clear();
    for (const TAutoIntroLogic::TRow& r : TAutoIntroLogic::Rows()) {
        auto* item = new QListWidgetItem(r.Caption, lvRules);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       Qt::ItemIsDragEnabled);
        item->setCheckState(r.Checked ? Qt::Checked : Qt::Unchecked);
    }
    FUpdatingList = false;
}

// Asks for the selection and not the current row, since a list can have a current row with nothing
// selected.
int TAutoIntroFrm::Selected() const {
    const QList<QListWidgetItem*> sel = lvRules->selectedItems();
    return sel.isEmpty() ? -1 : lvRules->row(sel.first());
}

void TAutoIntroFrm::Select(int index) {
    lvRules->clearSelection();
    QListWidgetItem* item = lvRules->item(index);
    // An index outside the list has no item; the selection then stays empty.
    if (!item) return;
    lvRules->setCurrentItem(item);
    item->setSelected(true);
    lvRules->scrollToItem(item);
}

// The rows are rebuilt whether or not the editor stored a rule, and none is selected afterwards.
void TAutoIntroFrm::AddClick() {
    if (EditRule) EditRule(-1);
    FillList();
}

void TAutoIntroFrm::EditClick() {
    const int index = Selected();
    if (index < 0) return;
    if (EditRule) EditRule(index);
    FillList();
    // Editing changes a rule in place, so the old index still names the same rule.
    Select(index);
}

void TAutoIntroFrm::RemoveClick() {
    if (TAutoIntroLogic::Delete(Selected(), ConfirmDelete)) FillList();
}

void TAutoIntroFrm::MoveClick(int tag) {
    const int moved = TAutoIntroLogic::MoveBy(Selected(), tag);
    if (moved < 0) return;
    FillList();
    // The selection follows the rule, so pressing the button again moves the same rule one step
    // further.
    Select(moved);
}

void TAutoIntroFrm::showEvent(QShowEvent* event) {
    // Lets a dialog that is shown again save again when it next closes.
    FClosed = false;
    ApplySystemDialogFont(this);
    TranslateWindow(this, QStringLiteral("AutoIntro.Captions"));
    FillList();
    chAutoIntroRules->setChecked(Profile().AutoJinglesEnabled);
    QDialog::showEvent(event);
}

// closeEvent can lead to done() through QDialog's own handling, so the flag stops a second save.
void TAutoIntroFrm::Closing() {
    if (FClosed) return;
    FClosed = true;
    TAutoIntroLogic::Close(chAutoIntroRules->isChecked());
}

void TAutoIntroFrm::closeEvent(QCloseEvent* event) {
    Closing();
    QDialog::closeEvent(event);
}

// The result is not looked at: Escape saves just as OK does, because the edits are already in the
// rules.
void TAutoIntroFrm::done(int result) {
    // OK, Escape and the close box all end here.
    Closing();
    QDialog::done(result);
}

bool TAutoIntroFrm::DropRow(const QObject* source, const QPoint& pos) {
    if (source != lvRules) return false;
    const QModelIndex target = lvRules->indexAt(pos);
    // The dragged row is the list's current row. A drop below the last row has no valid index and
    // is refused.
    if (!target.isValid() || !TAutoIntroLogic::DragDrop(lvRules->currentRow(), target.row())) return false;
    FillList();
    // The rebuild has replaced the items, but a QModelIndex carries its row as a plain number, so
    // that number can still be read.
    Select(target.row());
    return true;
}

bool TAutoIntroFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvRules->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        // The event was sent to the viewport, so its position is already in the coordinates
        // indexAt expects.
        DropRow(drop->source(), drop->position().toPoint());
        // The list itself moves nothing: the rules are the order.
        drop->ignore();
        // Returning true keeps the event from the list's own drop code, which would otherwise
        // reorder rows on its own.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAutoIntroSettings(QWidget* owner) {
    TModalDialog<TAutoIntroFrm> d(owner);
    d.exec();
}

} // namespace kx
