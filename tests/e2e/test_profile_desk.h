#pragma once
// What the profile, launch and key tests share: a desktop with a screen
// reader's bus, a player that does not ask on exit, and a click into the
// notes editor.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_need.h"

namespace kx::e2e {

class TProfileDeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_SCREEN_READER();
        KX_NEED_TOOL("sox");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        ASSERT_TRUE(Bus.Start(St.Env));
        Bus.Join(St.Env);
        QDir().mkpath(St.Data() + "Profile");
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    }
    // A click into the notes editor of the player's window, as a screen
    // reader finds it; false when it does not show.
    bool ClickIntoNotes(pid_t pid, const QString& window) {
        QPoint notes;
        if (!WaitFor(
                [&] {
                    notes = ButtonCentre(Bus.Address, pid, "Notes", "text");
                    return !notes.isNull();
                },
                int(test::RealTimeMs(20000))))
            return false;
        Xdo({"windowactivate", "--sync", window});
        Xdo({"mousemove", "--sync", QString::number(notes.x()), QString::number(notes.y())});
        Xdo({"click", "1"});
        return true;
    }
    TDesktopStation D;
    TStation& St = D.St;
    TScreenReaderBus Bus;
};

} // namespace kx::e2e
