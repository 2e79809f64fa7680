// Folders and web pages the real player opens with the desktop's opener
// (xdg-open): when the opener fails or is missing, the operator is told in
// a box and the event log keeps the reason, instead of nothing happening.
#include "tests/e2e/test_profile_desk.h"

#include "tests/support/kx_need.h"

using namespace kx;
using namespace kx::e2e;

namespace {

// A screen reader's click on the menu item of that path.
bool ChooseMenuPath(const QString& bus, pid_t pid, const QString& path) {
    test::TPipedChild click({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                             QString::number(pid), "menupath", path},
                            {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    return click.Started() && click.Finish(30000) && click.ExitCode() == 0;
}

class LaunchFailuresX11 : public TProfileDeskTest {
protected:
    void SetUp() override {
        TProfileDeskTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The player finds programs only in a folder of the test's: there
        // the opener is present and fails, or is missing.
        Bin = St.Root.filePath("bin");
        QDir().mkpath(Bin);
        Asked = St.Root.filePath("asked.txt");
        St.Env.insert("PATH", Bin);
    }
    // An opener that records its argument and ends with that status.
    void FailingOpener(int status) {
        const QString f = Bin + "/xdg-open";
        ASSERT_TRUE(test::WriteAll(
            f, QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n").arg(Asked).arg(status).toUtf8()));
        QFile::setPermissions(f, QFile::permissions(f) | QFile::ExeUser);
    }
    QString Bin, Asked;
};

} // namespace

TEST_F(LaunchFailuresX11, AFailedOrMissingOpenerIsReportedInABoxAndTheLog) {
    const QString track = St.Tone("alpha.wav", 440, 5);
    ASSERT_TRUE(WriteOneTabPlaylist(St, ("#EXTM3U\n" + track + "\n").toUtf8()));
    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    // The row is selected for Open File Location.
    Keys(window, {"F6", "Home"});

    const struct {
        const char* Path;
        int Status;       // the opener's exit status; -1: no opener
        const char* Says; // what the box and the log say
    } cases[] = {
        {"Tools > Open Settings folder", 4, "no program could open it (xdg-open exit status 4)"},
        {"Playlist > Open File Location", 2, "it does not exist (xdg-open exit status 2)"},
        {"Help > Community Forums", 3, "a program xdg-open needs was not found (xdg-open exit status 3)"},
        {"Tools > Open Reports folder", -1, "xdg-open could not be started (No such file or directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        if (c.Status >= 0)
            FailingOpener(c.Status);
        else
            QFile::remove(Bin + "/xdg-open");
        const int askedBefore = QString::fromUtf8(test::ReadAll(Asked)).count('\n');
        ASSERT_TRUE(ChooseMenuPath(Bus.Address, pid, QString::fromLatin1(c.Path)));
        QString box;
        ASSERT_TRUE(WaitFor([&] { return !(box = FindWindow(pid, "^Error$")).isEmpty(); },
                            int(test::RealTimeMs(20000))))
            << "nothing was said";
        if (c.Status >= 0) {
            EXPECT_EQ(QString::fromUtf8(test::ReadAll(Asked)).count('\n'), askedBefore + 1);
        }
        Screenshot(QStringLiteral("launch_failed_%1").arg(c.Status));
        Keys(box, {"Return"});
        ASSERT_TRUE(
            WaitFor([&] { return FindWindow(pid, "^Error$").isEmpty(); }, int(test::RealTimeMs(10000))));
        QStringList report;
        EXPECT_TRUE(St.WaitForReport(QString::fromLatin1(c.Says), int(test::RealTimeMs(10000)), report))
            << report.join('\n').toStdString();
    }
    Stop(player);
}
