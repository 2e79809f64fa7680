// The DSP frames in the composed player: the main chain's frame sits in
// the FX page's DSP panel, the Microphone menu's DSP command opens the
// microphone's DSP window (refused without the DSP right, which also
// disables both chain lists), the shell starts the microphone chain, and
// an "eqpreset" command shows in the open equaliser window of its item.
#include "audio/audio_init.h"
#include "audio/ov_plugins.h"
#include "dialogs/fr_dspmanager.h"
#include "dialogs/frm_eqdsp.h"
#include "dialogs/frm_micdsp.h"
#include "dialogs/ov_playerdsp.h"
#include "mainwindow/tests/composed_window.h"
#include "mainwindow/tests/form_fixture.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTreeWidget>

using namespace kx;

namespace {

class PlayerDSPTest : public test::ComposedWindowTest {
public:
    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }
    // DSP1 as the menu runs it; true when the window was shown.
    bool RunDSP1() {
        bool shown = false;
        QTimer::singleShot(0, Form, [&] {
            if (TMicDSPFrm* w = MicDSPWindow(*Form); w && w->isVisible()) {
                shown = true;
                w->accept();
            }
        });
        Form->DSP1Click();
        return shown;
    }
};

TEST_F(PlayerDSPTest, FramesSitInTheWindowAndFollowTheDSPRight) {
    TDSPItemsC& mic = *PlayerIni().MicDSPList;
    mic.Clear();
    TDSPItemC& eq = mic.Add();
    eq.T = dspIntegrated;
    eq.IntDSPKind = dspEqualizer;
    eq.DispName = "Equalizer";
    eq.State = psActive;
    StartComposed(QuietStart(), {1100, 760});
    InstallDSPFrames(*Form);
    TDSPManagerFr* main = MainDSPFrame(*Form);
    ASSERT_TRUE(main);
    QWidget* panel = main->parentWidget();
    EXPECT_EQ(panel->objectName(), "pnDSP");
    EXPECT_EQ(panel->parentWidget()->objectName(), "TabSheet5");
    EXPECT_EQ(main->Chain.DSPList(), &*PlayerIni().DSPList);
    EXPECT_NE(Form->findChild<QWidget*>("btAutoAmp"), nullptr);
    // The shell started the microphone chain on the microphone mixer.
    ASSERT_NE(TAudioInit::MicMixer(), 0u);
    EXPECT_NE(eq.IntDsp, nullptr);

    EXPECT_TRUE(RunDSP1());
    TMicDSPFrm* w = MicDSPWindow(*Form);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->DSPManager->lDSP->topLevelItemCount(), 1);
    EXPECT_EQ(w->DSPManager->lDSP->topLevelItem(0)->checkState(0), Qt::Checked);

    // Without the DSP right: refused, and both lists are off.
    ASSERT_TRUE(test::LoginGuest(UACPermBit(ucPlayback)));
    Form->ApplyUserRights();
    EXPECT_FALSE(RunDSP1());
    EXPECT_FALSE(main->lDSP->isEnabled());
    EXPECT_FALSE(w->DSPManager->lDSP->isEnabled());
}

// The open equaliser window follows a preset loaded by the shell's command
// when it shows that item, and keeps its own when it shows another chain's.
TEST_F(PlayerDSPTest, EqpresetShowsInTheOpenEqualiserWindowOfItsItem) {
    TDSPItemsC& mic = *PlayerIni().MicDSPList;
    mic.Clear();
    TDSPItemC& micEq = mic.Add();
    micEq.T = dspIntegrated;
    micEq.IntDSPKind = dspEqualizer;
    StartComposed(QuietStart(), {1100, 760});
    InstallDSPFrames(*Form);
    TDSPItemsC& chain = *PlayerIni().DSPList;
    ASSERT_GE(chain.Count(), 1);
    TDSPItemC& eq = chain[0];
    ASSERT_EQ(eq.IntDSPKind(), dspEqualizer);

    QByteArray bytes;
    for (int32_t v : {-3, -2, -1, 0, 1, 6, 2, 3, 4, 5, 7, 8})
        for (int k = 0; k < 4; ++k)
            bytes.append(char(uint32_t(v) >> (8 * k)));
    QDir().mkpath(GetEqualizerPresetFolder());
    TKxIniFile ini(GetEqualizerPresetFolder() + "Loud.eqp");
    ini.WriteBinary("Equalizer", "Settings", bytes);
    ini.UpdateFile();

    // The microphone's equaliser window is left as it is.
    ShowEqualizerWindow(micEq);
    ASSERT_TRUE(EqualizerWindow());
    EXPECT_TRUE(Shell->ExecCmd("eqpreset Loud", -1, TCmdOrigin::Item).ErrMsg.isEmpty());
    EXPECT_EQ(EqualizerWindow()->D, &micEq);
    EXPECT_EQ(EqualizerWindow()->Bands[5]->value(), 0);

    // The main chain's window shows the preset's values and name.
    eq.Params = QStringList();
    eq.PresetName = QString();
    ShowEqualizerWindow(eq);
    ASSERT_EQ(EqualizerWindow()->Bands[5]->value(), 0);
    EXPECT_TRUE(Shell->ExecCmd("eqpreset Loud", -1, TCmdOrigin::Item).ErrMsg.isEmpty());
    TEqDSPFrm* w = EqualizerWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->D, &eq);
    EXPECT_EQ(w->Bands[0]->value(), -3);
    EXPECT_EQ(w->Bands[5]->value(), 6);
    EXPECT_EQ(w->cbPresets->currentText(), "Loud");
    CloseEqualizerWindow();
}

} // namespace
