// The played-log line of a started item: teasers and track lists go to the
// log under the title their list shows for them, every other row under its
// stored title, whatever the list's display makes of it.
#include "playout/tests/test_playout_support.h"
#include "toolkit/kx_listview.h"

namespace playouttest {
namespace {

class StartedLog : public PlayoutFixture {};

TEST_F(StartedLog, TeasersAndTrackListsAreLoggedUnderTheirShownTitle) {
    const QString song = Tone("song.wav", 1, 440);
    TKxListView view;
    // The window's display rewrites the title of every row; only what it
    // shows for teasers and track lists may reach the log.
    view.OnGetDisplayItem = [](TKxListView*, int, TVirtualItem& shown) {
        shown.SubItems[1] = QStringLiteral("Shown ") + std::as_const(shown).SubItems[1];
    };
    Host.Pages = {&view};
    PL->SetLVM(&view);
    PL->SetLV(&view);

    const struct {
        QString Entry, Title, Logged;
    } cases[] = {
        {song, "Song", "Song"},
        {Dir.path() + "/*1", "Folder", "Shown Folder"},                  // track list, random order
        {"TEASER=" + song + "|0|1000|0|0|0|0|0|0", "Teaser", "Shown Teaser"}, // teaser
        {"stop.command", "Stop", "Stop"},
        {"TTS=+0;Hello", "Speech", "SpeechTextToSpeech: Hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entry.toStdString());
        view.ClearList();
        PL->AddFile(c.Entry, 54, &view, false);
        ASSERT_EQ(view.Count(), 1);
        TPlaylistEntry e;
        e.filename = c.Entry;
        e.title = c.Title;
        const int before = Log.Count();
        E->HandleTrackStarted(e, 0, false, false);
        ASSERT_EQ(Log.Count(), before + 1) << LogText().toStdString();
        EXPECT_EQ(LogLines().back().Text, c.Logged);
    }
}

} // namespace
} // namespace playouttest
