// The playlist generator run by a scheduled "generate" event in the real
// player: the program folder holds a fake generator (a shell script in
// place of Listsmith) beside links to the real executables; the list it
// writes is started by the event and played.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"

#include <QtCore/QDateTime>

#include <csignal>
#include <unistd.h>

using namespace kx;
using namespace kx::e2e;

namespace {

// A program folder of our own: the executables linked (hard links: the
// program folder is where the executable was started from), the defaults
// beside them as symbolic links.
bool MakeProgramFolder(const QString& folder) {
    const QString build = BuildDir() + "/programs/";
    if (!QDir().mkpath(folder)) return false;
    for (const char* exe : {"player", "orvalis_helper", "orvalis_guard"}) {
        const QString from = build + exe, to = folder + "/" + exe;
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
            !QFile::copy(from, to))
            return false;
    }
    for (const char* item : {"Lang", "Presets", "Style", "Templates", "uid.ini"})
        if (!QFile::link(build + item, folder + "/" + item)) return false;
    return true;
}

bool WriteExecutable(const QString& path, const QString& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QDateTime Base(int leadMs) {
    const QDateTime t = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(leadMs));
    return t.addMSecs(1000 - t.time().msec());
}

int LineOf(const QStringList& report, const QString& text, bool contains = false) {
    for (int i = 0; i < report.size(); ++i) {
        const QString field = report[i].section('|', 2, 2);
        if (contains ? field.contains(text) : field == text) return i;
    }
    return -1;
}

} // namespace

// A scheduled "generate" runs the generator with the preset as one
// argument after the old list is gone, and the list it wrote is loaded for
// the event and played at once (the event starts immediately).
TEST(Generator, ScheduledGenerateRunsTheProgramAndPlaysItsList) {
    KX_NEED_TOOL("sox");
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 90; }, 95000);
    TStation st;
    const QString prog = st.Root.filePath("prog");
    ASSERT_TRUE(MakeProgramFolder(prog));
    st.Tone("long.wav", 400, 90);
    const QString generated = st.Tone("generated one.wav", 1200, 20);
    const QString stack = st.Data() + "Temp/Stack.m3u8";
    const QString argsFile = st.Root.filePath("generator-args.txt");
    ASSERT_TRUE(WriteExecutable(prog + "/Listsmith",
                                QString("out='%1'\n"
                                        "if [ -e '%2' ]; then echo old-list > \"$out\"; "
                                        "else echo no-list > \"$out\"; fi\n"
                                        "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
                                        "printf '#EXTM3U\\n%3\\n' > '%2'\n"
                                        "exit 0")
                                    .arg(argsFile, stack, generated)));
    // An old generated list that must not be played.
    ASSERT_TRUE(QDir().mkpath(st.Data() + "Temp"));
    ASSERT_TRUE(test::WriteAll(stack, ("#EXTM3U\n" + st.Tone("old.wav", 2000, 5) + "\n").toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    const QString preset = "Evening \"Mix\" $HOME";
    const QDateTime base = Base(15000);
    ASSERT_TRUE(QDir().mkpath(st.Data() + "Presets/Schedule"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "Presets/Schedule/Default.sdl",
                               QString("\xEF\xBB\xBF[event0]\r\nDateTime=%1\r\nFileName=generate %2\r\n"
                                       "TaskName=Generated\r\nImmediately=1\r\n")
                                   .arg(base.toString("yyyy-MM-dd HH:mm:ss"), preset)
                                   .toUtf8()));

    auto player = st.Start({"file", "long.wav"}, prog + "/player");
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    ASSERT_GT(QDateTime::currentDateTime().msecsTo(base), 0) << "the player started after the event";

    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return LineOf(report, "generated one", true) >= 0;
        },
        int(test::RealTimeMs(45000))))
        << report.join('\n').toStdString() << st.Errors(0).constData();
    EXPECT_GE(LineOf(report, "Loading generated playlist"), 0) << report.join('\n').toStdString();
    EXPECT_LT(LineOf(report, "old"), 0) << report.join('\n').toStdString();
    EXPECT_LT(LineOf(report, "Listsmith Error", true), 0) << report.join('\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(test::ReadAll(argsFile)).split('\n', Qt::SkipEmptyParts),
              (QStringList{"no-list", "[ ]", "[hidden]", "[" + preset + "]"}));

    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
