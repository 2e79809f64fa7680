#pragma once
// The player's window as `player` composes it (the settings dialog and the
// dialogs of this library installed), on a shell with its engines, shown
// and started on the virtual clock.
#include "dialogs/ov_playersettings.h"
#include "mainwindow/plmain.h"
#include "shell/tests/shell_fixture.h"

namespace kx::test {

class PlayerWindowTestBase : public ShellTest {
public:
    TPlayerWindow W;
    TForm1* Form = nullptr;

    void SetUp() override {
        ShellTest::SetUp();
        Shell.reset();
        W = MakeMainWindowWithSettings();
        Form = static_cast<TForm1*>(W.Widget.get());
        MakeShellOn(*W.Window, true);
        W.SetShell(Shell.get());
        Form->resize(1100, 760);
        Form->show();
        Start();
    }
    void TearDown() override {
        W.SetShell(nullptr);
        Shell.reset();
        W.Widget.reset();
        ShellTest::TearDown();
    }
};

} // namespace kx::test
