// The settings dialog opened through the player's window, as `player` makes
// it: the settings key, the microphone menu's "Settings..." and the window
// message asking for the playback devices each open the real dialog on
// their own node.
#include "dialogs/frm_settings.h"
#include "dialogs/ov_playersettings.h"
#include "dialogs/tests/player_window_fixture.h"
#include "foundation/ov_messages.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>

using namespace kx;
using namespace kx::test;

namespace {

class SettingsWindowTest : public PlayerWindowTestBase {};

} // namespace

TEST_F(SettingsWindowTest, TheSettingsKeyTheMicrophoneMenuAndTheDeviceMessageOpenTheirNode) {
    auto* dialog = dynamic_cast<TSettingsDialog*>(Form->Menus().SettingsDialog);
    ASSERT_NE(dialog, nullptr) << "the window has the real dialog";
    QStringList shown; // the page and heading of each dialog while it is up
    dialog->OnShown = [&](TfrmSettings& d) {
        QTimer::singleShot(0, &d, [&shown, &d] {
            shown << (d.isVisible() ? d.findChild<QStackedWidget*>("pcSettings")->currentWidget()->objectName() +
                                          " | " + d.Heading()
                                    : QStringLiteral("not shown"));
            d.reject();
        });
    };

    Form->activateWindow();
    QApplication::setActiveWindow(Form);
    Form->FocusShownList();
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(shown.size(), 1) << "Ctrl+Shift+O";

    // The MIC button's menu holds "Settings...".
    QAction* settings = Form->findChild<QAction*>("Settings1");
    ASSERT_NE(settings, nullptr);
    QMenu* mic = nullptr;
    for (QObject* o : settings->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o); m && m->actions().contains(Form->findChild<QAction*>("DSP1")))
            mic = m;
    ASSERT_NE(mic, nullptr);
    settings->trigger();
    ASSERT_EQ(shown.size(), 2) << "the microphone menu";

    // Another part of the program (the pre-listen window's answer) posts
    // the message; the window's loop delivers it.
    Shell->PostMessage(WM_OPEN_DEVICE_SETTINGS, 0, 0);
    H->Advance(50);
    ASSERT_EQ(shown.size(), 3) << "0x80CD";

    EXPECT_EQ(shown, (QStringList{"t00_Gen | General", "ts04 | Recording", "t02_Playback | Playback"}));
}
