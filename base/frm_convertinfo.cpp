/*
 * Two dialogs that start, poll and stop a background-style job through the same Start and Stop
 * row. The conversion dialog checks both stores, asks for confirmation, then starts its timer and
 * job; the cleanup dialog keeps its timer running from construction and ignores ticks while its
 * job is idle. In both, TimerTick carries the job's state into the widgets and resets the buttons
 * at the end. Closing either dialog goes through done(), which stops timer and job before the
 * dialog ends.
 */
#include "base/frm_convertinfo.h"

#include "base/base_helpers.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kx {

namespace {

// The "Start" and "Stop" row (Stop disabled while idle), wired to the
// dialog's handlers; the timer calls tick.
template <typename TDlg>
void AddStartStop(TDlg* dlg, QVBoxLayout* v, TTimer& timer) {
    // A template, since the two dialogs share member names but no base class of their own. The
    // timer callback holds a plain pointer to the dialog, which is valid because the dialog owns
    // the timer.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    dlg->btStart = new QPushButton(QStringLiteral("Start"), dlg);
    dlg->btStart->setObjectName(QStringLiteral("btStart"));
    dlg->btStop = new QPushButton(QStringLiteral("Stop"), dlg);
    dlg->btStop->setObjectName(QStringLiteral("btStop"));
    dlg->btStop->setEnabled(false);
    row->addWidget(dlg->btStart);
    row->addWidget(dlg->btStop);
    v->addLayout(row);
    QObject::connect(dlg->btStart, &QPushButton::clicked, dlg, [dlg] { dlg->btStartClick(); });
    QObject::connect(dlg->btStop, &QPushButton::clicked, dlg, [dlg] { dlg->btStopClick(); });
    timer.OnTimer = [dlg] { dlg->TimerTick(); };
}

} // namespace

// ------------------------------------------------------------ conversion

