/*
 * Builds a dialog that tests the library's music files in a background run and lets the user act
 * on the ones with problems. StartClick hands the file paths to FRun, which reports each bad file
 * through OnRow into AddRow, while Timer1 drives TimerTick to show progress and finish up. The
 * list itself is the working state: ActionClick reads the checked rows from it, passes their paths
 * to RunValidateAction and removes the rows that were dealt with. The full path in the last column
 * ties a row to its file, so the actions and menu commands all read it from there.
 */
#include "base/frm_validate.h"

#include "base/base_helpers.h"
#include "base/base_link.h"
#include "base/frm_basemain.h"
#include "foundation/ov_datafolder.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kx {

namespace {
// Column numbers of ListView1, in the same order as its header labels. colPath holds the
// unshortened path that identifies the row's file.
enum { colFile, colLocation, colReason, colPath };
}

// Builds the widgets and the menu first and connects the timer and run callbacks at the end,
// because those callbacks write to the list and labels.
TForm8::TForm8(TMainFrm& main, QWidget* parent) : QDialog(parent), Timer1(250), FMain(main) {
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Check music tracks"));
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* found = new QLabel(QStringLiteral("Problem files found:"), this);
    found->setObjectName(QStringLiteral("Label3"));
    Label4 = new QLabel(QStringLiteral("n/a"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    head->addWidget(found);
    head->addSpacing(4);
    head->addWidget(Label4);
    head->addStretch();
    Label2 = new QLabel(QStringLiteral("Starting..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->hide();
    head->addWidget(Label2);
    top->addLayout(head);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Location"), QStringLiteral("Reason"),
                                QStringLiteral("Path")});
    ListView1->setColumnWidth(colFile, 200);
    ListView1->setColumnWidth(colLocation, 220);
    ListView1->setColumnWidth(colReason, 260);
    // One pixel wide, so the path is practically out of sight yet can be read from the row.
    ListView1->setColumnWidth(colPath, 1);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see key presses before the tree handles them.
    ListView1->installEventFilter(this);
    top->addWidget(ListView1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(QStringLiteral("Open file location"), this, [this] { OpenLocationClick(); })
        ->setObjectName(QStringLiteral("Openfilelocation1"));
    QAction* cue = PopupMenu1->addAction(QStringLiteral("Cue Bench..."), this, [this] { CueBenchClick(); });
    cue->setObjectName(QStringLiteral("CueBench1"));
    cue->setShortcut(QKeySequence(Qt::ALT | Qt::Key_1));
    // Adding the action to the dialog as well makes Alt+1 work while the popup menu is closed.
    addAction(cue);
    // As in the library window: a track editor that is not installed is
    // named in its item, which stays off.
    if (!FMain.CuebenchInstalled()) {
        // An empty setting falls back to the program folder, as in CueBenchClick. The name is
        // appended without a separator, so the folder has to end in one.
        const QString folder = FMain.CuebenchFolder.isEmpty() ? ProgramFolder() : FMain.CuebenchFolder;
        cue->setText(
            OutsideProgramMissingText(QStringLiteral("Cue Bench"), folder + QStringLiteral("Cuebench")));
        cue->setEnabled(false);
    }
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Check/uncheck (Space)"), this, [this] { ToggleChecks(); })
        ->setObjectName(QStringLiteral("Checkuncheck1"));
    // The tree reports the click in viewport coordinates, hence the mapping through viewport() and
    // not through the tree itself.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(p)); });

    auto* bottom = new QHBoxLayout;
    auto* with = new QGroupBox(QStringLiteral("With selected:"), this);
    with->setObjectName(QStringLiteral("GroupBox1"));
    auto* wl = new QHBoxLayout(with);
    auto button = [this](QLayout* l, const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        l->addWidget(b);
        return b;
    };
    btDelLib = button(wl, "btDelLib", QStringLiteral("Delete from library"));
    btDelDisk = button(wl, "btDelDisk", QStringLiteral("Delete from disk"));
    btMove = button(wl, "btMove", QStringLiteral("Move to..."));
    bottom->addWidget(with);
    bottom->addStretch();
    btStart = button(bottom, "btStart", QStringLiteral("Start"));
    btStop = button(bottom, "btStop", QStringLiteral("Stop"));
    btClose = button(bottom, "btClose", QStringLiteral("Close"));
    btStop->setEnabled(false);
    btStart->setDefault(true);
    top->addLayout(bottom);
    connect(btStart, &QPushButton::clicked, this, [this] { StartClick(); });
    connect(btStop, &QPushButton::clicked, this, [this] { StopClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { CloseClick(); });
    // The numbers become TValidateAction values by a cast in ActionClick, so they must match the
    // order of that enum.
    connect(btDelLib, &QPushButton::clicked, this, [this] { ActionClick(0); });
    connect(btDelDisk, &QPushButton::clicked, this, [this] { ActionClick(1); });
    connect(btMove, &QPushButton::clicked, this, [this] { ActionClick(2); });
    resize(780, 460);

    Timer1.OnTimer = [this] { TimerTick(); };
    FRun.OnRow = [this](const TValidateRow& row) { AddRow(row); };
    TranslateBaseForm(this, QStringLiteral("Validate.Captions"));
}

// Ends the run while the list and labels that its callback uses still exist; as child widgets they
// are destroyed later, by the base class.
TForm8::~TForm8() { FRun.Stop(); }

void TForm8::closeEvent(QCloseEvent* e) {
    FRun.Stop();
    Timer1.Stop();
    QDialog::closeEvent(e);
}

// Ends any earlier run before clearing the list, then starts over with fresh labels. The run gets
// a list of path strings taken at this moment, so files added to the library later are not tested.
void TForm8::StartClick() {
    FRun.Stop();
    ListView1->clear();
    Label2->setText(QStringLiteral("Starting..."));
    Label2->show();
    Label4->setText(QStringLiteral("n/a"));
    btStart->setEnabled(false);
    btStop->setEnabled(true);
    QStringList paths;
    for (const TBaseEntry* e : FMain.Library().List())
        paths << e->E.filename;
    FRun.Start(paths);
    Timer1.Start();
}

void TForm8::StopClick() {
    FRun.Stop();
    btStart->setEnabled(true);
    btStop->setEnabled(false);
    Label2->hide();
}

// Polls the run's counters, and once all files are counted puts the buttons back and shows the
// final result.
void TForm8::TimerTick() {
    const int total = FRun.Total();
    const int count = FRun.Counter();
    // Skips the division when there are no files. Otherwise 5 of 8 files gives 62.5, which lround
    // turns into 63%.
    if (total != 0)
        Label2->setText(QStringLiteral("Testing file %1 of %2 (%3%)")
                            .arg(count)
                            .arg(total)
                            .arg(int(std::lround(count * 100.0 / total))));
    // With an empty library this is 0 >= 0, so the first tick already finishes the run and shows a
    // count of 0.
    if (count >= total) {
        btStart->setEnabled(true);
        btStop->setEnabled(false);
        Timer1.Stop();
        Label2->hide();
        // Rows found last may still wait in the main thread's queue.
        ProcessMainThreadQueue();
        // Read after the queue has been processed, so that the late rows are part of the count.
        // Files that could not be tested are reported separately from the problem rows.
        QString text = QString::number(ListView1->topLevelItemCount());
        if (FRun.Failed() > 0) text += QStringLiteral(" (%1 could not be tested, see the log)").arg(FRun.Failed());
        Label4->setText(text);
        // The problem list takes the keys for checking and the actions.
        if (ListView1->topLevelItemCount() > 0) {
            ListView1->setFocus();
            ListView1->setCurrentItem(ListView1->topLevelItem(0));
        }
    }
}

// Passing ListView1 to the item's constructor appends the row to the list, which then owns it.
void TForm8::AddRow(const TValidateRow& row) {
    const QFileInfo fi(row.Path);
    auto* item = new QTreeWidgetItem(ListView1);
    item->setText(colFile, fi.fileName());
    item->setText(colLocation, QDir::toNativeSeparators(fi.path()) + QDir::separator());
    item->setText(colReason, row.Reason);
    // Stored exactly as the run delivered it, without native separators, because ActionClick
    // compares this text with the paths that come back.
    item->setText(colPath, row.Path);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Setting a state is what makes the check box appear. Rows start unchecked, so an action
    // touches only files the user has marked.
    item->setCheckState(colFile, Qt::Unchecked);
}

// Runs one action on the checked rows, not the selected ones. If three are checked and two are
// reported done, two rows vanish, the third stays checked for another try and the message says 2.
void TForm8::ActionClick(int tag) {
    QString folder;
    if (tag == 2) {
        folder = FMain.Dialogs().ChooseFolder(QString());
        // Cancelling the folder choice leaves before anything has been changed.
        if (folder.isEmpty()) return;
    }
    QStringList paths;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->checkState(colFile) == Qt::Checked)
            paths << ListView1->topLevelItem(i)->text(colPath);
    const QStringList done = RunValidateAction(FMain.Library(), TValidateAction(tag), paths, folder);
    // Goes from the bottom up because taking a row out shifts the ones below it. takeTopLevelItem
    // hands the item over to the caller, so it must be deleted here.
    for (int i = ListView1->topLevelItemCount() - 1; i >= 0; --i)
        if (done.contains(ListView1->topLevelItem(i)->text(colPath))) delete ListView1->takeTopLevelItem(i);
    FMain.ResetFilter();
    FMain.UpdateCounters(FMain.Library().RowCount());
    FMain.Dialogs().Message(QStringLiteral("Completed. %1 items processed.").arg(done.size()),
                            QStringLiteral("Completed"), TBaseAsk::Info);
}

// Falls back to the current row, which can exist without being selected. The result is empty when
// there is neither, and callers then do nothing.
QString TForm8::SelectedPath() const {
    const QList<QTreeWidgetItem*> sel = ListView1->selectedItems();
    QTreeWidgetItem* item = sel.isEmpty() ? ListView1->currentItem() : sel.first();
    return item ? item->text(colPath) : QString();
}

void TForm8::OpenLocationClick() {
    const QString path = SelectedPath();
    if (!path.isEmpty()) OpenFolderAndSelect(path);
}

void TForm8::CueBenchClick() {
    const QString path = SelectedPath();
    if (path.isEmpty()) return;
    const QString folder = FMain.CuebenchFolder.isEmpty() ? ProgramFolder() : FMain.CuebenchFolder;
    // Passes 0 as the id when the main window has no endpoint.
    StartCuebench(BaseCuebenchArgs(folder, path, FMain.CommandLine().ProfileFile,
                                   FMain.Endpoint ? FMain.Endpoint->Id() : 0),
                  -1, this, {});
}

void TForm8::ToggleChecks() {
    const QList<QTreeWidgetItem*> sel = ListView1->selectedItems();
    if (sel.isEmpty()) return;
    // One state is chosen for all rows so that a mixed selection ends up uniform: if the first is
    // checked and two others are not, all three become unchecked.
    const Qt::CheckState to = sel.first()->checkState(colFile) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    for (QTreeWidgetItem* item : sel)
        item->setCheckState(colFile, to);
}

bool TForm8::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ListView1 && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
        ToggleChecks();
        // Swallows the key; otherwise the tree would also apply its own handling of Space.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void ShowTrackValidation(TMainFrm& main) {
    // The dialog lives on the stack and exec() blocks until it closes, so its destructor ends the
    // run before this function returns.
    TForm8 f(main, &main);
    CenterWindowOver(&f, &main);
    f.exec();
}

} // namespace kx
