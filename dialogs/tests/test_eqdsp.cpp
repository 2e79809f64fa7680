// The equaliser and compressor windows on a running chain item, and their
// preset files: +6 dB on the 1 kHz band raises a 1 kHz tone by 6 dB on the
// main mix; Python's configparser and struct read what the windows save
// and write presets the windows load; hostile preset files and names are
// read bounded, clamped, and never written outside the preset folder.
#include "audio/audio_init.h"
#include "audio/ov_dspmanager.h"
#include "audio/ov_plugins.h"
#include "dialogs/frm_eqdsp.h"
#include "dialogs/frm_fx.h"
#include "dialogs/ov_dsppresets.h"
#include "dialogs/tests/settings_fixture.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/TBar.h"
#include "toolkit/kx_ini.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <limits>

using namespace kx;
using settingstest::SettingsFixture;

namespace {

// Checks how the equaliser, compressor and automatic gain windows change settings and how presets
// travel between bytes, files and controls. The first two windows edit a chain item: a moved
// slider or a loaded preset rewrites the item's Params, which the tests read back. The automatic
// gain window reaches its settings through a host's callbacks instead. EqWindowTest starts BASS,
// the mixer and the plugin module before each of its tests and takes them down in the opposite
// order, windows first. Python scripts read and write the preset files on their own, so the format
// is checked against something other than the code that produces it.
TEST(PresetTexts, GainsFrequenciesAndNames) {
    EXPECT_EQ(FormatBandGain(3), "+3");
    EXPECT_EQ(FormatBandGain(-3), "-3");
    EXPECT_EQ(FormatBandGain(0), "0");
    // From 1000 Hz on the text is whole thousands, cut and not rounded: 1500 gives "1K", while 999
    // keeps its plain digits.
    const struct {
        double hz;
        const char* text;
    } freqs[] = {{999, "999"}, {1000, "1K"}, {1500, "1K"}, {18000, "18K"}, {31, "31"}};
    for (const auto& f : freqs)
        EXPECT_EQ(FormatBandFrequency(f.hz), f.text) << f.hz;
    // Forbidden characters are dropped, not replaced, and blanks at the ends go too. Dots survive,
    // so "../x" loses its slash and becomes "..x", but a name of just ".." comes back empty, which
    // means there is nothing to save under.
    const struct {
        const char* typed;
        const char* clean;
    } names[] = {{"a?b:c", "abc"}, {"../x", "..x"}, {"???", ""}, {" Rock ", "Rock"}, {"..", ""}, {"a\"<>|*b", "ab"}};
    for (const auto& n : names)
        EXPECT_EQ(CleanPresetName(n.typed), n.clean) << n.typed;
}

class EqWindowTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Device 0 is BASS's "no sound" device, so no sound card is needed; ToneDb pulls the mix
        // itself.
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        // The last argument is the confirmation text that comes back as the Delete prompt in the
        // preset test.
        InitPluginModule(SystemIni(), DataFolder(), Dir.filePath("Plugins"), "Are you sure?");
    }
    void TearDown() override {
        // The windows go first because they work on items in Items and on the running mix, both of
        // which are taken down below.
        CloseEqualizerWindow();
        CloseCompressorWindow();
        // Deferred deletes normally wait for the event loop, and none runs here, so they are
        // carried out by hand before the items and BASS go away.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // This also covers items that a test added but never started, so StopDSPItem has to accept
        // those.
        for (TDSPItemC& item : Items)
            StopDSPItem(item, TAudioInit::DspStream());
        DonePluginModule();
        TAudioInit::FreeMixerChannel();
        BASS_Free();
        SettingsFixture::TearDown();
    }
    // Adds a built-in effect to the chain list without starting it. Params stays empty unless the
    // test fills it, and a test that needs sound calls StartDSPItem itself.
    TDSPItemC& Item(TIntDSPKind kind) {
        TDSPItemC& item = Items.Add();
        item.T = dspIntegrated;
        item.IntDSPKind = kind;
        return item;
    }
    // Replaces the window's three questions so that no modal dialog blocks the test: the name is
    // fixed, every confirmation is a yes, and confirmation and error texts are collected in asked
    // if it is given. The list is held by raw pointer and must outlive the last question.
    static void Answer(TPresetAsk& a, const QString& name, QStringList* asked = nullptr) {
        a.Name = [name](const QString&) { return name; };
        a.Confirm = [asked](const QString& text, const QString&) {
            if (asked) *asked << text;
            return true;
        };
        a.Error = [asked](const QString& text, const QString&) {
            if (asked) *asked << text;
        };
    }
    // RMS of the 1 kHz tone through the main mix, in dB.
    static double ToneDb(const QString& wav) {
        const QByteArray p = wav.toUtf8();
        const HSTREAM s = BASS_StreamCreateFile(FALSE, p.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        // The length is in bytes of float data over both channels: one second at 48 kHz in stereo
        // is 384000 bytes, hence 96000 samples.
        std::vector<float> out(size_t(BASS_ChannelGetLength(s, BASS_POS_BYTE) / sizeof(float)));
        // With autofree the mixer releases the source when it ends, so the handle is not freed
        // here.
        BASS_Mixer_StreamAddChannel(TAudioInit::MusicMixer(), s, BASS_STREAM_AUTOFREE);
        size_t got = 0;
        while (got < out.size()) {
            // Asks for at most 4096 samples, or 16384 bytes, at a time and continues after what
            // has arrived, because a call may deliver less than requested.
            const DWORD r = BASS_ChannelGetData(TAudioInit::MainMix(), out.data() + got,
                                                DWORD(std::min<size_t>(out.size() - got, 4096) * 4) | BASS_DATA_FLOAT);
            // DWORD(-1) is BASS's error result; stopping on 0 as well keeps the loop from spinning
            // when no more data comes.
            if (r == DWORD(-1) || r == 0) break;
            got += r / 4;
        }
        double sum = 0;
        size_t n = 0;
        // Skipping the first half keeps the start-up of the filter and the mixer out of the
        // average.
        for (size_t i = got / 2; i < got; ++i, ++n) // the settled half
            sum += double(out[i]) * out[i];
        // Ten times the log of the mean square equals twenty times the log of the RMS. The 1e-30
        // turns silence into -300 dB instead of minus infinity, and the max avoids dividing by
        // zero when nothing was read.
        return 10 * std::log10(sum / std::max<size_t>(n, 1) + 1e-30);
    }
    // A failed assert inside the script gives a non-zero exit code, so it fails the test here with
    // Python's error text. Trimming removes the newline that print adds.
    QString Python(const QString& script) {
        const auto r = test::RunTool("python3", {"-c", script});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return QString::fromUtf8(r.out).trimmed();
    }
    TDSPItemsC Items;
};

