// Converting a playlist row's file in the real player on a desktop: the
// playlist's pop-up menu › Tools › "Convert...", the "Converter" window
// confirmed on the stored preset, and the helper program writes the MP3 into
// the profile's output folder.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_need.h"

#include <QtCore/QFile>

using namespace kx;
using namespace kx::e2e;

namespace {

// One preset record as the preset file holds it (length-prefixed fields of
// 100, 255 and 8 bytes).
QByteArray PresetRecord(const QByteArray& name, const QByteArray& command, const QByteArray& ext) {
    QByteArray r(366, '\0');
    r[0] = char(name.size());
    r.replace(1, name.size(), name);
    r[101] = char(command.size());
    r.replace(102, command.size(), command);
    r[357] = char(ext.size());
    r.replace(358, ext.size(), ext);
    return r;
}

} // namespace

TEST(ConvertX11, ConvertWritesTheRowsFileAsMp3ThroughTheHelper) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("ffprobe");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    // Long enough to stay the playing (and selected) row while the test works.
    const QString wav = st.Tone("to convert.wav", 440, 120);
    QDir().mkpath(st.Data() + "Presets");
    ASSERT_TRUE(
        test::WriteAll(st.Data() + "Presets/Encoder.prs", PresetRecord("MP3 128", "lame -b 128", "mp3")));

    QString window;
    auto player = d.Player(window, {"file", wav});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    // F6 puts the keyboard on the playing list; its pop-up menu from the
    // keyboard ends with Tools and "Move to": up twice, into Tools (Set
    // Rating, Set File Type, Convert...), down twice.
    Keys(window, {"F6", "Menu"});
    Type({"Up", "Up", "Right", "Down", "Down"});
    Screenshot("ConvertX11_menu");
    Type({"Return"});

    QString converter;
    ASSERT_TRUE(WaitFor([&] { return !(converter = FindWindow(pid, "^Converter$")).isEmpty(); },
                        int(test::RealTimeMs(20000))))
        << "the converter did not open";
    Xdo({"windowactivate", "--sync", converter});
    Screenshot("ConverterFrm_in_player");
    // The stored preset and the profile's output folder: confirmed as they are.
    Type({"Return"});

    const QString mp3 = st.Data() + "Temp/Encoder/to convert.mp3";
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(mp3) && FindWindow(pid, "^Encoding").isEmpty(); },
                        int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();
    const auto seconds = [](const QString& f) {
        return test::RunTool("ffprobe",
                             {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f})
            .out.trimmed()
            .toDouble();
    };
    EXPECT_NEAR(seconds(mp3), 120.0, 0.1);
    Stop(player);
}
