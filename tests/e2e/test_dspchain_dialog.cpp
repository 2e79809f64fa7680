// An effect added to the main DSP chain in the real player changes what is
// heard: the operator opens the FX page (F4), presses the chain's "Add",
// picks an LV2 plug-in in the list by typing its name, confirms and ticks
// the new row; the
// programme recorded on the private PulseAudio null sink then changes by
// the gain lv2apply gives the same tone through the same plug-in.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "tests/support/kx_need.h"

#include <cmath>
#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

constexpr int kHz = 1000;
const QString kDynamics = QStringLiteral("http://drobilla.net/plugins/mda/Dynamics");

// The tone's level in a stereo WAV file past its first half second.
float FileLevel(const QString& file) {
    const std::vector<float> s = WavSamples(test::ReadAll(file));
    const test::TToneMeter m(s, 2);
    return m.Level(kHz, 24000, m.Frames());
}

} // namespace

TEST(DSPChainX11, AnEffectAddedInTheChainsDialogChangesTheProgramme) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("lv2apply");
    KX_NEED(QFile::exists("/usr/lib/lv2/mda.lv2/Dynamics.ttl"), "the mda LV2 plug-ins (mda-lv2)");
    TDesktopStation ds;
    KX_NEED(ds.Start(), "a private PulseAudio server and openbox");
    TStation& st = ds.St;
    TScreenReaderBus reader;
    ASSERT_TRUE(reader.Start(st.Env));
    reader.Join(st.Env);

    // What the plug-in does to the tone, by the reference host.
    const QString tone = st.Media + "/tone.wav";
    ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth",
                                    QString::number(test::RealTimeMs(120000) / 1000), "sine",
                                    QString::number(kHz), "vol", "0.2"})
                  .exitCode,
              0);
    const QString shortTone = st.Root.filePath("short.wav");
    const QString shortOut = st.Root.filePath("short_fx.wav");
    ASSERT_EQ(test::RunTool("sox", {tone, shortTone, "trim", "0", "3"}).exitCode, 0);
    const QString floatOut = st.Root.filePath("short_fx_float.wav");
    ASSERT_EQ(test::RunTool("lv2apply", {"-i", shortTone, "-o", floatOut, kDynamics}).exitCode, 0);
    ASSERT_EQ(test::RunTool("sox", {floatOut, "-b", "16", "-e", "signed-integer", shortOut}).exitCode, 0);
    const double expectedDb = 20 * std::log10(FileLevel(shortOut) / FileLevel(shortTone));
    ASSERT_GT(std::fabs(expectedDb), 1.5) << "the plug-in changes the tone audibly";

    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    QString outputs = "    item\n      Method = 0\n      DeviceID = 'pulse:kxnull'\n    end";
    for (int role = 1; role < 7; ++role)
        outputs += "\n    item\n      Method = -1\n      DevType = odNotUsed\n    end";
    ASSERT_TRUE(test::WriteAll(st.Data() + "system.ini", ("object TSystemIni\n  AllowVstPlugins = True\n"
                                                          "  OutputDevice = <\n" +
                                                          outputs + ">\nend\n")
                                                             .toUtf8()));

    TSinkRecording rec(st.Root.filePath("rec.wav"));
    ASSERT_TRUE(rec.Start(st.Env, 50));
    QString window;
    auto player = ds.Player(window, {"file", "tone.wav"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return TailLevel(rec.Wav, kHz) > 0.15f; }, test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString();
    WaitFor([] { return false; }, 1000); // past the start's fade-in
    const float before = TailLevel(rec.Wav, kHz);
    EXPECT_NEAR(before, 0.2f, 0.01f) << "the programme as it is, with an empty chain";

    // The FX page, the chain's "Add", the plug-in typed in the list, OK.
    Keys(window, {"F4"});
    ASSERT_TRUE(ClickButton(reader.Address, pid, "Add")) << "the chain's buttons on the FX page";
    QString list;
    ASSERT_TRUE(WaitFor([&] { return !(list = FindWindow(pid, "^DSP$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Xdo({"windowactivate", "--sync", list});
    Xdo({"type", "--delay", "20", "(VST) David Robillard MDA Dyn"});
    Screenshot("dspchain_add_dialog");
    Keys(list, {"Return"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^DSP$").isEmpty(); }, int(test::RealTimeMs(20000))));
    // The new row is off; its check box, left of its name, switches it on.
    QRect row;
    ASSERT_TRUE(WaitFor(
        [&] {
            row = ButtonRect(reader.Address, pid, "(VST) David Robillard MDA Dynamics [mda.lv2]",
                             "tree item,table cell");
            return !row.isNull();
        },
        int(test::RealTimeMs(20000))));
    Xdo({"mousemove", "--sync", QString::number(row.left() - 13), QString::number(row.center().y())});
    Xdo({"click", "1"});
    Screenshot("dspchain_fx_page");

    // The programme through the plug-in, by the gain the reference gives.
    double db = 0;
    const bool changed = WaitFor(
        [&] {
            db = 20 * std::log10(TailLevel(rec.Wav, kHz) / before);
            return std::fabs(db - expectedDb) < 0.5;
        },
        int(test::RealTimeMs(20000)));
    EXPECT_TRUE(changed) << "heard " << db << " dB, lv2apply gives " << expectedDb << " dB\n"
                         << st.Errors(0).constData();
    RecordProperty("StepDb", QString::number(db, 'f', 2).toStdString());

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
    // The chain is stored with the plug-in in it.
    const QByteArray ini = test::ReadAll(st.Data() + "player.ini");
    EXPECT_TRUE(ini.contains(kDynamics.toUtf8())) << ini.constData();
}