TEST_F(EqWindowTest, SixDecibelsOnTheKilohertzBandRaiseAKilohertzToneBySix) {
    KX_NEED_TOOL("sox");
    const QString tone = Dir.filePath("tone.wav");
    // At a volume of 0.1 the tone has headroom: +6 dB about doubles it to 0.2, so clipping cannot
    // distort the measured gain.
    test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "1", "sine", "1000", "vol", "0.1"});
    TDSPItemC& eq = Item(dspEqualizer);
    // The baseline is measured with the equaliser running at zero gain, so whatever the effect
    // does when flat cancels out in the differences below.
    eq.Params = QStringList(10, "0");
    ASSERT_TRUE(StartDSPItem(eq, TAudioInit::DspStream()));
    const double flat = ToneDb(tone);
    ShowEqualizerWindow(eq);
    TEqDSPFrm* w = EqualizerWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Freqs[5]->text(), "1K");
    EXPECT_FALSE(w->Bands[10]->isVisibleTo(w)) << "10 bands in use";
    // The effect is not restarted after this, so the second measurement shows that a slider move
    // reaches the running effect as well as Params.
    w->Bands[5]->setValue(6);
    EXPECT_EQ(w->Levels[5]->text(), "+6");
    EXPECT_EQ(eq.Params().value(5), "6");
    EXPECT_EQ(eq.Params().size(), 10);
    EXPECT_NEAR(ToneDb(tone) - flat, 6.0, 0.5);
    kx::test::SaveScreenshot(w->grab().toImage(), "frm_eqdsp");
    QTest::mouseClick(w->btReset, Qt::LeftButton);
    EXPECT_NEAR(ToneDb(tone) - flat, 0.0, 0.5);
    // The stack object has w as its parent, but it leaves scope before TearDown destroys w, so Qt
    // does not try to delete it.
    TDSPEqBandsFrm bands(w);
    bands.show();
    QApplication::processEvents();
    kx::test::SaveScreenshot(bands.grab().toImage(), "frm_eqbands");
}

