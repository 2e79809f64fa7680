// The teaser editor in the real player on a desktop: Playlist › "Add
// teaser..." opens the "Teaser" window, the operator types the start
// element and confirms, and the playlist holds the item the editor made,
// after the selected row; the profile keeps it as the last teaser.
#include "tests/e2e/e2e_desktop.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

using namespace kx;
using namespace kx::e2e;

namespace {

// Playlist › (Add files..., Add folder..., Insert playlist..., Add tracks
// from playlist..., Insert voice track..., Extra, Set Crafter..., Record
// voice-track..., Insert timed pause..., Add teaser...): the menu opens with
// its first item active.
const QStringList kToAddTeaser{"alt+p", "Down", "Down", "Down", "Down",  "Down",
                               "Down",  "Down", "Down", "Down", "Return"};

} // namespace

TEST(TeaserEditorX11, AddTeaserInsertsTheItemTheEditorMakes) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    // Long enough to stay the playing (and selected) row while the test works.
    st.Tone("first.wav", 440, 120);
    const QString start = st.Tone("start.wav", 660, 2);

    QString window;
    auto player = d.Player(window, {"file", "first.wav"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    Keys(window, kToAddTeaser);
    QString editor;
    ASSERT_TRUE(WaitFor([&] { return !(editor = FindWindow(pid, "^Teaser$")).isEmpty(); },
                        int(test::RealTimeMs(20000))))
        << "the editor did not open";
    // The start element is the first field: typed there, confirmed with Enter.
    Xdo({"windowactivate", "--sync", editor});
    Xdo({"type", "--delay", "10", start});
    Screenshot("TeaserFrm_in_player");
    Type({"Return"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Teaser$").isEmpty(); }, int(test::RealTimeMs(20000))));

    const QString item = "TEASER=" + start + "|||P|10||4|S|5000";
    QString list;
    ASSERT_TRUE(WaitFor(
        [&] {
            list = PlayingList(st, pid);
            return list.contains(item);
        },
        int(test::RealTimeMs(20000))))
        << list.toStdString();
    const QStringList lines = list.split('\n', Qt::SkipEmptyParts);
    auto lineOf = [&](const QString& part) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(part)) return i;
        return -1;
    };
    EXPECT_GT(lineOf(item), lineOf("first.wav")) << "after the selected row";

    Stop(player);
    TProfileStd saved;
    ASSERT_TRUE(saved.Read(st.Data() + "Profile/Default.prf"));
    EXPECT_EQ(saved.TeaserLast(), item);
}
