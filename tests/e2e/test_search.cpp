// The search panel in the real player on a desktop: F2 opens it, typed text
// finds a track of a library file in the music library folder, Ins puts it
// into the playlist. Read back through the message layer's request to write
// the playing list to a file.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"

using namespace kx;
using namespace kx::e2e;

TEST(SearchX11, F2TypedTextAndInsAddTheFoundTrack) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    const QString other = st.Tone("other.wav", 330, 2);
    const QString skyline = st.Tone("skyline.wav", 440, 2);
    // A library file as the music library program writes it.
    TPlaylistEntryArr lib(2);
    lib[0].filename = other;
    lib[0].artist = "Night Owls";
    lib[0].title = "Harbour Lights";
    lib[1].filename = skyline;
    lib[1].artist = "Kestrel Quartet";
    lib[1].title = "Skyline Waltz";
    ASSERT_TRUE(QDir().mkpath(st.Data() + "Database"));
    TTrackBase::SaveBase(st.Data() + "Database/Songs.xml", lib);

    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_FALSE(PlayingList(st, pid).contains("skyline.wav"));

    Keys(window, {"F2"});
    Xdo({"type", "--delay", "40", "Skyline"});
    // The library loads in the background; Ins adds once a result is there.
    QString list;
    const bool added = WaitFor(
        [&] {
            Type({"Insert"});
            list = PlayingList(st, pid);
            return list.contains("skyline.wav");
        },
        int(test::RealTimeMs(20000)));
    EXPECT_TRUE(added) << list.toStdString();
    EXPECT_EQ(list.count("skyline.wav"), 1) << list.toStdString();
    EXPECT_FALSE(list.contains("other.wav")) << "only the found track";
    Stop(player);
}