TEST_F(EqWindowTest, PresetsRoundTripWithPythonAndEdgeCases) {
    KX_NEED_TOOL("python3");
    // Four bands in use: four gains and eight zeros; into twelve bands the
    // last eight become 0.
    SystemIni().BandsNum = 4;
    TDSPItemC& eq = Item(dspEqualizer);
    eq.Params = QStringList{"3", "-3", "10", "-10"};
    ShowEqualizerWindow(eq);
    TEqDSPFrm* w = EqualizerWindow();
    // The typed "?" is removed before the name is used, so the list entry and the file are both
    // called "Rock".
    Answer(w->Asks, "Ro?ck");
    QTest::mouseClick(w->btSave, Qt::LeftButton);
    EXPECT_EQ(w->cbPresets->currentText(), "Rock");
    const QString eqFile = PresetFolder(kEqPreset) + "Rock.eqp";
    // Setting optionxform to str keeps the key's capitals, which configparser would otherwise
    // lower. The value must be upper-case hex of twelve little-endian 32-bit integers: 48 bytes,
    // 96 digits.
    EXPECT_EQ(Python("import configparser,struct\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read('" + eqFile +
                     "')\nv=c['Equalizer']['Settings']\nassert v==v.upper()\n"
                     "print(struct.unpack('<12i',bytes.fromhex(v)))"),
              "(3, -3, 10, -10, 0, 0, 0, 0, 0, 0, 0, 0)");
    CloseEqualizerWindow();
    // The preset name is kept on the item and outlasts the window.
    EXPECT_EQ(eq.PresetName(), "Rock");

    // A preset written by Python loads into twelve bands.
    Python("import struct\nopen('" + PresetFolder(kEqPreset) +
           "Py.eqp','w').write('[Equalizer]\\nSettings='+struct.pack('<12i',*range(1,13)).hex().upper()+'\\n')");
    // The band count changes while no equaliser window is open, and the next one is opened with
    // twelve bands.
    SystemIni().BandsNum = 12;
    TDSPItemC& eq12 = Item(dspEqualizer);
    ShowEqualizerWindow(eq12);
    w = EqualizerWindow();
    w->SelectPreset("Rock");
    EXPECT_EQ(eq12.Params(), (QStringList{"3", "-3", "10", "-10", "0", "0", "0", "0", "0", "0", "0", "0"}));
    // Python stored 1 to 12, so index 9 holds 10 and fits, while index 11 holds 12 and comes back
    // as 10.
    w->SelectPreset("Py");
    EXPECT_EQ(eq12.Params().value(9), "10"); // 10 and beyond clamp to +10
    EXPECT_EQ(eq12.Params().value(11), "10");
    EXPECT_EQ(eq12.Params().value(0), "1");
    QStringList asked;
    Answer(w->Asks, "", &asked);
    w->cbPresets->setCurrentIndex(w->cbPresets->findText("Py"));
    QTest::mouseClick(w->btDelete, Qt::LeftButton);
    EXPECT_EQ(asked, QStringList{"Are you sure?"});
    EXPECT_FALSE(QFile::exists(PresetFolder(kEqPreset) + "Py.eqp"));

    // A new compressor item shows the reset values; Params stays empty
    // until a slider moves.
    TDSPItemC& comp = Item(dspCompressor);
    ShowCompressorWindow(comp);
    TCompressorDSPFrm* c = CompressorWindow();
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->tbThreshold->Value(), -16);
    EXPECT_TRUE(comp.Params().isEmpty());
    kx::test::SaveScreenshot(c->grab().toImage(), "frm_compressordsp");
    // Moving one slider writes all five values: the ratio goes from its reset value of 5 to 2.5
    // and the other four are filled with their reset values.
    c->tbRatio->SetValue(2.5f);
    EXPECT_EQ(comp.Params(), (QStringList{"4", "-16", "2.5", "10", "200"}));
    Answer(c->Asks, "Soft");
    QTest::mouseClick(c->btSave, Qt::LeftButton);
    EXPECT_EQ(Python("import configparser,struct\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read('" +
                     PresetFolder(kCompressorPreset) + "Soft.cmp')\n"
                     "print(struct.unpack('<5d',bytes.fromhex(c['Compressor']['Settings'])))"),
              "(4.0, -16.0, 2.5, 10.0, 200.0)");
    // Python's own: NaN and infinity are clamped (NaN takes the reset value).
    Python("import struct\nopen('" + PresetFolder(kCompressorPreset) +
           "Wild.cmp','w').write('[Compressor]\\nSettings='+struct.pack('<5d',float('nan'),float('inf'),-float('inf'),"
           "7.5,1e308).hex().upper()+'\\n')");
    // Traced in order: NaN becomes the reset value 4, plus infinity the upper limit 0, minus
    // infinity the lower limit 1, 7.5 rounds to 8, and 1e308 stops at 2000.
    c->SelectPreset("Wild");
    EXPECT_EQ(comp.Params(), (QStringList{"4", "0", "1", "8", "2000"})); // whole milliseconds on the slider
    // Automatic gain presets: four floats.
    ASSERT_TRUE(WritePresetBytes(kAutoAmpPreset, "Loud", QByteArray::fromHex("0000803F0000003F0AD7233D0000A040"),
                                 true, nullptr));
    // The %g format hides the tail that appears when a 32-bit float such as 0.04 is widened to
    // Python's double.
    EXPECT_EQ(Python("import configparser,struct\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read('" +
                     PresetFolder(kAutoAmpPreset) + "Loud.prs')\n"
                     "print(['%g'%x for x in struct.unpack('<4f',bytes.fromhex(c['AutoAmp']['Settings']))])"),
              "['1', '0.5', '0.04', '5']");
}

