#pragma once
// The main window on the program shell of a test: made, joined to the
// shell, shown at a size and started.
#include "foundation/ov_users.h"
#include "mainwindow/plmain.h"
#include "shell/tests/shell_fixture.h"

#include <QtCore/QSize>

#include <functional>
#include <memory>

namespace kx::test {

// Sets form before the shell starts, so that hooks of the fixture that run
// during the start find it; beforeShow runs between joining and showing.
inline void StartShownForm(ShellTest& t, std::unique_ptr<TForm1>& form, IMainWindowServices* services, QSize size,
                           const std::function<void(TForm1&)>& beforeShow = {}) {
    t.Shell.reset();
    form = std::make_unique<TForm1>(services, TMainWindowOptions{false});
    t.MakeShellOn(*form, true);
    form->SetShell(t.Shell.get());
    if (beforeShow) beforeShow(*form);
    form->resize(size);
    form->show();
    t.Start();
}

// Lets the shell go before the window, then ends the test's shell; nobody
// stays logged in (every right again for the next test).
inline void StopShownForm(ShellTest& t, std::unique_ptr<TForm1>& form) {
    form->SetShell(nullptr);
    t.Shell.reset();
    form.reset();
    t.ShellTest::TearDown();
    UAC().ReadUsers();
}

// Logs in a user "Guest" who holds only these rights.
inline bool LoginGuest(TUACPerms rights) {
    TUACUser& u = UAC().Users().Add();
    u.Username = QStringLiteral("Guest");
    UAC().HashIterations = 1000;
    UAC().SetUserPassword(u, QStringLiteral("g"));
    u.Permissions = rights;
    return UAC().Login(QStringLiteral("Guest"), QStringLiteral("g"));
}

} // namespace kx::test
