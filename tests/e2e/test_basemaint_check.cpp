// The music library program checks its tracks on a desktop: a library of a
// good track, a text file named ".mp3" and a file that is gone; Tools >
// Check music tracks lists the two bad ones (ffprobe cannot read them
// either), and "Delete from library" on the checked rows leaves only the
// good track in the library saved afterwards.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"

#include <csignal>

using namespace kx;
using namespace kx::e2e;

TEST(BaseMaintX11, ChecksTheTracksAndDeletesTheBrokenOnesFromTheLibrary) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("ffprobe");
    TStation st;
    const QString good = st.Media + "/good.mp3";
    const QString text = st.Media + "/text.mp3";
    const QString gone = st.Media + "/gone.mp3";
    ASSERT_EQ(test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                       "-metadata", "artist=Band", "-metadata", "title=Song", good})
                  .exitCode,
              0);
    ASSERT_TRUE(test::WriteAll(text, QByteArray("not audio at all\n").repeated(100)));
    // What ffprobe says of the same files.
    auto probes = [](const QString& f) { return test::RunTool("ffprobe", {"-v", "error", f}).exitCode == 0; };
    ASSERT_TRUE(probes(good));
    ASSERT_FALSE(probes(text));
    ASSERT_FALSE(probes(gone));
    TPlaylistEntryArr entries;
    for (const QString& f : {good, text, gone}) {
        TPlaylistEntry e = EmptyPlaylistEntry();
        e.artist = "Band";
        e.title = QFileInfo(f).baseName();
        e.filename = f;
        e.time = 3000;
        entries.push_back(e);
    }
    const QString lib = st.Media + "/library.xml";
    TTrackBase::SaveBase(lib, entries);
    {
        TBaseIni ini;
        ini.OpenLastBase = false;
        QDir().mkpath(st.Data() + "Profile");
        SaveSettings(ini, st.Data() + "base.ini");
    }
    auto wm = StartWindowManager(st.Root.filePath("xdg-config"));
    KX_NEED(wm != nullptr, "openbox on the X server");
    st.UseTestDisplay();
    auto base = st.Start({lib}, BuildDir() + "/programs/Base");
    const pid_t pid = pid_t(base->processId());
    const QString window = LibraryWindow(pid);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();

    // Tools > Check music tracks...; Return starts the check.
    Keys(window, {"alt+t", "k"});
    QString dialog;
    ASSERT_TRUE(WaitFor([&] { return !(dialog = FindWindow(pid, "^Check music tracks")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"0.5"});
    Keys(dialog, {"Return"});
    // The list takes the focus when the check is done.
    test::RunTool("sleep", {"3"});
    Screenshot("base_e2e_validate");
    // Select and check every problem row, then "Delete from library".
    Keys(dialog, {"ctrl+a", "space", "Tab", "space"});
    QString done;
    ASSERT_TRUE(WaitFor([&] { return !(done = FindWindow(pid, "^Completed")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    Screenshot("base_e2e_validate_done");
    Keys(done, {"Return"});
    test::RunTool("sleep", {"0.5"});
    Keys(dialog, {"Escape"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Check music tracks").isEmpty(); },
                        int(test::RealTimeMs(10000))));
    // The library changed: Ctrl+S saves it.
    Xdo({"windowactivate", "--sync", window});
    Keys(window, {"ctrl+s"});
    ASSERT_TRUE(WaitFor(
        [&] {
            TPlaylistEntryArr back;
            QString error;
            TTrackBase::LoadBase(lib, back, error, true);
            return back.size() == 1 && back[0].filename == good;
        },
        int(test::RealTimeMs(10000))));
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(base->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(base->exitCode(), 0);
}