TEST_F(EqWindowTest, HostilePresetsAreReadBoundedAndNamesStayInTheFolder) {
    // QFile creates no folders, so the preset folder has to exist before the files are written by
    // hand.
    QDir().mkpath(PresetFolder(kEqPreset));
    // An odd digit count, non-hex text, an empty value and a megabyte of digits must each be
    // refused as a whole. "06000000" is valid: four little-endian bytes that make the integer 6.
    const struct {
        const char* name;
        QByteArray value;
        bool loads;
    } cases[] = {
        {"odd", "ABC", false},
        {"nothex", "ZZ000000", false},
        {"empty", "", false},
        {"short", "06000000", true}, // one gain, the rest 0
        {"huge", QByteArray(1024 * 1024, 'A'), false},
    };
    for (const auto& c : cases) {
        QFile f(PresetFolder(kEqPreset) + c.name + ".eqp");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Equalizer]\nSettings=" + c.value + "\n");
        f.close();
        const std::optional<QByteArray> b = ReadPresetBytes(kEqPreset, c.name);
        EXPECT_EQ(b.has_value(), c.loads) << c.name;
        if (b) EXPECT_EQ(DecodeEqPreset(*b)[0], 6);
        if (b) EXPECT_EQ(DecodeEqPreset(*b)[1], 0);
    }
    // Names that are no bare file names are not read.
    EXPECT_FALSE(ReadPresetBytes(kEqPreset, "../short").has_value());
    // Saving: "../x" stays in the folder, "???" writes nothing.
    const QString before = QDir(DataFolder() + "Presets").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',');
    EXPECT_TRUE(WritePresetBytes(kEqPreset, "../x", EncodeEqPreset({}), true, nullptr));
    EXPECT_TRUE(QFile::exists(PresetFolder(kEqPreset) + "..x.eqp"));
    EXPECT_FALSE(WritePresetBytes(kEqPreset, "???", EncodeEqPreset({}), true, nullptr));
    // The listing is taken one level above the preset folder, where a name with a working "../"
    // would have left its file.
    EXPECT_EQ(QDir(DataFolder() + "Presets").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(','), before);
    EXPECT_FALSE(QFile::exists(DataFolder() + "Presets/x.eqp"));
    // Doubles beyond the ranges.
    const std::array<double, 5> v = DecodeCompressorPreset(EncodeCompressorPreset(
        {std::numeric_limits<double>::quiet_NaN(), -1e9, 0.5, std::numeric_limits<double>::infinity(), -5}));
    // NaN gives the reset value 4 and the others stop at the nearest limit: -1e9 at -30, 0.5 at 1,
    // infinity at 1000 and -5 at 1.
    EXPECT_EQ(v, (std::array<double, 5>{4, -30, 1, 1000, 1}));
    // A short compressor value leaves the rest at the reset values.
    EXPECT_EQ(DecodeCompressorPreset(EncodeCompressorPreset({1, 2, 3, 4, 5}).left(8)),
              (std::array<double, 5>{1, -16, 5, 10, 200}));
}

