// The music library program as users and the player start it: the start-up
// choices of the library, the "hidden" start, the user right, the data
// folder it shares with the player; and on a desktop, a library shown,
// filtered, sorted, printed and exported.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"

#include <QtCore/QDirIterator>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

QString BaseProgram() {
    return BuildDir() + "/programs/Base";
}

// The arguments the player starts the program with (its "Music Library"
// menu command): "fromplayer", its endpoint, a blank, the profile.
QStringList FromPlayer(int32_t endpoint, const QString& profile) {
    return {"fromplayer", QString::number(endpoint), " ", profile};
}

struct TBaseStation : TStation {
    QString Ini() const { return Data() + "base.ini"; }
    void WriteIni(bool openLast, const QString& last) {
        TBaseIni ini;
        ini.OpenLastBase = openLast;
        ini.LastBaseName = last;
        QDir().mkpath(Data() + "Profile");
        SaveSettings(ini, Ini());
    }
    QString LastBaseName() const {
        TBaseIni ini;
        LoadSettings(ini, Ini());
        return ini.LastBaseName();
    }
    QString Library(const QString& name, int n) {
        TPlaylistEntryArr lib;
        for (int i = 0; i < n; ++i) {
            TPlaylistEntry e = EmptyPlaylistEntry();
            e.artist = QStringLiteral("Artist %1").arg(i % 3);
            e.title = QStringLiteral("Song %1").arg(i);
            e.filename = Media + QStringLiteral("/song%1.mp3").arg(i);
            e.time = 60000 + i * 1000;
            lib.push_back(e);
        }
        const QString file = Media + "/" + name;
        TTrackBase::SaveBase(file, lib);
        return file;
    }
    // Running: its message endpoint (named by its process id) is open.
    bool Running(QProcess& p) const {
        return QFile::exists(Root.filePath("run/orvalis/") + QString::number(p.processId()) + ".sock");
    }
    bool StartAndClose(const QStringList& args, int* exitCode = nullptr) {
        auto p = Start(args, BaseProgram());
        if (!WaitFor([&] { return Running(*p); }, int(test::RealTimeMs(20000)))) return false;
        ::kill(pid_t(p->processId()), SIGTERM);
        if (!p->waitForFinished(int(test::RealTimeMs(20000)))) return false;
        if (exitCode) *exitCode = p->exitCode();
        return true;
    }
};

TEST(BaseStart, LibraryChoiceByTheCommandLine) {
    TBaseStation st;
    const QString last = st.Library("last.xml", 3);
    const QString given = st.Library("given.xml", 2);
    const QString profile = st.Data() + "Profile/Default.prf";
    // From the player with OpenLastBase off: the blank it passes opens an
    // empty library.
    st.WriteIni(false, last);
    int rc = -1;
    ASSERT_TRUE(st.StartAndClose(FromPlayer(4242, profile), &rc)) << st.Errors(0).constData();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(st.LastBaseName(), "");
    // From the player with OpenLastBase on: the last library.
    st.WriteIni(true, last);
    ASSERT_TRUE(st.StartAndClose(FromPlayer(4242, profile)));
    EXPECT_EQ(st.LastBaseName(), last);
    // Alone with a library: that file, although OpenLastBase is on.
    st.WriteIni(true, last);
    ASSERT_TRUE(st.StartAndClose({given}));
    EXPECT_EQ(st.LastBaseName(), given);
}

TEST(BaseStart, HiddenLeavesBaseIniAlone) {
    TBaseStation st;
    st.WriteIni(true, st.Library("last.xml", 3));
    const QByteArray before = test::ReadAll(st.Ini());
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(st.StartAndClose({"hidden"})) << st.Errors(0).constData();
    EXPECT_EQ(test::ReadAll(st.Ini()), before);
}

