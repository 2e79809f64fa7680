// The DSP frames in the composed player: the main chain's frame sits in
// the FX page's DSP panel, the Microphone menu's DSP command opens the
// microphone's DSP window (refused without the DSP right, which also
// disables both chain lists), and the shell starts the microphone chain.
#include "audio/audio_init.h"
#include "dialogs/fr_dspmanager.h"
#include "dialogs/frm_micdsp.h"
#include "dialogs/ov_playerdsp.h"
#include "mainwindow/tests/composed_window.h"
#include "mainwindow/tests/form_fixture.h"

#include <QtCore/QTimer>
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

} // namespace
