// The player as a whole, started as scripts/run starts it and driven as the
// other programs and the operator's session drive it.
#include "tests/e2e/e2e_support.h"

#include "platform/ipc/kx_instance.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QDataStream>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx;
using namespace kx::e2e;

namespace {

// Index of the first report line that names the file, -1 when none.
int LineOf(const QStringList& report, const QString& file, int from = 0) {
    for (int i = from; i < report.size(); ++i)
        if (report[i].contains(file)) return i;
    return -1;
}

} // namespace

TEST(Player, RunsWithoutASoundCardAndIsDrivenByOtherPrograms) {
    TStation st;
    // Long enough that the hand-over comes while it plays, even on a busy machine.
    const QString t220 = st.Tone("t220.wav", 220, 25);
    const QString t440 = st.Tone("t440.wav", 440, 1.5);
    const QString t660 = st.Tone("t660.wav", 660, 1.5);
    const QString t880 = st.Tone("t880.wav", 880, 1.5);
    auto player = st.Start({"file", "t220.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, 30000)) << st.Errors(0).constData();
    // Qt WebEngine (the print window's) is loaded on the first print, not by
    // the start: a restart after a crash does not wait for it.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(player->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libQt6WebEngine"));
    // The data folder was made from the program's defaults.
    for (const char* f :
         {"Presets/Equalizer/Flat.eqp", "Style/Default.ovstyle", "Templates/PrintPlaylist.htm",
          "Templates/PrintScheduler.htm"})
        EXPECT_TRUE(QFile::exists(st.Data() + f)) << f;
    // No sound card: the question took its unattended answer.
    EXPECT_TRUE(st.Errors(0).contains("No sound card: There is no sound card detected."))
        << st.Errors(0).constData();

    // The library program's way of handing over a playlist.
    const QString pid = QString::number(player->processId());
    EXPECT_EQ(st.Peer({pid, "send", "0x806A"}).out.trimmed(), QByteArray::number(0x4F52564C));
    const auto base =
        st.Peer({pid, "base", st.Data(), "1", t440, "play 5.command", t660, t880, "stop.command"});
    ASSERT_EQ(base.exitCode, 0) << base.err.constData();

    // A second start ends at once (the bound leaves room for a busy machine's
    // process start) and says only that the first was brought to the front.
    const auto second0 = Clock::now();
    auto second = st.Start({});
    ASSERT_TRUE(second->waitForFinished(int(test::RealTimeMs(10000))));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - second0).count(),
              test::RealTimeMs(4000));
    EXPECT_EQ(st.Errors(1), "Orvalis is already running here; its window was brought to the front.\n");

    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            const int at = LineOf(report, "t880.wav");
            return at >= 0 && LineOf(report, "|Stop", at) >= 0;
        },
        60000))
        << report.join('\n').toStdString();
    const int l220 = LineOf(report, "t220.wav"), l440 = LineOf(report, "t440.wav"),
              l880 = LineOf(report, "t880.wav");
    EXPECT_GE(l220, 0);
    EXPECT_GT(l440, l220);
    EXPECT_GT(l880, l440);
    EXPECT_EQ(LineOf(report, "t660.wav"), -1);

    // Log-off or system shutdown: an orderly close.
    EXPECT_EQ(st.Peer({pid, "send", "0x0011"}).out.trimmed(), "1");
    ASSERT_TRUE(player->waitForFinished(30000));
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player->exitCode(), 0);
    EXPECT_TRUE(st.Report().join('\n').contains("|Exit"));
    for (const char* f :
         {"player.ini", "system.ini", "Profile/Default.prf", "Profile/Default_0.m3u", "Profile/run.ini"})
        EXPECT_TRUE(QFile::exists(st.Data() + f)) << f;
    struct stat s {};
    ASSERT_EQ(::stat(QFile::encodeName(st.Data() + "system.ini").constData(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    const int fd = ::open(QFile::encodeName(st.Data() + "~tmp").constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// A crash of the running program leaves one report in the data folder and
// ends the process by its signal (so that a guard can restart it).
TEST(Player, ACrashLeavesOneReportAndEndsByTheSignal) {
    TStation st;
    auto player = st.Start({});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, 30000)) << st.Errors(0).constData();
    ASSERT_EQ(::kill(pid_t(player->processId()), SIGSEGV), 0);
    ASSERT_TRUE(player->waitForFinished(20000));
    EXPECT_EQ(player->exitStatus(), QProcess::CrashExit);
    const QStringList reports = QDir(st.Data()).entryList({"bugreport_*.txt"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1) << reports.join(' ').toStdString();
    const QStringList lines = QString::fromUtf8(test::ReadAll(st.Data() + reports[0])).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("date/time          : ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith("style name         : ")) << lines[2].toStdString();
    EXPECT_GT(lines[2].trimmed().size(), QString("style name         :").size())
        << "the style in use is named";
}