TEST(BaseStart, UserRightPd3) {
    TBaseStation st;
    st.WriteIni(false, {});
    QDir().mkpath(st.Data() + "Temp");
    ASSERT_TRUE(test::WriteAll(st.Data() + "Temp/ptemp.dat", "pd1\r\nPD3\r\n"));
    // Alone: the program ends by itself after showing its window.
    auto alone = st.Start({}, BaseProgram());
    ASSERT_TRUE(alone->waitForFinished(int(test::RealTimeMs(20000)))) << st.Errors(0).constData();
    EXPECT_EQ(alone->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(alone->exitCode(), 0);
    // Started by the player (which has tested the right itself): it runs.
    int rc = -1;
    ASSERT_TRUE(st.StartAndClose(FromPlayer(77, {}), &rc)) << st.Errors(1).constData();
    EXPECT_EQ(rc, 0);
}

TEST(BaseStart, SharesThePlayersDataFolderAndCopiesNothingIntoIt) {
    TBaseStation st;
    // A data folder the player has set up before.
    st.WriteIni(false, {});
    const auto before = [&] {
        QStringList files;
        QDirIterator it(st.Data(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(st.Data().size());
        files.sort();
        return files;
    };
    const QStringList first = before();
    ASSERT_TRUE(st.StartAndClose({})) << st.Errors(0).constData();
    QStringList after = before();
    // What the program writes of its own: its settings and the Temp folder
    // (its message endpoint lies in the runtime folder).
    after.removeAll("Temp");
    EXPECT_EQ(after, first);
    for (const char* copy : {"line.in", "line2.in", "Style", "Templates", "textconversion-example.txt"})
        EXPECT_FALSE(QFileInfo::exists(st.Data() + copy)) << copy;
    // The data folder is the one uid.ini of the program folder names, as
    // the player's.
    EXPECT_TRUE(QFileInfo::exists(st.Data() + "base.ini"));
}

// On a desktop: open a library given on the command line, see its rows,
// filter by typing, sort by a header click, export the shown rows as a
// library through the Tools menu, print through the File menu.
TEST(BaseX11, OpensFiltersSortsPrintsAndExports) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    TBaseStation st;
    auto wm = StartWindowManager(st.Root.filePath("xdg-config"));
    KX_NEED(wm != nullptr, "openbox on the X server");
    st.UseTestDisplay();
    st.WriteIni(false, {});
    // The player's copy of the shipped templates.
    QDir().mkpath(st.Data() + "Templates");
    QFile::copy(BuildDir() + "/programs/Templates/PrintMusicLibrary.htm",
                st.Data() + "Templates/PrintMusicLibrary.htm");
    const QString lib = st.Library("station.xml", 12);
    auto p = st.Start({lib}, BaseProgram());
    const pid_t pid = pid_t(p->processId());
    const QString window = LibraryWindow(pid);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    Screenshot("base_e2e_library");
    // The list has the focus at start; Tab leads to the artist box, where
    // typing filters.
    Type({"Tab"});
    Xdo({"type", "--delay", "40", "artist 1"});
    test::RunTool("sleep", {"0.5"});
    Screenshot("base_e2e_filtered");
    // Tools > Save as playlist or library... with an ".xml" name: the shown rows.
    const QString exported = st.Media + "/shown.xml";
    Type({"alt+t", "s"});
    const bool dialog = WaitFor([&] { return !FindWindow(pid, "Save|Speichern").isEmpty(); },
                                int(test::RealTimeMs(10000)));
    ASSERT_TRUE(dialog);
    Xdo({"type", "--delay", "20", exported});
    Type({"Return"});
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(exported); }, int(test::RealTimeMs(10000))));
    TPlaylistEntryArr back;
    QString error;
    TTrackBase::LoadBase(exported, back, error, true);
    ASSERT_EQ(back.size(), 4u) << error.toStdString(); // songs 1, 4, 7, 10
    for (const TPlaylistEntry& e : back)
        EXPECT_EQ(e.artist, "Artist 1");
    // File > Print...: the page of the shown rows, then the print window.
    Type({"alt+f", "p"});
    const QString page = st.Data() + "Temp/Library.htm";
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(page); }, int(test::RealTimeMs(20000))));
    const QString html = QString::fromUtf8(test::ReadAll(page));
    EXPECT_TRUE(html.contains("Song 1<") && html.contains("Song 10<")) << html.toStdString();
    EXPECT_FALSE(html.contains("Song 2<"));
    QString print;
    EXPECT_TRUE(WaitFor([&] { return !(print = FindWindow(pid, "^Print$")).isEmpty(); },
                        int(test::RealTimeMs(30000))));
    test::RunTool("sleep", {"1"});
    Screenshot("base_e2e_print");
    if (!print.isEmpty()) Keys(print, {"Escape"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Print$").isEmpty(); }, int(test::RealTimeMs(10000))));
    // A click on the "Title" header shows the whole library sorted by title;
    // exported again, the library comes back in that order.
    Xdo({"mousemove", "--window", window, "180", "90", "click", "1"});
    const QString sorted = st.Media + "/sorted.xml";
    ASSERT_TRUE(WaitFor(
        [&] {
            Keys(window, {"alt+t", "s"});
            if (!WaitFor([&] { return !FindWindow(pid, "Save|Speichern").isEmpty(); }, 3000)) return false;
            Xdo({"type", "--delay", "20", sorted});
            Type({"Return"});
            return WaitFor([&] { return QFile::exists(sorted); }, int(test::RealTimeMs(10000)));
        },
        int(test::RealTimeMs(20000))));
    back.clear();
    TTrackBase::LoadBase(sorted, back, error, true);
    QStringList titles;
    for (const TPlaylistEntry& e : back)
        titles << e.title;
    EXPECT_EQ(titles, (QStringList{"Song 0", "Song 1", "Song 10", "Song 11", "Song 2", "Song 3", "Song 4", "Song 5",
                                   "Song 6", "Song 7", "Song 8", "Song 9"}));
    Screenshot("base_e2e_sorted");
    Stop(p);
}

} // namespace
