// Settings pages opening: the wall time to build and fill the track
// categories page (100 categories), the stream outputs list (20 outputs),
// the request list (50 requests) and the style page (200 preset files and
// 10 button styles in the Style folder), as the settings dialog does when
// it is shown; against making a bare window of the same Qt widgets with the
// same rows in its lists and combo boxes.
#include "bench/kx_bench.h"
#include "bench/kx_benchwidgets.h"
#include "dialogs/frm_filetypespage.h"
#include "dialogs/frm_outputlists.h"
#include "dialogs/frm_stylepage.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settypes.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <vector>

namespace {

using namespace kx;

// Four settings pages are built and filled without the dialog that normally holds them. TBenchHost
// takes the dialog's place: it hands over the profile, reports that initialisation is finished,
// and answers the remaining calls with false or nothing, so no question or encoder action
// interrupts a round. main prepares the style folder and the lists once, then in twenty rounds
// fills the pages, checks their row counts and times a bare window with the same widgets. The
// profile, outputs and requests outlive the pages of every round.
class TBenchHost : public ISettingsPageHost {
public:
    explicit TBenchHost(TProfileStd& p) : FProfile(p) {}
    void SetNeedRestart() override {}
    bool InitFinished() const override { return true; }
    TProfileStd& EditedProfile() override { return FProfile; }
    bool BroadcastBoxChecked() const override { return false; }
    void StartEncoder(int) override {}
    void StopEncoder(int) override {}
    bool EncoderRunning(int) const override { return false; }
    void UpdateEncoderStatus() override {}
    void DeleteStatsForEncoder(const QString&) override {}
    bool Ask(const QString&, const QString&) override { return false; }
    void Inform(const QString&, const QString&) override {}
    void ShowError(const QString&) override {}

private:
    // A reference, so the profile has to outlive the host; main declares it earlier for that
    // reason.
    TProfileStd& FProfile;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // Has to come before the presets are saved and the pages are made, because neither is given a
    // path.
    SetDataFolders(dir.path(), dir.path());
    const QString styles = dir.path() + QStringLiteral("/Style");
    QDir().mkpath(styles);
    {
        TOVStyle style;
        // Padding to three digits, as in "Preset 007", makes the order by name the same as the
        // order by number.
        for (int i = 0; i < 200; ++i)
            if (!style.Save(QStringLiteral("Preset %1").arg(i, 3, 10, QLatin1Char('0'))))
                kxbench::Fail("a preset file could not be written");
        // Button styles are subfolders beside the preset files. Empty ones are enough to be
        // listed, as the check for ten entries below requires.
        for (int i = 0; i < 10; ++i)
            QDir().mkpath(styles + QStringLiteral("/Buttons %1").arg(i));
    }
    TProfileStd profile;
    // Counts the categories a new profile already has, so the total is 100 rather than 100 more.
    while (profile.FileTypes->Count() < 100)
        profile.FileTypes->Add().Name = QStringLiteral("Category");
    TBroadcastSettings outputs;
    for (int i = 0; i < 20; ++i) {
        TBroadcastOutput& o = outputs.BOutputs->Add();
        o.sServer = QStringLiteral("stream%1.example.org:8000/live").arg(i);
        o.iBitrate = 128;
    }
    THTTPRequests requests;
    for (int i = 0; i < 50; ++i)
        requests.Add().URL = QStringLiteral("https://example.org/np?n=%1").arg(i);
    TBenchHost host(profile);

    std::vector<double> ms, ref;
    kxbench::TBarePlan plan;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer t;
        // Started ahead of the constructors, so that building the pages counts as well as filling
        // them.
        t.start();
        TFileTypesPageFr types(host);
        TEncoderListFr encoders(outputs, host);
        TRequestListFr reqs(requests, host);
        TStylePageFr style(host);
        types.LoadPage();
        encoders.LoadPage();
        reqs.LoadPage();
        style.LoadPage();
        // Nanoseconds divided by 1e6 give milliseconds: 2,500,000 becomes 2.5.
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        // The category page lists two rows fewer than the profile holds, hence 98 for 100; the
        // other lists show one row per entry. A change to the amounts prepared above has to be
        // repeated here.
        if (types.ListView1->count() != 98 || encoders.lvEncoders->topLevelItemCount() != 20 ||
            reqs.lvHTTPRequests->count() != 50 || style.cbStyle->count() != 200 ||
            style.cbBtnStyle->count() != 10)
            kxbench::Fail("the pages were not filled");
        // Needs filled pages, so that the bare window gets the same rows. One plan serves all
        // rounds.
        if (plan.empty()) {
            plan = kxbench::PlanOf({&types, &encoders, &reqs, &style});
            std::fprintf(stderr, "the bare window: %zu widgets\n", plan.size());
        }
        // Restarted so that the checks and the plan do not count towards the reference.
        t.restart();
        {
            const std::unique_ptr<QWidget> bare = kxbench::BuildBare(plan);
            // Taken before the block ends, so destroying the bare window is not measured.
            ref.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // Called after both times are recorded and before the pages are destroyed; the next
        // round's page works on the same outputs object.
        encoders.CancelPage();
    }
    kxbench::Print("settings_pages_open", kxbench::Median(ms), kxbench::Median(ref), "ms",
                   "making a bare window of the same Qt widgets, the same rows in its lists and combo boxes");
    return 0;
}
