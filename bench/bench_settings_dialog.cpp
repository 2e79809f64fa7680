// The settings dialog with a large station: 100 track categories, 20 stream
// outputs, 50 notification requests and 200 style files. Opening measures
// making the dialog and filling every page, against making a bare window of
// the same Qt widgets with the same rows in its lists; OK measures storing every page
// and saving player.ini and system.ini, against saving those two files
// alone.
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "bench/kx_benchwidgets.h"
#include "dialogs/frm_settings.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>
#include <vector>

using namespace kx;

// A large station is prepared once, then nine rounds each open a settings dialog and confirm it,
// with a reference timing after either step. Opening is set against a bare window built from a
// plan of the first filled dialog, confirming against writing the two files directly. The station
// data has to be complete before the first dialog is made. Medians are printed, so one slow round,
// such as the first, has little effect.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before the station is initialised, so that configuration paths looked up from then on
    // lie in the temporary folder.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    kxbench::InitBenchStation(dir);

    auto& types = *Profile().FileTypes;
    // Tops the list up and keeps the categories already there. The right side of an assignment is
    // evaluated first since C++17, so the count is taken before Add: with 5 categories present,
    // the new one becomes T5, matching its index.
    while (types.Count() < 100)
        types.Add().Id = QStringLiteral("T%1").arg(types.Count());
    // Categories that were there before may have a blank Id; they get their index in the same
    // form.
    for (int i = 0; i < types.Count(); ++i)
        if (types.GetItem(i).Id().trimmed().isEmpty()) types.GetItem(i).Id = QStringLiteral("T%1").arg(i);
    for (int i = 0; i < 20; ++i)
        PlayerIni().BOutputs->Add();
    for (int i = 0; i < 50; ++i)
        PlayerIni().HTTPReq->Add();
    QDir().mkpath(DataFolder() + "Style");
    TOVStyle style;
    for (int i = 0; i < 200; ++i)
        if (!style.Save(QStringLiteral("Style %1").arg(i))) kxbench::Fail("cannot write the style files");

    // Answers No at once, so that no message box waits for a user who is not there.
    const auto answer = [](const QString&, const QString&, QMessageBox::Icon, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    };
    std::vector<double> open, ok, ref, openRef;
    kxbench::TBarePlan plan;
    for (int round = 0; round < 9; ++round) {
        double t = kxbench::WallSeconds();
        auto d = std::make_unique<TfrmSettings>(nullptr);
        d->Message = answer;
        d->LoadSettings();
        open.push_back((kxbench::WallSeconds() - t) * 1000);
        // Keeps a dialog that bound too few controls from passing as a fast one.
        if (d->Binding().Rows().size() < 150) kxbench::Fail("the dialog has not bound its controls");
        // Taken after the opening time is recorded, so its cost does not count. Later rounds reuse
        // it and build the same set of widgets.
        if (plan.empty()) {
            plan = kxbench::PlanOf({d.get()});
            std::fprintf(stderr, "the bare window: %zu widgets\n", plan.size());
        }
        {
            const double b = kxbench::WallSeconds();
            const std::unique_ptr<QWidget> bare = kxbench::BuildBare(plan);
            // Read while the bare window still exists, which leaves its destruction out of the
            // figure; the block then frees it before OK is timed.
            openRef.push_back((kxbench::WallSeconds() - b) * 1000);
        }

        t = kxbench::WallSeconds();
        if (!d->ApplyOk()) kxbench::Fail("OK was refused");
        ok.push_back((kxbench::WallSeconds() - t) * 1000);
        d.reset();

        t = kxbench::WallSeconds();
        SaveSettingsFile(SystemIni(), DataFolder() + "system.ini", QLatin1String("system.ini"), false);
        SaveSettingsFile(PlayerIni(), DataFolder() + "player.ini", QLatin1String("player.ini"), true);
        ref.push_back((kxbench::WallSeconds() - t) * 1000);
    }
    kxbench::Print("settings_dialog_open", kxbench::Median(open), kxbench::Median(openRef), "ms",
                   "making a bare window of the same Qt widgets, the same rows in its lists and combo boxes");
    kxbench::Print("settings_dialog_ok", kxbench::Median(ok), kxbench::Median(ref), "ms",
                   "SaveSettings of player.ini and system.ini alone");
    return 0;
}
