// The library window's Tools commands for the track scans and the stored
// parameters' conversion and cleanup.
#include "base/base_program.h"
#include "base/frm_basemain.h"
#include "base/frm_convertinfo.h"
#include "base/frm_scans.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "library/TagEdit.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QMenu>

namespace kx {

// Opens the scan, conversion and cleanup dialogs from the Tools menu. A scan dialog lives only
// while it is open, but its job is kept by the window in FScanJobs and handed to the next dialog
// of the same kind. The dialogs receive functions instead of a fixed selection, and all of them
// are started through RunDialog. BPM results come back by entry id, so they do not depend on row
// numbers.
void TMainFrm::BuildScanMenus(QMenu* tools) {
    AddAction(tools, "ScanSilence1", QStringLiteral("Scan tracks and remove silence..."), {},
              [this] { ShowSilenceScan(); });
    AddAction(tools, "ScanMix1", QStringLiteral("Scan tracks and set Mix point..."), {},
              [this] { ShowMixPointScan(); });
    AddAction(tools, "ScanBPM1", QStringLiteral("Scan BPM..."), {}, [this] { ShowBPMScan(); });
    AddAction(tools, "ConvertInfo1", QStringLiteral("Convert additional info..."), {},
              [this] { ShowConvertAddInfo(); });
    AddAction(tools, "CacheCleanup1", QStringLiteral("Cache cleanup"), {}, [this] { ShowCacheCleanup(); });
}

// Creates the job on first use and returns the same one afterwards, so the callbacks are set just
// once. The window owns it; callers hold a reference and must not delete it.
TScanJob& TMainFrm::ScanJob(TScanKind kind) {
    std::unique_ptr<TScanJob>& job = FScanJobs[size_t(kind)];
    if (!job) {
        job = std::make_unique<TScanJob>(kind, *FDialogs);
        // A function, so that the thresholds are read when the job asks and follow later settings
        // changes. The fixed pair serves while the settings module is not ready.
        job->SilenceThresholds = [] {
            if (!SettingsModuleReady()) return std::pair<double, double>{0.0177827941, 0.0070794578438};
            return std::pair<double, double>{PlayerIni().Threshold(), PlayerIni().ThresholdEnd()};
        };
        if (kind == TScanKind::BPM) {
            // On the main thread: the entry is found by id, if it is still there.
            job->OnBpm = [this](int64_t id, const QString& bpm) {
                if (TBaseEntry* e = FLib.FindById(id)) e->E.BPM = bpm;
            };
            // Repainting is separate from storing a value, which leaves it to the job when the
            // list is redrawn.
            job->OnRepaint = [this] { FList->viewport()->update(); };
        }
    }
    return *job;
}

// Pairs each file name with its entry id, which OnBpm later uses to find the entry even if rows
// have moved. Rows without an entry are left out.
std::vector<TScanFile> TMainFrm::SelectedScanFiles() const {
    std::vector<TScanFile> out;
    for (int r : SelectedRows())
        if (const TBaseEntry* e = FLib.Row(r)) out.push_back({e->E.filename, e->Id});
    return out;
}

namespace {

// Works for any form with this constructor. The form is a local object and is gone on return,
// while the job it refers to stays with the window.
template <typename TForm> void ShowScanForm(TMainFrm* w, TScanKind kind) {
    TForm f(w->ScanJob(kind), w->Dialogs(), w->Ini(), [w] { return w->SelectedScanFiles(); }, w);
    w->RunDialog(f);
}

} // namespace

// ExecDialog, when set, takes the place of the modal exec, so every dialog meant to honour it must
// be started here. The initialisation comes first in both cases.
void TMainFrm::RunDialog(QDialog& dialog) {
    DoInitSecondaryForm(&dialog);
    if (ExecDialog)
        ExecDialog(&dialog);
    else
        dialog.exec();
}

void TMainFrm::ShowMixPointScan() {
    ShowScanForm<TScanMixFrm>(this, TScanKind::Mix);
}
void TMainFrm::ShowSilenceScan() {
    ShowScanForm<TScanFrm>(this, TScanKind::Silence);
}
void TMainFrm::ShowBPMScan() {
    ShowScanForm<TBPMScanFrm>(this, TScanKind::BPM);
}

void TMainFrm::ShowConvertAddInfo() {
    TConvertAddInfoFrm f(*FDialogs, BaseTrackInfoSettings().Database, [this] { return GetSelectedFilenames(); },
                         this);
    RunDialog(f);
}

void TMainFrm::ShowCacheCleanup() {
    // The form gets a function rather than the database itself, so the lookup happens when the
    // form calls it.
    TCleanupFrm f([] { return TrackDatabase(); }, this);
    RunDialog(f);
}

} // namespace kx
