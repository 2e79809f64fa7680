// What the real player says to its operator on a desktop with a PulseAudio
// server, read as a screen reader reads it: the settings window names this
// machine's folders and devices and fills its style boxes; the questions
// are titled after what they confirm and say what closing on air ends.
#include "tests/e2e/e2e_looks.h"

#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>

using namespace kx;
using namespace kx::e2e;

namespace {

// The texts of the text fields of the program's windows as a screen reader
// reads them.
QStringList FieldTexts(const QString& bus, pid_t pid) {
    test::TPipedChild walk({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                            QString::number(pid), "texts"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QStringList out;
    if (!walk.Started() || !walk.Finish(30000) || walk.ExitCode() != 0) return out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts))
        out << line.section('\t', 1, 1);
    return out;
}

// The objects of the tree dump (depth, role, name, states) with that role.
QStringList NamesOfRole(const QString& tree, const QString& role) {
    QStringList out;
    for (const QString& line : tree.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() >= 3 && f[1] == role) out << f[2];
    }
    return out;
}

struct TWordsStation {
    TDesktopStation D;
    TScreenReaderBus Bus;
    bool Start() {
        if (!D.Start() || !Bus.Start(D.St.Env)) return false;
        Bus.Join(D.St.Env);
        return true;
    }
};

} // namespace

// A first start on a PulseAudio machine (no ALSA device): every path of the
// settings window is a full path of the data folder, the microphone is the
// sound server's input, the style boxes name what is in use.
TEST(LooksWordsX11, TheSettingsWindowShowsThisMachinesPathsDevicesAndStyles) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    TWordsStation w;
    KX_NEED(w.Start(), "a private PulseAudio server, openbox and the accessibility bus");
    TStation& st = w.D.St;
    QString window;
    auto player = w.D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    Keys(window, {"ctrl+shift+o"});
    QString settings;
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Screenshot("looks_settings");
    const QStringList texts = FieldTexts(w.Bus.Address, pid);
    ASSERT_FALSE(texts.isEmpty());
    const QString data = QDir(st.Data()).absolutePath();
    for (const QString& shown : {data + "/Database/", data + "/VoiceTracks/", data + "/Report/",
                                 data + "/nowplaying.txt", data + "/artwork.png"})
        EXPECT_TRUE(texts.contains(shown)) << shown.toStdString();
    EXPECT_TRUE(texts.filter(QRegularExpression(R"(^\\\w)")).isEmpty())
        << "a Windows path: " << texts.filter(QRegularExpression(R"(^\\\w)")).join('|').toStdString();
    const QString tree = AtspiTree(w.Bus.Address, pid);
    const QStringList labels = NamesOfRole(tree, "label");
    EXPECT_TRUE(labels.filter("Error!").isEmpty()) << labels.filter("Error!").join('\n').toStdString();
    EXPECT_TRUE(labels.filter("[ALSA]").isEmpty()) << "the microphone is the sound server's";
    const QStringList combos = NamesOfRole(tree, "combo box");
    EXPECT_TRUE(combos.contains("Desktop default")) << combos.join('|').toStdString();
    EXPECT_TRUE(combos.contains("[Default]")) << combos.join('|').toStdString();
    EXPECT_FALSE(combos.contains("Windows")) << combos.join('|').toStdString();
    Keys(settings, {"Escape"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));
    Stop(player);
}

// Reset to Default asks in a box titled after itself; Alt+F4 while a track
// plays says that closing stops it, before the usual question.
TEST(LooksWordsX11, QuestionsSayWhatTheyConfirm) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    TWordsStation w;
    KX_NEED(w.Start(), "a private PulseAudio server, openbox and the accessibility bus");
    TStation& st = w.D.St;
    st.Tone("tone.wav", 440, 300);
    QString window;
    auto player = w.D.Player(window, {"file", "tone.wav"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    auto reset = MenuPath(w.Bus.Address, pid, "Tools > Settings backup and restore > Reset to Default");
    QString box;
    ASSERT_TRUE(WaitFor([&] { return !(box = FindWindow(pid, "^Reset to Default$")).isEmpty(); },
                        int(test::RealTimeMs(20000))))
        << "no box titled after the command";
    EXPECT_TRUE(FindWindow(pid, "Delete event").isEmpty());
    Keys(box, {"Escape"}); // No: the profile stays
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Reset to Default$").isEmpty(); },
                        int(test::RealTimeMs(10000))));
    reset->Finish(int(test::RealTimeMs(10000)));

    Keys(window, {"alt+F4"});
    QString question;
    ASSERT_TRUE(WaitFor([&] { return !(question = FindWindow(pid, "^Close Orvalis$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    const QStringList said = NamesOfRole(AtspiTree(w.Bus.Address, pid), "label");
    EXPECT_FALSE(said.filter("A track is playing on air").isEmpty()) << said.join('\n').toStdString();
    EXPECT_FALSE(said.filter("Are you sure?").isEmpty()) << said.join('\n').toStdString();
    Screenshot("looks_close_on_air");
    Keys(question, {"Escape"});
    EXPECT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Close Orvalis$").isEmpty(); }, int(test::RealTimeMs(10000))));
    EXPECT_EQ(player->state(), QProcess::Running);
    Stop(player);
}
