// The DSP chain frame on the no-sound device's main mix: a chain built in
// the frame's add dialog (LADSPA "hpf", then LV2 "MDA Overdrive") sounds
// as the LADSPA SDK's applyplugin followed by lilv's lv2apply on the same
// input; moving a row plays the other order, an unchecked item is absent,
// switching VST plug-ins off stops the LV2 items of both chains with their
// state kept, and the plug-in values survive a restart of the chain under
// a locale with a decimal comma. The frame's edge cases form one table.
#include "audio/audio_init.h"
#include "audio/frm_vstparam.h"
#include "audio/ov_dspmanager.h"
#include "audio/ov_plugins.h"
#include "dialogs/fr_dspmanager.h"
#include "dialogs/frm_micdsp.h"
#include "dialogs/tests/settings_fixture.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_wadsptitle.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QLocale>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTreeWidget>

#include <cmath>

using namespace kx;
using settingstest::SettingsFixture;

namespace {

constexpr const char* kOverdrive = "http://drobilla.net/plugins/mda/Overdrive";

std::vector<float> DecodeAll(const QString& path) {
    const QByteArray p = path.toUtf8();
    const HSTREAM s = BASS_StreamCreateFile(FALSE, p.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::vector<float> out;
    if (!s) return out;
    float buf[4096];
    for (;;) {
        const DWORD got = BASS_ChannelGetData(s, buf, sizeof buf | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        out.insert(out.end(), buf, buf + got / sizeof(float));
    }
    BASS_StreamFree(s);
    return out;
}

// The file played through the music mixer, read from the main mix: what the
// main chain (on the DSP stream) made of it.
std::vector<float> RenderMain(const QString& path) {
    const QByteArray p = path.toUtf8();
    const HSTREAM s = BASS_StreamCreateFile(FALSE, p.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!s) return {};
    std::vector<float> out(size_t(BASS_ChannelGetLength(s, BASS_POS_BYTE) / sizeof(float)));
    BASS_Mixer_StreamAddChannel(TAudioInit::MusicMixer(), s, BASS_STREAM_AUTOFREE);
    size_t got = 0;
    while (got < out.size()) {
        const DWORD want = DWORD(std::min<size_t>(out.size() - got, 4096) * sizeof(float));
        const DWORD r = BASS_ChannelGetData(TAudioInit::MainMix(), out.data() + got, want | BASS_DATA_FLOAT);
        if (r == DWORD(-1) || r == 0) break;
        got += r / sizeof(float);
    }
    out.resize(got);
    return out;
}

// The largest difference between two stereo renderings.
double Worst(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double w = 0;
    for (size_t i = 0; i < a.size(); ++i)
        w = std::max(w, double(std::fabs(a[i] - b[i])));
    return w;
}

class DSPFrameTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        QDir().mkpath(Dir.filePath("Plugins"));
        for (const QString& f : QDir("/usr/lib/ladspa").entryList({"*.so"}, QDir::Files))
            QFile::link("/usr/lib/ladspa/" + f, Dir.filePath("Plugins/" + f));
        SystemIni().AllowWinampPlugins = true;
        SystemIni().AllowVstPlugins = true;
        SystemIni().VSTFolder = QStringList{"/usr/lib/lv2/"};
        InitPluginModule(SystemIni(), DataFolder(), Dir.filePath("Plugins"), "Are you sure?");
        PlayerIni().DSPList->Clear(); // no stored chain of the defaults
        PlayerIni().MicDSPList->Clear();
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        for (TDSPItemsC* c : {&*PlayerIni().DSPList, &*PlayerIni().MicDSPList})
            for (TDSPItemC& item : *c)
                StopDSPItem(item, TAudioInit::DspStream());
        DonePluginModule();
        TAudioInit::FreeMixerChannel();
        BASS_Free();
        SettingsFixture::TearDown();
    }
    QString Tool(const QString& prog, const QStringList& args) {
        const auto r = test::RunTool(prog, args);
        EXPECT_EQ(r.exitCode, 0) << prog.toStdString() << ": " << r.err.constData();
        return args.value(args.indexOf("-o") + 1);
    }
    // Adds the entry whose name contains text through the frame's dialog.
    void AddEntry(TDSPManagerFr& f, const QString& text) {
        f.Exec = [&](QDialog& d) {
            auto& list = dynamic_cast<TDSPListFrm&>(d);
            const QList<QListWidgetItem*> hits = list.lvDSP->findItems(text, Qt::MatchContains);
            EXPECT_FALSE(hits.isEmpty()) << text.toStdString();
            if (hits.isEmpty()) return int(QDialog::Rejected);
            list.lvDSP->setCurrentItem(hits.first());
            list.accept();
            return list.result();
        };
        QTest::mouseClick(f.btDSPAdd, Qt::LeftButton);
    }
    static void Check(TDSPManagerFr& f, int row, bool on) {
        f.lDSP->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
};

TEST_F(DSPFrameTest, AChainBuiltInTheFrameSoundsAsTheReferenceToolsInItsOrder) {
    KX_NEED_TOOL("applyplugin");
    KX_NEED_TOOL("lv2apply");
    KX_NEED_TOOL("sox");
    // A mono noise and its stereo copy.
    const QString mono = Dir.filePath("in1.wav"), in = Dir.filePath("in2.wav");
    test::RunTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", mono, "synth", "2", "whitenoise", "vol", "0.5"});
    test::RunTool("sox", {mono, in, "remix", "1", "1"});
    auto stereo = [&](const QString& m, const QString& name) {
        const QString out = Dir.filePath(name);
        test::RunTool("sox", {m, "-e", "floating-point", "-b", "32", out, "remix", "1", "1"});
        return out;
    };
    auto left = [&](const QString& st, const QString& name) {
        const QString out = Dir.filePath(name);
        test::RunTool("sox", {st, "-e", "floating-point", "-b", "32", out, "remix", "1"});
        return out;
    };
    // hpf, then Overdrive muffled but without drive: applyplugin writes
    // 16-bit samples, and a drive's square root would magnify that rounding.
    const QString hpf = Dir.filePath("hpf.wav");
    ASSERT_EQ(test::RunTool("applyplugin", {mono, hpf, "/usr/lib/ladspa/filter.so", "hpf", "440"}).exitCode, 0);
    const QString hpfOd = Tool("lv2apply", {"-i", stereo(hpf, "hpf2.wav"), "-o", Dir.filePath("hpf_od.wav"), "-c",
                                            "muffle", "0.5", kOverdrive});
    // Overdrive with drive 0.6 (on float samples), then hpf.
    const QString od = Tool("lv2apply", {"-i", stereo(mono, "in2f.wav"), "-o", Dir.filePath("od.wav"), "-c", "drive",
                                         "0.6", "-c", "muffle", "0.5", kOverdrive});
    const QString odHpf = Dir.filePath("od_hpf.wav");
    ASSERT_EQ(test::RunTool("applyplugin",
                            {left(od, "od1.wav"), odHpf, "/usr/lib/ladspa/filter.so", "hpf", "440"})
                  .exitCode,
              0);

    TDSPManagerFr f;
    f.Chain.WorkChannel = TAudioInit::DspStream();
    f.SetDSPList(&*PlayerIni().DSPList);
    TMicDSPFrm mic; // the microphone chain's frame, with an LV2 item of its own
    AddEntry(*mic.DSPManager, "MDA Overdrive");
    mic.DSPManager->Chain.WorkChannel = TAudioInit::DspStream();
    AddEntry(f, "[filter.so:hpf]");
    AddEntry(f, "MDA Overdrive");
    TDSPItemsC& chain = *PlayerIni().DSPList;
    ASSERT_EQ(chain.Count(), 2);
    EXPECT_EQ(chain[1].PluginPath(), kOverdrive);
    // Added entries are listed off and do not run.
    EXPECT_EQ(f.lDSP->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(chain[1].H, 0u);
    Check(f, 0, true);
    Check(f, 1, true);
    ASSERT_NE(chain[1].H, 0u);
    BASS_VST_SetParam(chain[1].H, 1, 0.5f); // muffle, before any sound
    EXPECT_LT(Worst(RenderMain(in), DecodeAll(stereo(hpfOd, "ref1.wav"))), 2.0 / 32768);
    EXPECT_GT(Worst(DecodeAll(stereo(hpfOd, "ref1.wav")), DecodeAll(stereo(hpf, "ref0.wav"))), 0.01)
        << "the second effect changes the sound";
    BASS_VST_SetParam(chain[1].H, 0, 0.6f); // the operator's slider

    // Up: the other order, the plug-in's values kept.
    f.lDSP->setCurrentItem(f.lDSP->topLevelItem(1));
    QTest::mouseClick(f.btDSPUp, Qt::LeftButton);
    EXPECT_EQ(chain[0].PluginPath(), kOverdrive);
    EXPECT_EQ(f.Selected(), 0);
    EXPECT_LT(Worst(RenderMain(in), DecodeAll(stereo(odHpf, "ref2.wav"))), 2.0 / 32768);

    // Unchecked: absent from the audio.
    Check(f, 0, false);
    EXPECT_EQ(chain[0].State(), psOff);
    f.Chain.StartAllDSPs(); // the filter starts afresh, as in the reference
    EXPECT_LT(Worst(RenderMain(in), DecodeAll(stereo(hpf, "ref3.wav"))), 2.0 / 32768);
    Check(f, 0, true);

    // VST off in the add dialog stops the LV2 items of both chains, their
    // state kept; a checked VST item is refused meanwhile.
    Check(*mic.DSPManager, 0, true);
    ASSERT_NE((*PlayerIni().MicDSPList)[0].H, 0u);
    QStringList asked, said;
    f.Chain.Message = [&](const QString& text, const QString&) { said << text; };
    f.Ask = [&](const QString& text, const QString&) {
        asked << text;
        return true;
    };
    f.Exec = [&](QDialog& d) {
        auto& list = dynamic_cast<TDSPListFrm&>(d);
        QTest::mouseClick(list.chVST, Qt::LeftButton);
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(f.btDSPAdd, Qt::LeftButton);
    EXPECT_EQ(asked, QStringList{"All VST plugins will be stopped. Are you sure?"});
    EXPECT_FALSE(SystemIni().AllowVstPlugins());
    EXPECT_EQ(chain[0].H, 0u);
    EXPECT_EQ((*PlayerIni().MicDSPList)[0].H, 0u);
    EXPECT_EQ(chain[0].State(), psActive);
    EXPECT_EQ((*PlayerIni().MicDSPList)[0].State(), psActive);
    f.Chain.StartAllDSPs();
    EXPECT_LT(Worst(RenderMain(in), DecodeAll(stereo(hpf, "ref4.wav"))), 2.0 / 32768);
    Check(f, 0, false);
    Check(f, 0, true);
    EXPECT_EQ(f.lDSP->topLevelItem(0)->checkState(0), Qt::Unchecked) << "refused";
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith("Plugins of this type are turned off."));
    EXPECT_EQ(f.lDSP->topLevelItem(0)->foreground(1).color(), QColor(Qt::gray));

    // On again; the next start restores them, with their values, also
    // after a capture under a decimal comma.
    SystemIni().AllowVstPlugins = true;
    chain[0].State = psActive;
    f.Chain.StartAllDSPs();
    mic.DSPManager->Chain.StartAllDSPs();
    ASSERT_NE(chain[0].H, 0u);
    EXPECT_NE((*PlayerIni().MicDSPList)[0].H, 0u);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    f.Chain.SaveAllVSTParams();
    ASSERT_FALSE(chain[0].Params().isEmpty());
    EXPECT_EQ(chain[0].Params()[0], "0.600000024");
    for (const QString& v : chain[0].Params())
        EXPECT_FALSE(v.contains(',')) << v.toStdString();
    mic.DSPManager->Chain.StopVSTItems();
    f.Chain.StopDSP(0);
    f.Chain.StartAllDSPs();
    EXPECT_FLOAT_EQ(BASS_VST_GetParam(chain[0].H, 0), 0.6f);
    EXPECT_LT(Worst(RenderMain(in), DecodeAll(stereo(odHpf, "ref5.wav"))), 2.0 / 32768);
}

TEST_F(DSPFrameTest, FrameEdgeCases) {
    TDSPManagerFr f;
    f.Chain.WorkChannel = TAudioInit::DspStream();
    TDSPItemsC& chain = *PlayerIni().DSPList;
    for (const char* name : {"Equalizer", "Compressor"}) {
        TDSPItemC& item = chain.Add();
        item.T = dspIntegrated;
        item.DispName = name;
        item.IntDSPKind = QLatin1String(name) == "Equalizer" ? dspEqualizer : dspCompressor;
    }
    TDSPItemC& vst = chain.Add();
    vst.T = dspPlugin;
    vst.PluginType = ptVST;
    vst.PluginPath = kOverdrive;
    vst.DispName = "(VST) MDA Overdrive";
    vst.Params = QStringList{"0.5", "0.5"}; // another count than the plug-in's
    vst.State = psActive;
    f.SetDSPList(&chain);
    QStringList said, closed;
    f.Chain.Message = [&](const QString& text, const QString&) { said << text; };
    f.Chain.CloseBuiltIn = [&](const TDSPItemC& item) { closed << item.DispName(); };
    f.Chain.StartAllDSPs();
    ASSERT_NE(vst.H, 0u);
    EXPECT_FLOAT_EQ(BASS_VST_GetParam(vst.H, 2), 0.5f) << "the plug-in's own values";
    EXPECT_EQ(chain[0].IntDsp, nullptr) << "an item that is off does not run";

    const struct {
        const char* what;
        int row;
        int delta;
        int movedTo;
    } moves[] = {
        {"first up", 0, -1, -1},
        {"last down", 2, +1, -1},
        {"none selected", -1, +1, -1},
    };
    for (const auto& m : moves) {
        if (m.row >= 0)
            f.lDSP->setCurrentItem(f.lDSP->topLevelItem(m.row));
        else
            f.lDSP->clearSelection();
        const DWORD h = vst.H;
        f.MoveClick(m.delta);
        EXPECT_EQ(vst.H, h) << m.what << ": nothing restarted";
        EXPECT_EQ(chain[0].DispName(), "Equalizer") << m.what;
    }
    // Built-in items are never refused, whatever the plug-in switches.
    SystemIni().AllowVstPlugins = false;
    SystemIni().AllowWinampPlugins = false;
    Check(f, 0, true);
    EXPECT_NE(chain[0].IntDsp, nullptr);
    EXPECT_TRUE(said.isEmpty());
    SystemIni().AllowVstPlugins = true;

    // Unchecking a VST item does not capture its values; stopping the chain does.
    BASS_VST_SetParam(vst.H, 0, 0.25f);
    Check(f, 2, false);
    EXPECT_EQ(vst.Params(), (QStringList{"0.5", "0.5"}));
    Check(f, 2, true);
    BASS_VST_SetParam(vst.H, 0, 0.25f);
    f.Chain.StartAllDSPs();
    EXPECT_EQ(vst.Params().value(0), "0.25");

    // Configure opens one parameter window per item and shows it again.
    f.lDSP->setCurrentItem(f.lDSP->topLevelItem(2));
    QTest::mouseClick(f.btDSPConfig, Qt::LeftButton);
    QWidget* first = vst.Frm.get();
    ASSERT_TRUE(first);
    QTest::mouseClick(f.btDSPConfig, Qt::LeftButton);
    EXPECT_EQ(vst.Frm.get(), first);
    kx::test::SaveScreenshot(first->grab().toImage(), "frm_vstparam_from_fr_dspmanager");

    // Refused rights: nothing happens.
    f.Chain.UACCallback = [] { return false; };
    f.lDSP->setCurrentItem(f.lDSP->topLevelItem(1));
    QTest::mouseClick(f.btDSPRemove, Qt::LeftButton);
    EXPECT_EQ(chain.Count(), 3);
    f.Chain.UACCallback = {};
    // Removing a built-in item closes its window.
    QTest::mouseClick(f.btDSPRemove, Qt::LeftButton);
    EXPECT_EQ(chain.Count(), 2);
    EXPECT_EQ(closed, QStringList{"Compressor"});
    EXPECT_EQ(f.lDSP->topLevelItemCount(), 2);
    f.show();
    QApplication::processEvents();
    kx::test::SaveScreenshot(f.grab().toImage(), "fr_dspmanager");
}

// Configure on a running LADSPA item opens the slider list of its control
// ports; a slider moved there changes the running filter as applyplugin
// with the value shown; a stopped item's window goes with it.
TEST_F(DSPFrameTest, ConfigureOfALadspaItemSetsItsControlPorts) {
    KX_NEED_TOOL("applyplugin");
    KX_NEED_TOOL("sox");
    const QString mono = Dir.filePath("in1.wav"), in = Dir.filePath("in2.wav");
    test::RunTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", mono, "synth", "2", "whitenoise", "vol", "0.5"});
    test::RunTool("sox", {mono, in, "remix", "1", "1"});
    // applyplugin's mono output, as stereo float samples.
    auto reference = [&](const QString& cutoff, const QString& name) {
        const QString out = Dir.filePath(name + ".wav"), st = Dir.filePath(name + "2.wav");
        EXPECT_EQ(test::RunTool("applyplugin", {mono, out, "/usr/lib/ladspa/filter.so", "hpf", cutoff}).exitCode, 0);
        test::RunTool("sox", {out, "-e", "floating-point", "-b", "32", st, "remix", "1", "1"});
        return DecodeAll(st);
    };

    TDSPManagerFr f;
    f.Chain.WorkChannel = TAudioInit::DspStream();
    f.SetDSPList(&*PlayerIni().DSPList);
    QStringList said;
    f.Chain.Message = [&](const QString& text, const QString&) { said << text; };
    AddEntry(f, "[filter.so:hpf]");
    TDSPItemC& item = (*PlayerIni().DSPList)[0];
    // Not running: nothing to configure, and no message.
    f.lDSP->setCurrentItem(f.lDSP->topLevelItem(0));
    QTest::mouseClick(f.btDSPConfig, Qt::LeftButton);
    EXPECT_EQ(item.Frm, nullptr);
    EXPECT_TRUE(said.isEmpty());

    Check(f, 0, true);
    ASSERT_NE(item.Fx, 0u);
    QTest::mouseClick(f.btDSPConfig, Qt::LeftButton);
    auto* w = dynamic_cast<TFrmVSTParam*>(item.Frm.get());
    ASSERT_TRUE(w);
    ASSERT_EQ(w->UI().size(), 1u) << "hpf has one control port";
    QLabel* name = w->findChild<QLabel*>();
    ASSERT_TRUE(name);
    EXPECT_TRUE(QString("Cutoff Frequency (Hz)").startsWith(name->text())) << name->text().toStdString();
    EXPECT_EQ(w->UI()[0].Val->text(), "440");
    kx::test::SaveScreenshot(w->grab().toImage(), "frm_vstparam_ladspa_from_fr_dspmanager");

    // The slider to 300/1000: the running filter takes the value shown.
    w->UI()[0].Track->setValue(300);
    const QString shown = w->UI()[0].Val->text();
    EXPECT_NE(shown, "440");
    // Started afresh (as in the reference) with the value kept.
    f.Chain.StartAllDSPs();
    ASSERT_NE(item.Fx, 0u);
    const std::vector<float> ours = RenderMain(in);
    EXPECT_LT(Worst(ours, reference(shown, "hpf_shown")), 1e-3) << shown.toStdString();
    EXPECT_GT(Worst(ours, reference("440", "hpf_440")), 0.01) << "the slider changed the sound";

    EXPECT_EQ(item.Params().size(), 1) << "captured at the restart";
    Check(f, 0, false);
    EXPECT_EQ(item.Fx, 0u);
    EXPECT_EQ(item.Frm, nullptr) << "the window goes with the running effect";
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
}

TEST_F(DSPFrameTest, MicWindowAndDialogsScreenshots) {
    TMicDSPFrm mic;
    SystemIni().SeparateMicAndMusicDSP = true;
    mic.show();
    QApplication::processEvents();
    EXPECT_FALSE(mic.chApplyMainDSP->isChecked());
    kx::test::SaveScreenshot(mic.grab().toImage(), "frm_micdsp");
    mic.chApplyMainDSP->setChecked(true);
    mic.accept();
    EXPECT_FALSE(SystemIni().SeparateMicAndMusicDSP());
    TDSPListFrm list;
    EXPECT_EQ(list.lvDSP->item(0)->text(), "Equalizer");
    EXPECT_EQ(list.lvDSP->item(1)->text(), "Compressor");
    list.show();
    QApplication::processEvents();
    kx::test::SaveScreenshot(list.grab().toImage(), "frm_dsplist");
    TPluginFoldersFrm folders;
    const QString missing = Dir.filePath("vst/new");
    folders.edVSTFolder->setText(missing);
    QStringList opened;
    folders.OpenFolder = [&](const QString& f) { opened << f; };
    folders.Ask = [](const QString&, const QString&) { return true; };
    QTest::mouseClick(folders.btVSTOpen, Qt::LeftButton);
    EXPECT_TRUE(QDir(missing).exists());
    EXPECT_EQ(opened, QStringList{missing});
    folders.show();
    QApplication::processEvents();
    kx::test::SaveScreenshot(folders.grab().toImage(), "frm_pluginfolders");
    folders.accept();
    EXPECT_EQ(SystemIni().VSTFolder(), QStringList{missing + "/"});
}

} // namespace

// The now-playing title reaches every loaded DSP plug-in of the chain, as
// its song title, and a plug-in started later gets the title at its start.
TEST_F(DSPFrameTest, TheSongTitleReachesTheChainsDspPlugins) {
    TDSPManagerFr f;
    f.Chain.WorkChannel = TAudioInit::DspStream();
    f.SetDSPList(&*PlayerIni().DSPList);
    AddEntry(f, "[filter.so:hpf]");
    AddEntry(f, "[filter.so:lpf]");
    TDSPItemC& hpf = (*PlayerIni().DSPList)[0];
    TDSPItemC& lpf = (*PlayerIni().DSPList)[1];
    const auto title = [](const TDSPItemC& item) {
        char text[256] = "?";
        return item.H && BASS_WADSP_GetSongTitle(item.H, text, sizeof text) ? QString::fromLocal8Bit(text)
                                                                            : QStringLiteral("(none)");
    };
    Check(f, 0, true);
    ASSERT_NE(hpf.H, 0u);
    f.Chain.SetSongTitle(QStringLiteral("Artist - Song"));
    EXPECT_EQ(title(hpf), "Artist - Song");
    EXPECT_EQ(f.Chain.SongTitle(), "Artist - Song");
    Check(f, 1, true);
    ASSERT_NE(lpf.H, 0u);
    EXPECT_EQ(title(lpf), "Artist - Song");
    f.Chain.SetSongTitle(QStringLiteral("Next – Song"));
    EXPECT_EQ(title(hpf), "Next – Song");
    EXPECT_EQ(title(lpf), "Next – Song");
}
