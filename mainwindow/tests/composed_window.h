#pragma once
// The player's window and services made by the same composition `player`
// uses (not recording fakes), started as the program block starts them, on
// the shell fixture's virtual clock.
#include "broadcast/broadcast_player.h"
#include "foundation/ov_systemini.h"
#include "mainwindow/plmain.h"
#include "scheduler/ov_scheduler.h"
#include "shell/ov_playerprogram.h"
#include "shell/ov_shellscheduler.h"
#include "shell/tests/shell_fixture.h"

#include <QtCore/QSize>

#include <functional>
#include <memory>

namespace kx::test {

class ComposedWindowTest : public ShellTest {
public:
    std::unique_ptr<TPlayerWindow> Win;
    std::unique_ptr<TPlayerComposition> Composed;
    TForm1* Form = nullptr;
    // Set before StartComposed: gives the made window what the program adds
    // to it (the dialogs' library).
    std::function<void(TForm1&)> InstallDialogs;

    // Makes the window and its services, lets `prepare` adjust the
    // composition before the shell is made, then shows the window at `size`
    // and starts the shell with `o` (sound and the track-info reader as the
    // caller sets them).
    void StartComposed(const TShellOptions& o, QSize size,
                       const std::function<void(TPlayerComposition&)>& prepare = {}) {
        Shell.reset();
        Win = std::make_unique<TPlayerWindow>(MakeMainWindowWith(TMainWindowOptions{false}));
        Form = static_cast<TForm1*>(Win->Widget.get());
        if (InstallDialogs) InstallDialogs(*Form);
        Composed = std::make_unique<TPlayerComposition>(*Win, Dlg, MakePlayerBroadcast());
        if (prepare) prepare(*Composed);
        Shell = std::make_unique<TPlayerShell>(Composed->Services(), o);
        Composed->SetShell(Shell.get());
        Form->resize(size);
        Form->show();
        Start();
    }

    // Options of a start without sound or track-info reader.
    static TShellOptions QuietStart(const QStringList& args = {"player"}) {
        TShellOptions o;
        o.Arguments = args;
        o.ManualNoSound = true;
        o.StartInfoReader = false;
        return o;
    }

    // The shell goes before the composition, the composition before the window.
    void EndComposed() {
        if (Composed) Composed->SetShell(nullptr);
        Shell.reset();
        Composed.reset();
        Win.reset();
    }

    void TearDown() override {
        EndComposed();
        ShellTest::TearDown();
    }
};

// The composed player with no sound output, its scheduler's engine keeping
// what it resumes at the next start in the test's folder.
class ComposedSchedulerTest : public ComposedWindowTest {
public:
    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }

    // The player's window and services, started as the program block does.
    void StartPlayer() {
        StartComposed(QuietStart(), {1100, 760}, [this](TPlayerComposition& c) {
            c.Scheduler().OnEngineCreated = [this](TSchedulerEngine& e) {
                e.SetStartMemoryFile(Base + "/resumeevents.ini");
            };
        });
        ASSERT_NE(Engine(), nullptr);
    }
    TSchedulerEngine* Engine() { return Composed->Scheduler().Engine(); }
};

} // namespace kx::test
