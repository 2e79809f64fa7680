/*
 * Builds one dialog layout for three kinds of scan and drives a TScanJob that the dialog refers to
 * but does not own. The job's kind picks a row of texts from a table and decides whether a
 * threshold box exists. Start hands the selected files and the options to the job; a 300 ms timer
 * then polls the job, shows its progress and reports the end. Closing stops the timer and, except
 * for BPM, the job as well.
 */
#include "base/frm_scans.h"

#include "base/base_helpers.h"
#include "foundation/ov_baseini.h"
#include "toolkit/kx_timer.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

struct TScanFormTexts {
    const char* Name;
    const char* Section;
    const char* Title;
    const char* Explanation;
    const char* Skip;
    const char* Remove;
};

// Indexed by the integer value of TScanKind, so the rows must stay in the order of its
// enumerators, and a new kind needs a row here.
const TScanFormTexts kForms[] = {
    {"ScanMixFrm", "Mixpoint.Captions", "Mix point", "Scan selected music tracks and set Mix point",
     "Skip tracks with Mix set", "Remove Mix point"},
    {"ScanFrm", "Silence.Captions", "Remove silence",
     "Scan selected music tracks and set Cue In (Start) and Cue Out (End) marks",
     "Skip tracks with Start and/or End set", "Remove Start and End marks"},
    {"BPMScanFrm", "BPM.Captions", "BPM Scan", "Scan selected music tracks and set BPM value in tags",
     "Skip tracks with BPM tag set", "Remove BPM tag"},
};

} // namespace

TScanFormBase::TScanFormBase(TScanJob& job, IBaseDialogs& dialogs, TBaseIni& ini,
                             std::function<std::vector<TScanFile>()> selection, QWidget* parent)
    : QDialog(parent), FJob(job), FDialogs(dialogs), FIni(ini), FSelection(std::move(selection)),
      FTimer(std::make_unique<TTimer>(300)) {
    const TScanFormTexts& t = kForms[int(job.Kind())];
    setObjectName(QLatin1String(t.Name));
    setWindowTitle(QLatin1String(t.Title));
    auto* v = new QVBoxLayout(this);
    Label1 = new QLabel(QLatin1String(t.Explanation), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    v->addWidget(Label1);
    cbSkip = new QCheckBox(QLatin1String(t.Skip), this);
    cbSkip->setObjectName(QStringLiteral("cbSkip"));
    cbSkip->setChecked(true);
    v->addWidget(cbSkip);
    cbRemove = new QCheckBox(QLatin1String(t.Remove), this);
    cbRemove->setObjectName(QStringLiteral("cbRemove"));
    v->addWidget(cbRemove);
    // Only the mix-point job gets this box. For the other kinds uMixThreshold stays null, which
    // Button1Click and done allow for.
    if (job.Kind() == TScanKind::Mix) {
        auto* row = new QHBoxLayout;
        auto* lb = new QLabel(QStringLiteral("Threshold"), this);
        lb->setObjectName(QStringLiteral("Label3"));
        uMixThreshold = new QDoubleSpinBox(this);
        uMixThreshold->setObjectName(QStringLiteral("uMixThreshold"));
        uMixThreshold->setRange(-90, 100);
        uMixThreshold->setDecimals(1);
        uMixThreshold->setSingleStep(0.1);
        uMixThreshold->setValue(FIni.MixThreshold());
        auto* db = new QLabel(QStringLiteral("dB"), this);
        db->setObjectName(QStringLiteral("Label4"));
        row->addWidget(lb);
        row->addWidget(uMixThreshold);
        row->addWidget(db);
        row->addStretch(1);
        v->addLayout(row);
    }
    Label2 = new QLabel(QStringLiteral("Starting..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setVisible(false);
    v->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("Start"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Stop"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setEnabled(false);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    v->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    FTimer->OnTimer = [this] { Timer1Timer(); };
    TranslateBaseForm(this, QLatin1String(t.Section));
    // Measured after the translation, so that longer captions still fit. A hint of 380 by 150
    // becomes 420 by 150; one that is 500 wide stays 500.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

TScanFormBase::~TScanFormBase() = default;

// Removal asks first, and any answer but Yes leaves the dialog and the job as they were. The
// threshold is 0 for the kinds without the box.
void TScanFormBase::Button1Click() {
    const double threshold = uMixThreshold ? uMixThreshold->value() : 0.0;
    const bool remove = cbRemove->isChecked();
    if (remove) {
        const TScanTexts texts = ScanTexts(FJob.Kind());
        if (FDialogs.Message(texts.Confirm, texts.ConfirmCaption, TBaseAsk::YesNo) != TBaseAnswer::Yes) return;
    }
    Label2->setText(QStringLiteral("Starting..."));
    Label2->setVisible(true);
    FTimer->Start();
    Button1->setEnabled(false);
    Button2->setEnabled(true);
    // The question has been asked: the job starts without asking again.
    FJob.Start(FSelection ? FSelection() : std::vector<TScanFile>{}, cbSkip->isChecked(), remove, threshold,
               false);
}

// The timer keeps running here: if a later tick reports the job as finished, the closing message
// still appears.
void TScanFormBase::Button2Click() {
    FJob.Stop();
    Button1->setEnabled(true);
    Button2->setEnabled(false);
    Label2->setVisible(false);
}

void TScanFormBase::Timer1Timer() {
    QString label, message;
    const bool finished = FJob.Tick(&label, &message);
    // Stop hides the label, so progress text that comes later is dropped.
    if (!label.isEmpty() && Label2->isVisible()) Label2->setText(label);
    if (!finished) return;
    Button1->setEnabled(true);
    Button2->setEnabled(false);
    // Stopped before the message opens: a modal box goes on handling events, and a running timer
    // would enter this method again.
    FTimer->Stop();
    Label2->setVisible(false);
    FDialogs.Message(message, QStringLiteral("Finished"), TBaseAsk::Info);
}

// Accepting, rejecting and closing the window all end here. The threshold is stored at this point
// whether or not a scan was started; the check of the kind also keeps the null box from being
// read.
void TScanFormBase::done(int r) {
    FTimer->Stop();
    if (FJob.Kind() == TScanKind::Mix) FIni.MixThreshold = uMixThreshold->value();
    // The BPM scan runs on; the others end with their dialog.
    if (FJob.Kind() != TScanKind::BPM) FJob.Stop();
    QDialog::done(r);
}

} // namespace kx
