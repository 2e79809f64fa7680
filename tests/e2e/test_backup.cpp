// The settings backup of the real player on a desktop, chosen from its menu
// as a screen reader's user chooses it: the save dialog proposes a ZIP name,
// the progress window shows until the end is told, and the archive holds
// the data folder's settings without its logs.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_need.h"

using namespace kx;
using namespace kx::e2e;

namespace {

// The entries of a ZIP archive, read by Python's zipfile; empty when it is
// no ZIP.
QStringList ZipEntries(const QString& file) {
    const auto r = test::RunTool(
        kSystemPython,
        {"-c", "import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)", file});
    return r.exitCode == 0 ? QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts) : QStringList();
}

} // namespace

TEST(BackupX11, TheMenusBackupWritesAZipAndShowsItsProgress) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    TDesktopStation D;
    KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& St = D.St;
    TScreenReaderBus Bus;
    ASSERT_TRUE(Bus.Start(St.Env));
    Bus.Join(St.Env);
    QDir().mkpath(St.Data() + "Log");
    ASSERT_TRUE(test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(test::WriteAll(St.Data() + "Log/old.log", "a log line\n"));
    const QString folder = St.Root.filePath("backups");
    QDir().mkpath(folder);

    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    // The click returns once the modal windows it opened have closed.
    test::TPipedChild click({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                             QString::number(pid), "menupath",
                             "Tools > Settings backup and restore > Backup settings..."},
                            {"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
    // A name typed without an extension becomes a ZIP's.
    ASSERT_TRUE(ChooseFile(pid, "^Save As$", folder + "/station")) << St.Errors(0).constData();

    // The end is told over the progress window, which is still shown.
    QString told;
    ASSERT_TRUE(WaitFor([&] { return !(told = FindWindow(pid, "^Settings backup/restore$")).isEmpty(); },
                        int(test::RealTimeMs(30000))))
        << St.Errors(0).constData();
    EXPECT_FALSE(FindWindow(pid, "^Settings backup and restore$").isEmpty()) << "the progress window";
    Screenshot("backup_done");

    const QStringList entries = ZipEntries(folder + "/station.zip");
    EXPECT_TRUE(entries.contains("player.ini")) << entries.join(' ').toStdString();
    EXPECT_FALSE(entries.contains("Log/old.log")) << entries.join(' ').toStdString();

    // Once the end is acknowledged the progress window goes too.
    Keys(told, {"Return"});
    EXPECT_TRUE(WaitFor([&] { return FindWindow(pid, "^Settings backup and restore$").isEmpty(); },
                        int(test::RealTimeMs(10000))));
    click.Finish(int(test::RealTimeMs(10000)));
    Stop(player);
}
