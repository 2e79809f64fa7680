/*
 * Edits an event's action text as a list of rows in a modal dialog. ShowEventActions splits the
 * text into rows, runs the dialog and joins the rows back only on OK. TEventActionsLogic holds the
 * rows and the selected index and does the changes without a display; the form asks its questions
 * through replaceable callbacks, passes the answers to the logic and then redraws the list with
 * ShowRows. The list widget is therefore only a view: handlers that act on a chosen row must call
 * SyncSelection first, so that the logic's index matches what the operator sees.
 */
#include "mainwindow/frm_eventactions.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "mainwindow/frm_addcommand.h"
#include "mainwindow/frm_rename.h"
#include "scheduler/frm_schedulewiz.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QCursor>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

namespace kx {

QStringList SplitEventActions(const QString& actions) {
    // Static, so the pattern is built once. Skipping empty parts drops blank lines, but a line of
    // spaces still becomes a row here and goes only in JoinEventActions: "a\r\n\r\n \nb" gives
    // "a", " " and "b".
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    return actions.split(lineBreak, Qt::SkipEmptyParts);
}

QString JoinEventActions(const QStringList& rows) {
    QStringList kept;
    for (const QString& r : rows)
        if (!r.trimmed().isEmpty()) kept << r;
    return kept.join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------- logic

void TEventActionsLogic::AddFiles(const QStringList& files) {
    // Going through AddAction skips blank names and leaves the last added file selected. An empty
    // list changes neither the rows nor the selection.
    for (const QString& f : files) AddAction(f);
}

void TEventActionsLogic::AddCommand(const QString& fileName) {
    AddAction(CommandFromItemName(fileName));
}

void TEventActionsLogic::AddAction(const QString& action) {
    if (action.trimmed().isEmpty()) return;
    Rows << action;
    Selected = int(Rows.size()) - 1;
}

// The target is the row's index after the move, because QList::move takes the row out before
// putting it back. With A B C D, from 0 to 2 gives B C A D, and the selection follows the row to
// 2.
bool TEventActionsLogic::MoveRow(int from, int target) {
    if (Rows.isEmpty() || from < 0 || from >= Rows.size()) return false;
    // Any target out of range means the last row, not only -1. The comparison with from comes
    // after this, so dropping the last row below the list counts as no move.
    if (target < 0 || target >= Rows.size()) target = int(Rows.size()) - 1;
    if (target == from) return false;
    Rows.move(from, target);
    Selected = target;
    return true;
}

bool TEventActionsLogic::DeleteSelected() {
    if (Selected < 0 || Selected >= Rows.size()) return false;
    Rows.removeAt(Selected);
    // The index stays, so the row that followed the deleted one becomes selected. Of three rows,
    // deleting index 0 keeps 0, deleting index 2 steps back to 1; deleting the only row leaves -1.
    Selected = Rows.isEmpty() ? -1 : std::min<int>(Selected, int(Rows.size()) - 1);
    return true;
}

bool TEventActionsLogic::EditSelected(const TEditSpecialAction& editSpecial,
                                      const std::function<bool(QString& text)>& askText) {
    if (Selected < 0 || Selected >= Rows.size()) return false;
    // A reference into Rows, held while the editors run: neither callback may add or remove rows,
    // or the reference could dangle.
    QString& row = Rows[Selected];
    QString newText;
    // Without a special editor the row counts as plain text (0) and goes to the text query.
    const int special = editSpecial ? editSpecial(row, newText) : 0;
    if (special == 2) {
        if (newText == row) return false;
        row = newText;
        return true;
    }
    if (special != 0 || !askText) return false; // a special item left as it was
    // The query works on a copy, so a cancelled one leaves the row as it was even if it has
    // changed the text.
    QString text = row;
    if (!askText(text) || text == row) return false;
    row = text;
    return true;
}

// ---------------------------------------------------------------- window

namespace {

// The list: drags its rows inside itself only, Delete and double click go
// to the form.
class TActionsList : public QListWidget {
public:
    TActionsList(TEventActionsFrm* form) : QListWidget(form), FForm(form) {}

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        // The source is null for a drag from another program and another object for a drag from
        // elsewhere in this one, so both are refused.
        if (e->source() == this)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (e->source() == this)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override {
        // The row is moved here; the view must not move or remove it again.
        FForm->DropRowAt(e->position().toPoint(), e->source());
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Only the plain key deletes; with Shift or Ctrl held it goes to the base class like other
        // keys.
        if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
            FForm->DeleteClick();
            return;
        }
        QListWidget::keyPressEvent(e);
    }

private:
    TEventActionsFrm* FForm;
};

QPushButton* IconButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    return b;
}

} // namespace

