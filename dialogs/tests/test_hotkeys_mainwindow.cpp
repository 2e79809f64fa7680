// The hot-key window opened from the player's window as `player` makes it:
// a key captured there for Stop stops playout at the window's next key
// press, the old Stop key no longer does, and the profile saved then holds
// the new key.
#include "audio/AudioEngine.h"
#include "dialogs/frm_hk.h"
#include "dialogs/tests/player_window_fixture.h"
#include "foundation/ov_profile.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "toolkit/KxHotKey.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

using namespace kx;
using namespace kx::test;

namespace {

class HotKeysMainWindowTest : public PlayerWindowTestBase {
public:
    // A key typed into the main window: to its focused control, the shown list.
    void Key(Qt::Key k) {
        Form->activateWindow();
        QApplication::setActiveWindow(Form);
        Form->FocusShownList();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Form;
        QTest::keyClick(target, k);
        H->Advance(100);
    }
    TEngineState State() const { return Shell->MainStreamStack()->EngineState(); }
};

} // namespace

TEST_F(HotKeysMainWindowTest, AKeyCapturedForStopStopsPlayoutAndTheOldOneNoLonger) {
    const QString tone = Tone(500, 30);
    Fill(Shell->LVM(), {tone});
    ASSERT_EQ((*Profile().HotKeys)[2].Value(), 83) << "S stops by default";

    // Tools › Hot keys...: the window of the profile's keys, above the main window.
    Form->Menus().N48->trigger();
    auto* hk = Form->findChild<TfrmHK*>(QStringLiteral("frmHK"));
    ASSERT_NE(hk, nullptr);
    ASSERT_TRUE(hk->isVisible());
    // Stop's key field, then X.
    QTest::mouseClick(hk->hk[2], Qt::LeftButton);
    ASSERT_TRUE(hk->HKPanel->isVisible());
    QTest::keyClick(hk, Qt::Key_X);
    EXPECT_FALSE(hk->HKPanel->isVisible());
    EXPECT_EQ(hk->hk[2]->Caption(), "X");
    hk->btOK->click();
    QApplication::processEvents();
    EXPECT_EQ(Form->findChild<TfrmHK*>(QStringLiteral("frmHK")), nullptr);

    Shell->aPlay();
    H->Advance(500);
    ASSERT_EQ(State(), esPlay);
    // The old key leaves playout alone; the new one stops it.
    // (each past the longest stop fade)
    Key(Qt::Key_S);
    H->Advance(3000);
    EXPECT_EQ(State(), esPlay);
    Key(Qt::Key_X);
    H->Advance(3000);
    EXPECT_NE(State(), esPlay);

    // Saved and read back, the profile holds X for Stop.
    const QString file = Base + "/saved.prf";
    ASSERT_TRUE(Profile().Save(file));
    TProfile back;
    ASSERT_TRUE(back.Read(file));
    EXPECT_EQ((*back.HotKeys)[2].Value(), int('X'));
}