TConvertAddInfoFrm::TConvertAddInfoFrm(IBaseDialogs& dialogs, TDatabaseParams params,
                                       std::function<QStringList()> selection, QWidget* parent)
    : QDialog(parent), FDialogs(dialogs), FSelection(std::move(selection)), FJob(std::move(params)),
      FTimer(std::make_unique<TTimer>(300)) {
    setObjectName(QStringLiteral("ConvertAddInfoFrm"));
    setWindowTitle(QStringLiteral("Convert Additional Info"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    QStringList stores = {QStringLiteral("File tag (APEv2)"), QStringLiteral("Database (SQLite)"),
                          QStringLiteral("Database (MySQL)")};
    // The store names as the player's settings show them.
    const QString lang = QFileInfo(GetLangFileName()).path() + QStringLiteral("/lang.ini");
    // The key number is also the combo box index: ai0, ai1 and ai2 name the entries 0, 1 and 2
    // that btStartClick() hands to the job. A translation may change the words but not the order.
    // The built-in name is passed as the default.
    if (QFileInfo::exists(lang)) {
        const TKxIniFile ini(lang);
        for (int i = 0; i < 3; ++i)
            stores[i] = DequoteLangValue(
                ini.ReadString(QStringLiteral("Settings.Other"), QStringLiteral("ai%1").arg(i), stores[i]));
    }
    cbFrom = new QComboBox(this);
    cbFrom->setObjectName(QStringLiteral("cbFrom"));
    cbTo = new QComboBox(this);
    cbTo->setObjectName(QStringLiteral("cbTo"));
    for (QComboBox* cb : {cbFrom, cbTo}) {
        cb->addItems(stores);
        // Nothing is preselected, so the user has to choose both stores; btStartClick() refuses an
        // index of -1.
        cb->setCurrentIndex(-1);
    }
    auto* lbFrom = new QLabel(QStringLiteral("From"), this);
    lbFrom->setObjectName(QStringLiteral("Label1"));
    auto* lbTo = new QLabel(QStringLiteral("To"), this);
    lbTo->setObjectName(QStringLiteral("Label2"));
    form->addRow(lbFrom, cbFrom);
    form->addRow(lbTo, cbTo);
    v->addLayout(form);
    lbProgress = new QLabel(this);
    lbProgress->setObjectName(QStringLiteral("lbProgress"));
    lbProgress->setVisible(false);
    v->addWidget(lbProgress);
    AddStartStop(this, v, *FTimer);
    TranslateBaseForm(this, QStringLiteral("Convertinfo.Captions"));
    // Measured after translation, so that the captions in use set the size. A hint 300 wide
    // becomes 380, one of 420 stays.
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
}

// Defined here because the header only forward-declares TTimer, and unique_ptr needs the complete
// type to delete it.
TConvertAddInfoFrm::~TConvertAddInfoFrm() = default;

void TConvertAddInfoFrm::btStartClick() {
    if (cbFrom->currentIndex() < 0 || cbTo->currentIndex() < 0) {
        FDialogs.Message(QStringLiteral("No source or destination selected."), QStringLiteral("Error"),
                         TBaseAsk::Error);
        return;
    }
    // An answer other than Yes returns before a button or the job has been touched.
    if (FDialogs.Message(LangStr(31), QStringLiteral("Convert"), TBaseAsk::YesNo) != TBaseAnswer::Yes) return;
    btStart->setEnabled(false);
    btStop->setEnabled(true);
    lbProgress->clear();
    lbProgress->setVisible(true);
    FTimer->Start();
    // The selection is fetched now, so the rows selected when Start is confirmed count, not those
    // selected when the dialog opened. Without a callback the job gets an empty list.
    FJob.Start(FSelection ? FSelection() : QStringList(), cbFrom->currentIndex(), cbTo->currentIndex());
}

void TConvertAddInfoFrm::btStopClick() {
    FJob.Stop();
    btStart->setEnabled(true);
    btStop->setEnabled(false);
    lbProgress->setVisible(false);
    FTimer->Stop();
}

// An empty label keeps the previous text on screen. The last tick resets the controls as
// btStopClick() does, but leaves the job alone because Tick() has reported it finished.
void TConvertAddInfoFrm::TimerTick() {
    QString label, message;
    const bool finished = FJob.Tick(&label, &message);
    if (!label.isEmpty()) lbProgress->setText(label);
    if (!finished) return;
    btStart->setEnabled(true);
    btStop->setEnabled(false);
    lbProgress->setVisible(false);
    FTimer->Stop();
    // Comes after the timer is stopped, so that a message box running its own event loop cannot
    // let in another tick and report the end twice.
    FDialogs.Message(message, QStringLiteral("Finished"), TBaseAsk::Info);
}

void TConvertAddInfoFrm::done(int r) {
    // The timer goes first, so no further tick polls a job that is being stopped.
    FTimer->Stop();
    FJob.Stop();
    QDialog::done(r);
}

// ------------------------------------------------------------ cleanup

TCleanupFrm::TCleanupFrm(std::function<TdmSQLite*()> db, QWidget* parent)
    : QDialog(parent), FDb(std::move(db)), FTimer(std::make_unique<TTimer>(200)) {
    setObjectName(QStringLiteral("CleanupFrm"));
    setWindowTitle(QStringLiteral("Cleanup"));
    auto* v = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Delete entries for non-existent files from the cache database"), this);
    text->setObjectName(QStringLiteral("Label1"));
    v->addWidget(text);
    lbProgress = new QLabel(this);
    lbProgress->setObjectName(QStringLiteral("lbProgress"));
    v->addWidget(lbProgress);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    v->addWidget(ProgressBar1);
    AddStartStop(this, v, *FTimer);
    TranslateBaseForm(this, QStringLiteral("CacheCleanup.Captions"));
    lbProgress->clear();
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
    // Started once and left running between jobs; Start and Stop here change the job and the
    // buttons, not the timer.
    FTimer->Start();
}

TCleanupFrm::~TCleanupFrm() = default;

void TCleanupFrm::btStartClick() {
    btStop->setEnabled(true);
    btStart->setEnabled(false);
    // The database is looked up again at each start. A missing callback passes null to the job.
    FJob.Start(FDb ? FDb() : nullptr);
}

void TCleanupFrm::btStopClick() {
    btStop->setEnabled(false);
    btStart->setEnabled(true);
    FJob.Stop();
}

// At 42.36 the label reads 42.4% and the bar stands at 42. At 99.6 the bar already rounds to 100,
// but the job goes on, since the end is tested on the unrounded value. Reaching 100 runs the Stop
// handler, which also resets the buttons.
void TCleanupFrm::TimerTick() {
    if (!FJob.Running()) return;
    const float p = FJob.Progress();
    lbProgress->setText(QString::asprintf("%.1f%%", double(p)));
    ProgressBar1->setValue(std::min(100, int(std::lround(p))));
    if (p >= 100) btStopClick();
}

void TCleanupFrm::done(int r) {
    FTimer->Stop();
    // Reuses the Stop handler, so closing in the middle of a cleanup ends the job too.
    btStopClick();
    QDialog::done(r);
}

} // namespace kx
