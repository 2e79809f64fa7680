// The file-information panel in the real player on a desktop, as a screen
// reader meets it: the playing row's tags in the panel's fields; Ctrl+I
// hides the panel and shows it again with the selected row.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_need.h"

#include <QtCore/QHash>

using namespace kx;
using namespace kx::e2e;

namespace {

// Checks the player's text fields, read over the accessibility bus, against ID3 tags written into
// a generated MP3. An outside script walks the player's tree, Fields turns its lines into a map by
// name, and the test polls that map until the panel is in the wanted state. The bus address goes
// into the station's environment before the player starts, and each walk is given the same
// address.
QString TreeScript() {
    return QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py";
}

struct TField {
    QString Text;
    bool Showing = false;
};

// The program's text fields by their names, as the accessibility bus shows them.
QHash<QString, TField> Fields(const QString& bus, pid_t pid) {
    test::TPipedChild walk({kSystemPython, TreeScript(), QString::number(pid), "texts"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QHash<QString, TField> out;
    // A walk that fails or runs past 30 s yields an empty map, so a poll waiting for the tags
    // simply tries again.
    if (!walk.Started() || !walk.Finish(30000) || walk.ExitCode() != 0) return out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        // Name, text and states are separated by tabs: "Artist", "The Testers", "enabled,showing"
        // gives a field with Showing true. Unnamed fields are dropped, and a repeated name keeps
        // its last line.
        if (f.size() == 3 && !f[0].isEmpty())
            out.insert(f[0], {f[1], f[2].split(',').contains(QLatin1String("showing"))});
    }
    return out;
}

} // namespace

TEST(FileInfoX11, ThePanelShowsTheRowsTagsAndCtrlITogglesIt) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    TScreenReaderBus screenReader;
    ASSERT_TRUE(screenReader.Start(st.Env));
    screenReader.Join(st.Env);

    const QString song = st.Media + "/song.mp3";
    ASSERT_EQ(test::RunTool(
                  "sox", {"-n", "-r", "44100", "-c", "2", song, "synth", "120", "sine", "440", "vol", "0.3"})
                  .exitCode,
              0);
    // Encoding 3 is UTF-8 in ID3v2. The script runs after sox, because it adds the tag to the
    // finished file.
    const char* tag = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC
t = ID3()
t.add(TIT2(encoding=3, text='Evening Song')); t.add(TPE1(encoding=3, text='The Testers'))
t.add(TALB(encoding=3, text='Night Album')); t.add(TDRC(encoding=3, text='2011'))
t.save(sys.argv[1])
)";
    ASSERT_EQ(test::RunTool("/usr/bin/python3", {"-c", tag, song}).exitCode, 0);

    QString window;
    auto player = d.Player(window, {"file", "song.mp3"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    const QString bus = screenReader.Address;

    QHash<QString, TField> f;
    // Each call walks the tree afresh and leaves the result in f, which the later checks and
    // failure messages read. A shown panel must also hold the right texts, so fields not yet
    // filled keep the wait going.
    const auto shows = [&](bool showing) {
        f = Fields(bus, pid);
        return f.value("Artist").Showing == showing &&
               (!showing ||
                (f.value("Artist").Text == "The Testers" && f.value("Title").Text == "Evening Song"));
    };
    ASSERT_TRUE(WaitFor([&] { return shows(true); }, int(test::RealTimeMs(30000))))
        << f.value("Artist").Text.toStdString() << " | " << st.Errors(0).constData();
    EXPECT_EQ(f.value("Album").Text, "Night Album");
    EXPECT_EQ(f.value("Year").Text, "2011");
    EXPECT_TRUE(f.value("File name").Text.endsWith("song.mp3")) << f.value("File name").Text.toStdString();
    Screenshot("FileInfoFr_in_player");

    Keys(window, {"ctrl+i"});
    EXPECT_TRUE(WaitFor([&] { return shows(false); }, int(test::RealTimeMs(20000))))
        << "Ctrl+I did not hide it";
    Keys(window, {"ctrl+i"});
    EXPECT_TRUE(WaitFor([&] { return shows(true); }, int(test::RealTimeMs(20000))))
        << "Ctrl+I did not show it";

    Stop(player);
}
