// Encoder editor opening: the wall time from showing the "Encoder" editor on
// a settings object with 50 outputs and 20 custom encoders (the output in
// the middle loaded, the format list built) to its first paint.
#include "bench/kx_bench.h"
#include "broadcast/frm_encoderedit.h"
#include "foundation/ov_broadcast.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>

#include <vector>

namespace {

using namespace kx;

class TPaintSeen : public QObject {
public:
    bool Seen = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) Seen = true;
        return QObject::eventFilter(o, e);
    }
};

} // namespace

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
    std::vector<double> ms;
    for (int round = 0; round < 30; ++round) {
        TEncoderEditFrm f;
        f.BroadcastSettings = &settings;
        f.Idx = 25;
        TPaintSeen paint;
        f.installEventFilter(&paint);
        QElapsedTimer t;
        t.start();
        f.show();
        while (!paint.Seen && t.elapsed() < 10000) app.processEvents(QEventLoop::AllEvents, 5);
        if (!paint.Seen) kxbench::Fail("the editor was never painted");
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (f.cbFormat->count() != 26 || f.cbFormat->currentIndex() != 6 + 25 % 20)
            kxbench::Fail("the editor did not load the output");
    }
    kxbench::Print("encoder_editor_open", kxbench::Median(ms), -1, "ms",
                   "none: show to first paint, expected under 100");
    return 0;
}