TEventActionsFrm::TEventActionsFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("EventActionsFrm"));
    setWindowTitle(QStringLiteral("Event Actions"));

    auto* list = new TActionsList(this);
    lActions2 = list;
    lActions2->setObjectName(QStringLiteral("lActions2"));
    lActions2->setSelectionMode(QAbstractItemView::SingleSelection);
    lActions2->setDragEnabled(true);
    lActions2->setAcceptDrops(true);
    // This mode by itself would also accept drags from outside; the drag handlers of TActionsList
    // narrow it to the list's own rows.
    lActions2->setDragDropMode(QAbstractItemView::DragDrop);
    lActions2->setDefaultDropAction(Qt::MoveAction);
    // No editing in place: a text changed inside the widget would not reach FLogic.Rows, which is
    // what OK returns.
    lActions2->setEditTriggers(QAbstractItemView::NoEditTriggers);

    BitBtn3 = IconButton(this, "BitBtn3", QStringLiteral("Add action"), QStyle::SP_FileDialogNewFolder);
    BitBtn4 = IconButton(this, "BitBtn4", QStringLiteral("Edit action"), QStyle::SP_FileDialogDetailedView);
    BitBtn9 = IconButton(this, "BitBtn9", QStringLiteral("Delete action"), QStyle::SP_TrashIcon);
    BitBtn1 = IconButton(this, "BitBtn1", QStringLiteral("Wizard..."), QStyle::SP_FileDialogContentsView);
    BitBtn2 = IconButton(this, "BitBtn2", QStringLiteral("Track or playlist..."), QStyle::SP_FileIcon);
    BitBtn1->hide();
    BitBtn2->hide();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Addtrackorplaylist1 = PopupMenu1->addAction(QStringLiteral("Track or playlist..."));
    Addtrackorplaylist1->setObjectName(QStringLiteral("Addtrackorplaylist1"));
    Command1 = PopupMenu1->addAction(QStringLiteral("Command..."));
    Command1->setObjectName(QStringLiteral("Command1"));
    PopupMenu1->addSeparator();
    Wizard1 = PopupMenu1->addAction(QStringLiteral("Wizard..."));
    Wizard1->setObjectName(QStringLiteral("Wizard1"));

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {BitBtn3, BitBtn4, BitBtn9, BitBtn1, BitBtn2}) side->addWidget(b);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(lActions2, 1);
    top->addLayout(side);
    // Button1 and Button2 are null until this call sets them, so they can be named only after it.
    QHBoxLayout* buttons = OkCancelRow(this, Button1, Button2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(480, 300);

    KxPosSave1 = new TKxPosSave(this);
    KxPosSave1->setObjectName(QStringLiteral("KxPosSave1"));
    KxPosSave1->SetKey(QStringLiteral("OV.EventActions"));
    KxPosSave1->SetIniFileName(DataFolder() + QStringLiteral("windowpos.ini"));

    // FileFilter is read when the question is asked, not here, so the caller can set it after
    // construction.
    ChooseFiles = [this] {
        return ChooseOpenFiles(this, QStringLiteral("Open"), {}, FileFilter, true);
    };
    AskCommand = [this](QString& fileName) { return ShowInsertCommand(this, fileName); };
    AskWizard = [this](QString& action) { return ShowScheduleWizard(this, false, action); };
    AskText = [](QString& text) { return ShowRenameQuery(QStringLiteral("Edit"), {}, text); };
    ConfirmDelete = [this] {
        QMessageBox box(QMessageBox::Warning, QString(), LangStr(31), QMessageBox::Yes | QMessageBox::No, this);
        return box.exec() == QMessageBox::Yes;
    };

    // A mouse-up on the add button opens its menu at the pointer.
    connect(BitBtn3, &QPushButton::clicked, this, [this] { PopupMenu1->popup(QCursor::pos()); });
    connect(BitBtn4, &QPushButton::clicked, this, &TEventActionsFrm::EditClick);
    connect(BitBtn9, &QPushButton::clicked, this, &TEventActionsFrm::DeleteClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TEventActionsFrm::Wizard1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TEventActionsFrm::AddtrackorplaylistClick);
    connect(Addtrackorplaylist1, &QAction::triggered, this, &TEventActionsFrm::AddtrackorplaylistClick);
    connect(Command1, &QAction::triggered, this, &TEventActionsFrm::Command1Click);
    connect(Wizard1, &QAction::triggered, this, &TEventActionsFrm::Wizard1Click);
    connect(lActions2, &QListWidget::itemDoubleClicked, this, [this] { EditClick(); });
    // Follows the current row as the operator moves through the list. ShowRows blocks this signal
    // while it refills the list.
    connect(lActions2, &QListWidget::currentRowChanged, this, [this](int row) { FLogic.Selected = row; });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TEventActionsFrm::~TEventActionsFrm() = default;

void TEventActionsFrm::ShowRows() {
    // Without the blocker, clear() would report current row -1, the handler would store it in
    // FLogic.Selected, and the selection would be lost before setCurrentRow reads it.
    const QSignalBlocker block(lActions2);
    lActions2->clear();
    lActions2->addItems(FLogic.Rows);
    lActions2->setCurrentRow(FLogic.Selected);
}

QStringList TEventActionsFrm::Rows() const {
    return FLogic.Rows;
}

void TEventActionsFrm::SetRows(const QStringList& rows) {
    FLogic.Rows = rows;
    FLogic.Selected = -1;
    ShowRows();
}

// A row can be current without being selected, for instance after Ctrl+click deselects it, and
// currentRowChanged does not fire then. Asking the list again keeps edit, delete and drop from
// acting on a row that is not highlighted.
void TEventActionsFrm::SyncSelection() {
    FLogic.Selected = lActions2->currentItem() && lActions2->currentItem()->isSelected() ? lActions2->currentRow()
                                                                                          : -1;
}

void TEventActionsFrm::AddtrackorplaylistClick() {
    if (!ChooseFiles) return;
    FLogic.AddFiles(ChooseFiles());
    ShowRows();
}

void TEventActionsFrm::Command1Click() {
    QString fileName;
    if (!AskCommand || !AskCommand(fileName)) return;
    FLogic.AddCommand(fileName);
    ShowRows();
}

void TEventActionsFrm::Wizard1Click() {
    QString action;
    if (!AskWizard || !AskWizard(action)) return;
    FLogic.AddAction(action);
    ShowRows();
}

void TEventActionsFrm::EditClick() {
    SyncSelection();
    if (FLogic.EditSelected(EditSpecial, AskText)) ShowRows();
}

// Serves both the button and the Delete key in the list, so both ask first. An unset ConfirmDelete
// counts as No.
void TEventActionsFrm::DeleteClick() {
    SyncSelection();
    if (!ConfirmDelete || !ConfirmDelete()) return;
    if (FLogic.DeleteSelected()) ShowRows();
}

bool TEventActionsFrm::DropRowAt(QPoint pos, const QObject* source) {
    if (source != lActions2) return false;
    // The dragged row is taken to be the selected one; with none selected, MoveRow refuses the -1.
    SyncSelection();
    const QModelIndex at = lActions2->indexAt(pos);
    // Below all rows means the last row; a drop elsewhere off the rows moves nothing.
    int target = at.isValid() ? at.row() : -1;
    if (!at.isValid()) {
        const int last = lActions2->count() - 1;
        // The empty list is tested first, so item(last) is not asked for -1. The row's rectangle
        // and pos are both in viewport coordinates, so this holds for a scrolled list too. If the
        // last row ends at y 59, a drop at 80 moves to the end, while one beside the rows at 40
        // does nothing.
        if (last < 0 || pos.y() <= lActions2->visualItemRect(lActions2->item(last)).bottom()) return false;
        target = last;
    }
    if (!FLogic.MoveRow(FLogic.Selected, target)) return false;
    ShowRows();
    return true;
}

void TEventActionsFrm::showEvent(QShowEvent* event) {
    TranslateWindow(this, QStringLiteral("EventActions"));
    PrepareDialog(this);
    if (SettingsModuleReady() && SystemIni().ScreenReaderMode()) BitBtnHintsToCaptions(this);
    KxPosSave1->RestorePos();
    // Must follow RestorePos, since a stored position may lie on a screen that is no longer there.
    EnsureFormOnScreen(this);
    QDialog::showEvent(event);
}

// QDialog's accept and reject both end here, so the position is saved on Cancel as well as on OK.
void TEventActionsFrm::done(int result) {
    KxPosSave1->SavePos();
    QDialog::done(result);
}

// On Cancel, actions is left untouched. On OK it is rewritten even if no row was edited, so its
// line breaks may change: "a\nb" comes back as "a\r\nb".
bool ShowEventActions(QWidget* owner, QString& actions, const QString& fileFilter,
                      const TEditSpecialAction& editSpecial) {
    TModalDialog<TEventActionsFrm> d(owner);
    d->FileFilter = fileFilter;
    d->EditSpecial = editSpecial;
    d->SetRows(SplitEventActions(actions));
    if (d.exec() != QDialog::Accepted) return false;
    actions = JoinEventActions(d->Rows());
    return true;
}

} // namespace kx