TEST_F(EqWindowTest, AutomaticGainWindowAppliesClampsAndKeepsPresets) {
    TAutoAmpSettings live;
    live.Preset = {1.0f, 0.005623f, 0.05f, 5.0f};
    QString presetName = "Talk";
    int applied = 0;
    // The callbacks read the settings, apply new ones, read the preset name and store it. They
    // capture this test's locals by reference, so the window must be gone before the test returns.
    TAutoGainHost host{[&] { return live; },
                       [&](const TAutoAmpSettings& a) {
                           live = a;
                           ++applied;
                       },
                       [&] { return presetName; }, [&](const QString& n) { presetName = n; }};
    ShowFXPage(host, 0);
    TFXFrm* w = FXWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(applied, 0) << "the first show applies nothing";
    // The window shows decibels while the settings hold linear levels: 20 * log10(0.005623) is
    // about -45.
    EXPECT_NEAR(w->tbQuiet->Value(), -45, 0.05);
    EXPECT_EQ(w->cbPreset->currentText(), "Talk");
    w->tbTarget->SetValue(-6);
    // The way back from the slider: 10^(-6/20) is about 0.501.
    EXPECT_NEAR(live.Preset.target_lev, 0.501f, 0.001f);
    w->chOn->click();
    EXPECT_TRUE(live.Enabled);
    // Save: the cleaned name, 16 bytes; a preset with values out of range
    // or not numbers comes back clamped.
    w->cbPreset->setEditText("Lo?ud");
    QTest::mouseClick(w->btSave, Qt::LeftButton);
    EXPECT_EQ(w->cbPreset->currentText(), "Loud");
    // Four 32-bit floats make up the 16 bytes.
    EXPECT_EQ(ReadPresetBytes(kAutoAmpPreset, "Loud")->size(), 16);
    const float wild[4] = {std::numeric_limits<float>::quiet_NaN(), 5.0f, -1.0f,
                           std::numeric_limits<float>::infinity()};
    ASSERT_TRUE(WritePresetBytes(kAutoAmpPreset, "Wild", QByteArray(reinterpret_cast<const char*>(wild), 16), true,
                                 nullptr));
    // Each value meets its own limit: the NaN target becomes 1, the quiet level 5 drops to 1, the
    // rate -1 rises to 0.01 and the infinite delay stops at 10.
    w->SelectPreset("Wild");
    EXPECT_FLOAT_EQ(live.Preset.target_lev, 1.0f);
    EXPECT_FLOAT_EQ(live.Preset.quiet_lev, 1.0f);
    EXPECT_FLOAT_EQ(live.Preset.rate, 0.01f);
    EXPECT_FLOAT_EQ(live.Preset.delay, 10.0f);
    EXPECT_EQ(presetName, "Wild");
    QTest::mouseClick(w->btDefault, Qt::LeftButton);
    EXPECT_FLOAT_EQ(live.Preset.delay, 5.0f);
    EXPECT_NEAR(live.Preset.quiet_lev, 0.005623f, 1e-5f);
    kx::test::SaveScreenshot(w->grab().toImage(), "frm_fx");
    // Delete goes by the name in the edit field, so it is set back to "Loud" after "Wild" was
    // selected.
    w->cbPreset->setEditText("Loud");
    QTest::mouseClick(w->btDelete, Qt::LeftButton);
    EXPECT_FALSE(ReadPresetBytes(kAutoAmpPreset, "Loud").has_value());
    // TearDown does not close this window, so it is closed and its deferred delete carried out
    // here, while the locals behind the host's callbacks still exist.
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FXWindow(), nullptr);
}

} // namespace
