// The music library program adds what it finds without harming it: Add
// folder on a folder of a whole MP3, an empty ".mp3" and an MP3 cut short
// (a broken download). With "Set Date added" on, the whole file gets its
// date added; the other two stay byte for byte as they were (cmp).
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_baseini.h"
#include "tests/support/kx_need.h"

#include <csignal>

using namespace kx;
using namespace kx::e2e;

TEST(DesktopBaseX11, AddingAFolderLeavesEmptyAndCutFilesUntouched) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("cmp");
    TStation st;
    const QString folder = st.Media + "/new";
    QDir().mkpath(folder);
    const QString whole = folder + "/Band - Whole.mp3";
    ASSERT_EQ(test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=4", "-metadata", "title=Whole", whole})
                  .exitCode,
              0);
    const QByteArray bytes = test::ReadAll(whole);
    const QString empty = folder + "/Band - Empty.mp3";
    const QString cut = folder + "/Band - Cut.mp3";
    ASSERT_TRUE(test::WriteAll(empty, {}));
    // Its last frame cut in the middle, as a download that broke off.
    ASSERT_TRUE(test::WriteAll(cut, bytes.left(bytes.size() - 200)));
    // Copies to compare with afterwards.
    const QString keep = st.Root.filePath("keep");
    QDir().mkpath(keep);
    ASSERT_TRUE(QFile::copy(empty, keep + "/empty.mp3"));
    ASSERT_TRUE(QFile::copy(cut, keep + "/cut.mp3"));
    {
        TBaseIni ini;
        ini.OpenLastBase = false;
        ini.LastDir = folder;
        ASSERT_TRUE(ini.SetDateAdded());
        QDir().mkpath(st.Data() + "Profile");
        SaveSettings(ini, st.Data() + "base.ini");
    }
    auto wm = StartWindowManager(st.Root.filePath("xdg-config"));
    KX_NEED(wm != nullptr, "openbox on the X server");
    st.UseTestDisplay();
    auto base = st.Start({}, BuildDir() + "/programs/Base");
    const pid_t pid = pid_t(base->processId());
    const QString window = LibraryWindow(pid);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();

    // Add > Add folder...: the browser opens at the last folder; OK adds it.
    Keys(window, {"alt+a", "o"});
    QString browser;
    ASSERT_TRUE(WaitFor([&] { return !(browser = FindWindow(pid, "^Browse for Folder")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"0.5"});
    Keys(browser, {"Return"});
    // The whole file gets its date added: the library saw the folder.
    ASSERT_TRUE(
        WaitFor([&] { return test::ReadAll(whole).contains("APETAGEX"); }, int(test::RealTimeMs(20000))))
        << st.Errors(0).constData();
    Screenshot("desktop_base_added");
    EXPECT_TRUE(test::ReadAll(whole).startsWith(bytes));
    EXPECT_EQ(test::RunTool("cmp", {empty, keep + "/empty.mp3"}).exitCode, 0);
    EXPECT_EQ(test::RunTool("cmp", {cut, keep + "/cut.mp3"}).exitCode, 0);
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    ::kill(pid, SIGTERM);
    WaitFor(
        [&] {
            if (base->waitForFinished(500)) return true;
            Type({"n"}); // the changed library is not saved
            return false;
        },
        int(test::RealTimeMs(30000)));
}
