#include "dialogs/ov_playerdsp.h"

#include "audio/audio_init.h"
#include "audio/ov_plugins.h"
#include "dialogs/fr_dspmanager.h"
#include "dialogs/frm_eqdsp.h"
#include "dialogs/frm_fx.h"
#include "dialogs/frm_micdsp.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_playerservices.h"
#include "mainwindow/plmain.h"
#include "shell/ov_playershell.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace kx {

namespace {

// The microphone's window has no Qt parent, so that the window's lookups
// by name (the DSP right's "lDSP") find the main frame alone; this child
// of the window owns it. It also joins the equaliser window to the
// changes made from outside it while the window lives.
class TMicDSPHolder final : public QObject {
public:
    explicit TMicDSPHolder(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("MicDSPHolder"));
        // An "eqpreset" command shows its values in the open equaliser
        // window of that item.
        SetDSPItemChangedHook([](TDSPItemC& item) {
            if (TEqDSPFrm* w = EqualizerWindow(); w && w->D == &item) UpdateEqualizerWindow(item);
        });
    }
    ~TMicDSPHolder() override { SetDSPItemChangedHook({}); }
    std::unique_ptr<TMicDSPFrm> Window;
};

bool ScreenReaderTextUI() {
    const TSystemIni& s = SystemIni();
    return s.ScreenReaderMode() && s.ScreenReaderVSTTextUI();
}

} // namespace

void InstallDSPFrames(TForm1& form) {
    // The main chain in the DSP panel of the FX page.
    if (QWidget* page = form.findChild<QWidget*>(QStringLiteral("TabSheet5"))) {
        auto* panel = new QWidget(page);
        panel->setObjectName(QStringLiteral("pnDSP"));
        auto* pl = new QVBoxLayout(panel);
        pl->setContentsMargins(0, 0, 0, 0);
        auto* frame = new TDSPManagerFr(panel);
        pl->addWidget(frame);
        QLayout* layout = page->layout();
        if (!layout) layout = new QVBoxLayout(page);
        layout->addWidget(panel);
        frame->SetDSPList(&*PlayerIni().DSPList);
        frame->ChannelSource = [] { return DWORD(TAudioInit::DspStream()); };
        frame->Chain.UACCallback = [] { return CheckDSPRight(); };
        frame->Chain.VSTUseTextUI = ScreenReaderTextUI();
        // The automatic gain of the playing sources, behind the DSP right.
        auto* agc = new QPushButton(QStringLiteral("Automatic gain..."), panel);
        agc->setObjectName(QStringLiteral("btAutoAmp"));
        pl->addWidget(agc);
        QObject::connect(agc, &QPushButton::clicked, &form, [&form] {
            TPlayerShell* shell = form.Shell();
            if (!shell || !CheckDSPRight()) return;
            TAutoGainHost host{[shell] { return shell->AutoGain(); },
                               [shell](const TAutoAmpSettings& a) { shell->SetAutoGain(a); },
                               [shell] { return shell->AutoGainPresetName(); },
                               [shell](const QString& n) { shell->SetAutoGainPresetName(n); }};
            ShowFXPage(host, 0);
        });
    }
    auto* holder = new TMicDSPHolder(&form);
    auto* svc = dynamic_cast<TPlayerWindowServices*>(&form.Services());
    if (!svc) return;
    svc->DSPSongTitle = [&form](const QString& title) {
        if (TDSPManagerFr* f = MainDSPFrame(form)) f->Chain.SetSongTitle(title);
    };
    svc->MicDSP = [holder] {
        if (!holder->Window) {
            holder->Window = std::make_unique<TMicDSPFrm>();
            TDSPManagerFr* f = holder->Window->DSPManager;
            f->ChannelSource = [] { return DWORD(TAudioInit::MicMixer()); };
            f->Chain.UACCallback = [] { return CheckDSPRight(); };
            f->Chain.VSTUseTextUI = ScreenReaderTextUI();
        }
        const QVariant enabled = holder->property("listEnabled");
        if (enabled.isValid()) holder->Window->DSPManager->lDSP->setEnabled(enabled.toBool());
        holder->Window->DSPManager->FillList();
        holder->Window->exec();
        return true;
    };
    svc->MicDSPListEnabled = [holder](bool on) {
        if (holder->Window) holder->Window->DSPManager->lDSP->setEnabled(on);
        holder->setProperty("listEnabled", on);
    };
}

TDSPManagerFr* MainDSPFrame(TForm1& form) {
    QWidget* panel = form.findChild<QWidget*>(QStringLiteral("pnDSP"));
    return panel ? panel->findChild<TDSPManagerFr*>() : nullptr;
}

TMicDSPFrm* MicDSPWindow(TForm1& form) {
    auto* holder = form.findChild<TMicDSPHolder*>(QStringLiteral("MicDSPHolder"));
    return holder ? holder->Window.get() : nullptr;
}

} // namespace kx
