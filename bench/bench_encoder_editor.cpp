// Encoder editor opening: the wall time from showing the "Encoder" editor on
// a settings object with 50 outputs and 20 custom encoders (the output in
// the middle loaded, the format list built) to its first paint, against
// showing a bare window of the same Qt widgets (the same rows in its lists)
// to its first paint.
#include "bench/kx_bench.h"
#include "bench/kx_benchwidgets.h"
#include "broadcast/frm_encoderedit.h"
#include "foundation/ov_broadcast.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>

#include <cstdio>
#include <vector>

using namespace kx;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TBroadcastSettings settings;
    for (int k = 0; k < 20; ++k) {
        TCustomEncoder& e = settings.CustomEncoders->Add();
        e.Name = QStringLiteral("Encoder %1").arg(k);
        e.CommandLine = QStringLiteral("ffmpeg -i - -f mp3 -");
    }
    for (int i = 0; i < 50; ++i) {
        TBroadcastOutput& o = settings.BOutputs->Add();
        o.sServer = QStringLiteral("stream%1.example.org:8000/live").arg(i);
        o.iFormat = 7 + i % 20;
        o.iBitrate = 192;
        o.sDisplayName = QStringLiteral("Output %1").arg(i);
    }
    std::vector<double> ms, ref;
    kxbench::TBarePlan plan;
    for (int round = 0; round < 30; ++round) {
        TEncoderEditFrm f;
        f.BroadcastSettings = &settings;
        f.Idx = 25;
        ms.push_back(kxbench::ShowToFirstPaintMs(f));
        if (ms.back() < 0) kxbench::Fail("the editor was never painted");
        if (f.cbFormat->count() != 26 || f.cbFormat->currentIndex() != 6 + 25 % 20)
            kxbench::Fail("the editor did not load the output");
        if (plan.empty()) {
            plan = kxbench::PlanOf({&f});
            std::fprintf(stderr, "the bare window: %zu widgets\n", plan.size());
        }
        const std::unique_ptr<QWidget> bare = kxbench::BuildBare(plan);
        ref.push_back(kxbench::ShowToFirstPaintMs(*bare));
        if (ref.back() < 0) kxbench::Fail("the bare window was never painted");
    }
    kxbench::Print("encoder_editor_open", kxbench::Median(ms), kxbench::Median(ref), "ms",
                   "showing a bare window of the same Qt widgets (same combo rows) to its first paint; "
                   "expected under 100");
    return 0;
}
