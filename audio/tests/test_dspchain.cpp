// The DSP chains: the built-in equaliser against ffmpeg's "equalizer", the
// compressor's values, LADSPA plug-ins of the plug-in folder (listed, and
// "hpf" on the main mix against the LADSPA SDK's applyplugin), the LV2
// plug-ins of the VST folder against lilv's own lv2ls, VST parameters,
// equaliser presets, and the edge cases of enumeration and start.
#include "audio/audio_init.h"
#include "audio/ov_dspmanager.h"
#include "audio/ov_plugins.h"
#include "audio/tests/settings_once.h"
#include "foundation/ov_systemini.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_ini.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <cmath>
#include <functional>
#include <numbers>

using namespace kx;

namespace {

// Serves both as the Path expected in the plug-in list and as the name handed to the VST calls, so
// what is listed is also what loads.
constexpr const char* kMdaDelay = "http://drobilla.net/plugins/mda/Delay";

// Interleaved float samples of a whole file, decoded by the sound layer.
std::vector<float> DecodeAll(const QString& path) {
    const QByteArray p = path.toUtf8();
    // A decoding stream is read with BASS_ChannelGetData and never played; the float flag makes
    // its samples 4 bytes each, whatever the file holds.
    const HSTREAM s =
        BASS_StreamCreateFile(FALSE, p.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::vector<float> out;
    // A file that cannot be opened gives an empty vector, which callers notice as a wrong length
    // or level.
    if (!s) return out;
    float buf[4096];
    for (;;) {
        // The length is in bytes with the float flag ORed into it: 4096 floats ask for 16384
        // bytes. The result is in bytes too, hence the division below.
        const DWORD got = BASS_ChannelGetData(s, buf, sizeof buf | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        out.insert(out.end(), buf, buf + got / sizeof(float));
    }
    BASS_StreamFree(s);
    return out;
}

// Takes raw native-endian floats as ffmpeg's f32le output delivers them. Bytes beyond the last
// whole float are dropped: 10 bytes give 2 values.
std::vector<float> ReadF32(const QByteArray& raw) {
    std::vector<float> v(size_t(raw.size()) / sizeof(float));
    std::memcpy(v.data(), raw.constData(), v.size() * sizeof(float));
    return v;
}

// Mean power of one channel of interleaved stereo around f (Goertzel at a
// few frequencies within ±3 %), in dB.
double BandDb(const std::vector<float>& st, int channel, double f, double rate = 48000) {
    double sum = 0;
    int n = 0;
    // Seven steps, -3 % to +3 %; the bound is slightly above 0.03 so that accumulated rounding
    // cannot lose the last one. For f = 1000 they run 970, 980 ... 1030 Hz.
    for (double k = -0.03; k <= 0.0301; k += 0.01, ++n) {
        const double w = 2 * std::numbers::pi * f * (1 + k) / rate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        // Starts at the channel's first sample and steps over the other channel, so the input must
        // be stereo and channel 0 or 1.
        for (size_t i = size_t(channel); i < st.size(); i += 2) {
            const double s0 = st[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Squared magnitude from the last two filter states. It is not divided by the length, so
        // only results from equally long inputs can be compared.
        sum += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    // The small constant keeps the logarithm finite: silence or an empty input gives -300 dB
    // instead of minus infinity.
    return 10 * std::log10(sum / n + 1e-30);
}

// Stores each value as four bytes, lowest first: 5 becomes 05 00 00 00 and -2 becomes FE FF FF FF.
// The folder must end in a slash, because the name is appended directly.
void WritePreset(const QString& folder, const QString& name, const std::vector<int32_t>& v) {
    QDir().mkpath(folder);
    QByteArray b;
    for (int32_t x : v)
        for (int k = 0; k < 4; ++k)
            b.append(char(uint32_t(x) >> (8 * k)));
    TKxIniFile ini(folder + name + ".eqp");
    ini.WriteBinary("Equalizer", "Settings", b);
    ini.UpdateFile();
}

// Gives each test a silent BASS device, the mixers and the plug-in module over a temporary folder.
// Members are public, not protected, because the rows of EdgeCases reach them through a
// DSPChainTest reference, which protected access from a derived test class would not allow.
class DSPChainTest : public ::testing::Test {
public:
    // Lives as long as the fixture, so files and links made by one row of EdgeCases are still
    // there for the next ones.
    QTemporaryDir Dir;
    // Handed to the plug-in module in SetUp; tests change it and then call the enumeration
    // functions, which take no arguments and must see the new values.
    TSystemIniBase Settings;
    QStringList Reports;

    // The order matters: BASS must be initialised before streams and mixers can be made. EdgeCases
    // also calls this by hand, so it has to work again after a TearDown.
    void SetUp() override {
        audiotest::SettingsOnce();
        // Device 0 is BASS's "no sound" device, so no sound card is needed. The rate matches the
        // files made by Sox() and the default of BandDb.
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        QDir().mkpath(Dir.filePath("Plugins"));
        InitPluginModule(Settings, Dir.filePath("data"), Dir.filePath("Plugins"), "Are you sure?");
        SetPluginReporter(
            [this](const QString& text, const QString& caption) { Reports << caption + ": " + text; });
    }
    void TearDown() override {
        // The reporter holds this fixture's address, so it is dropped first; nothing said while
        // the module closes lands in Reports either. The rest undoes SetUp in reverse.
        SetPluginReporter({});
        DonePluginModule();
        TAudioInit::FreeMixerChannel();
        BASS_Free();
    }

    // The LADSPA SDK's libraries in the plug-in folder.
    void LinkLadspaLibraries() {
        // QFile::link does not overwrite an existing name, so calling this again in the same
        // folder leaves the first links in place.
        for (const QString& f : QDir("/usr/lib/ladspa").entryList({"*.so"}, QDir::Files))
            QFile::link("/usr/lib/ladspa/" + f, Dir.filePath("Plugins/" + f));
    }

    // Sox runs without an input file (-n), so the effects must begin with one that generates
    // sound, such as synth.
    QString Sox(const QString& name, const QStringList& effects, int chans = 2) {
        const QString path = Dir.filePath(name);
        QStringList args = {"-n", "-r", "48000", "-c", QString::number(chans), "-b", "16", path};
        test::RunTool("sox", args + effects);
        return path;
    }

    // The file played through the music mixer, read from the main mix: what
    // the main DSP chain (run on DspStream) made of it.
    static std::vector<float> RenderMain(const QString& path) {
        const QByteArray p = path.toUtf8();
        const HSTREAM s =
            BASS_StreamCreateFile(FALSE, p.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (!s) return {};
        // The file's length in samples of all its channels bounds the reading, so silence after
        // its end is not collected. The main mix is stereo, so the file must be stereo too for the
        // lengths to agree.
        std::vector<float> out(size_t(BASS_ChannelGetLength(s, BASS_POS_BYTE) / sizeof(float)));
        // The stream now belongs to the mixer, which frees it at its end; that is why it is not
        // freed here.
        BASS_Mixer_StreamAddChannel(TAudioInit::MusicMixer(), s, BASS_STREAM_AUTOFREE);
        size_t got = 0;
        while (got < out.size()) {
            // At most 4096 floats a call, and never more than the vector has left: with 1000
            // missing, 4000 bytes are asked for.
            const DWORD want = DWORD(std::min<size_t>(out.size() - got, 4096) * sizeof(float));
            const DWORD r =
                BASS_ChannelGetData(TAudioInit::MainMix(), out.data() + got, want | BASS_DATA_FLOAT);
            if (r == DWORD(-1) || r == 0) break;
            got += r / sizeof(float);
        }
        // Cut to what really arrived, so that a render that stopped early fails the callers'
        // length checks instead of passing as silence.
        out.resize(got);
        return out;
    }

    // Only describes the item, with one gain string per band. Nothing runs until the caller starts
    // the chain or the item.
    static TDSPItemC& AddEq(TDSPItemsC& chain, const QStringList& gains) {
        TDSPItemC& eq = chain.Add();
        eq.T = dspIntegrated;
        eq.IntDSPKind = dspEqualizer;
        eq.State = psActive;
        eq.Params = gains;
        return eq;
    }
};

// Plays pink noise, which has energy in every band, through the chain and compares band levels
// with ffmpeg's filter given the same centre, width and gain.
TEST_F(DSPChainTest, EqualiserBandMatchesFfmpegEqualizer) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("ffmpeg");
    // The low volume leaves headroom for the boost: 6 dB about doubles the level, so 0.3 becomes
    // roughly 0.6.
    const QString in = Sox("pink.wav", {"synth", "4", "pinknoise", "vol", "0.3"});
    ASSERT_EQ(Settings.BandsNum(), 10);
    // Ties the gain list to the reference: the sixth gain below belongs to the band at index 5,
    // which must be the 1000 Hz that ffmpeg is told to boost.
    ASSERT_FLOAT_EQ((*Settings.EQBands)[5].CenterFreq(), 1000.0f);
    TDSPItemsC chain;
    AddEq(chain, {"0", "0", "0", "0", "0", "6", "0", "0", "0", "0"});
    StartDSPChain(chain, TAudioInit::DspStream());
    ASSERT_NE(IntDspOf(chain[0]), nullptr);
    const std::vector<float> ours = RenderMain(in);
    // The width type "o" means octaves, so the equaliser's own bandwidth setting can be passed on
    // as it is. The result comes as raw floats on standard output.
    const auto ref =
        test::RunTool("ffmpeg", {"-v", "error", "-i", in, "-af",
                                 QStringLiteral("equalizer=f=1000:t=o:w=%1:g=6").arg(Settings.Bandwidth()),
                                 "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
    ASSERT_EQ(ref.exitCode, 0) << ref.err.constData();
    const std::vector<float> theirs = ReadF32(ref.out);
    const std::vector<float> dry = DecodeAll(in);
    // 288000 samples, three of the four seconds, rule out comparing two nearly empty renders. The
    // equal lengths asked for next are what makes the BandDb values comparable.
    ASSERT_GT(ours.size(), 48000u * 2 * 3);
    ASSERT_EQ(ours.size(), theirs.size());
    for (double f : {125.0, 400.0, 1000.0, 2500.0, 8000.0}) {
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(BandDb(ours, ch, f), BandDb(theirs, ch, f), 0.5) << f << " Hz, channel " << ch;
        }
        std::printf("eq band %6.0f Hz: ours %+.2f dB, ffmpeg %+.2f dB over the input\n", f,
                    BandDb(ours, 0, f) - BandDb(dry, 0, f), BandDb(theirs, 0, f) - BandDb(dry, 0, f));
    }
    // The comparison above would also hold if both sides left the sound alone; this one demands
    // the 6 dB rise over the untouched input.
    EXPECT_NEAR(BandDb(ours, 0, 1000) - BandDb(dry, 0, 1000), 6.0, 0.5);
}

// First compares the enumerated list with what the SDK's analyser reports, then runs one listed
// plug-in on the main mix and compares it sample by sample with the SDK's offline tool.
TEST_F(DSPChainTest, LadspaLibrariesListTheirLabelsAndHpfOnTheMainMixEqualsApplyplugin) {
    KX_NEED_TOOL("analyseplugin");
    KX_NEED_TOOL("applyplugin");
    KX_NEED_TOOL("sox");
    LinkLadspaLibraries();
    Settings.AllowWinampPlugins = true;
    EnumWinampDSPPlugins();
    ASSERT_NE(WinampDSPPlugins(), nullptr);
    QSet<QString> listed;
    for (const TPluginItem& p : *WinampDSPPlugins()) {
        listed << p.Path;
        EXPECT_EQ(p.T, ptDSP);
        // DSP plug-ins have a handle as soon as they are enumerated, whereas VST entries keep 0
        // until they are started.
        EXPECT_NE(p.H, 0u);
    }
    // Every plug-in that runs as an effect, by the SDK's own analyser, is
    // listed with its name; generators (noise, the sine of two audio
    // controls) are no effects on a channel.
    QSet<QString> effects;
    for (const QString& f : QDir("/usr/lib/ladspa").entryList({"*.so"}, QDir::Files)) {
        const QString text = QString::fromUtf8(test::RunTool("analyseplugin", {"/usr/lib/ladspa/" + f}).out);
        // One library can hold several plug-ins. After the split each block begins with the quoted
        // name, which is why the name pattern is anchored and the label pattern is not.
        for (const QString& block : text.split("Plugin Name: ", Qt::SkipEmptyParts)) {
            const auto label = QRegularExpression("Plugin Label: \"([^\"]+)\"").match(block);
            const auto name = QRegularExpression("^\"([^\"]+)\"").match(block);
            // An effect on a channel: as many audio inputs as outputs.
            const int ins = int(block.count("input, audio")), outs = int(block.count("output, audio"));
            // One input and one output pass; none and one (a generator) or two and one do not.
            // Text without a label is no plug-in block.
            if (!label.hasMatch() || ins == 0 || ins != outs) continue;
            const QString id = f + ":" + label.captured(1);
            effects << id;
            const QString display = QStringLiteral("(DSP) %1 [%2]").arg(name.captured(1), id);
            EXPECT_TRUE(std::any_of(WinampDSPPlugins()->begin(), WinampDSPPlugins()->end(),
                                    [&](const TPluginItem& p) { return p.DisplayName == display; }))
                << display.toStdString();
        }
    }
    // Without this, two empty sets would satisfy the comparison that follows.
    EXPECT_TRUE(effects.contains("filter.so:hpf"));
    // Set equality catches both a missing effect and a listed plug-in that is no effect.
    EXPECT_EQ(listed, effects);

    // "hpf" with its default cutoff (440 Hz) in the main chain.
    const QString mono = Sox("noise1.wav", {"synth", "2", "whitenoise", "vol", "0.5"}, 1);
    const QString in = Dir.filePath("noise2.wav");
    // Copies the mono noise to both channels. The reference tool gets the mono file, so each
    // channel of the mix must equal that single reference.
    test::RunTool("sox", {mono, in, "remix", "1", "1"});
    const QString refFile = Dir.filePath("hpf.wav");
    const auto r = test::RunTool("applyplugin", {mono, refFile, "/usr/lib/ladspa/filter.so", "hpf", "440"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    TDSPItemsC chain;
    TDSPItemC& hpf = chain.Add();
    hpf.T = dspPlugin;
    hpf.PluginType = ptDSP;
    // Library file and label joined by a colon, the same form as the Path in the enumerated list.
    hpf.PluginPath = "filter.so:hpf";
    hpf.State = psActive;
    StartDSPChain(chain, TAudioInit::DspStream());
    // The reference points into the chain, so it shows the handle that StartDSPChain stored in the
    // item.
    ASSERT_NE(hpf.H, 0u);
    const std::vector<float> ours = RenderMain(in);
    const std::vector<float> ref = DecodeAll(refFile);
    ASSERT_GT(ref.size(), 48000u);
    ASSERT_EQ(ours.size(), ref.size() * 2);
    double worst = 0, energyIn = 0, energyOut = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        // Keeps the largest deviation of either channel: reference sample i is compared with
        // samples 2i and 2i + 1 of the stereo render.
        worst = std::max(
            {worst, double(std::fabs(ours[2 * i] - ref[i])), double(std::fabs(ours[2 * i + 1] - ref[i]))});
        // Left channel only, so that the sum can be set against the energy of the mono source.
        energyOut += double(ours[2 * i]) * ours[2 * i];
    }
    for (float x : DecodeAll(mono))
        energyIn += double(x) * x;
    // Two 16-bit steps, about 0.00006, allow for the rounding of the reference file while our
    // render stays in floats.
    EXPECT_LT(worst, 2.0 / 32768) << "applyplugin writes 16-bit samples";
    EXPECT_LT(energyOut, energyIn) << "the filter took something away";
}

// Compares the plug-ins found in the folder with lilv's own tools, then checks how one of them is
// named in the list.
TEST_F(DSPChainTest, Lv2FolderListsTheInstalledMdaEffects) {
    KX_NEED_TOOL("lv2ls");
    KX_NEED_TOOL("lv2info");
    Settings.AllowVstPlugins = true;
    // The entry has blanks around the path; the folder must be found all the same.
    Settings.VSTFolder = QStringList{" /usr/lib/lv2 "};
    EnumVSTPlugins();
    ASSERT_NE(VSTPlugins(), nullptr);
    QSet<QString> ours;
    for (const TPluginItem& p : *VSTPlugins()) {
        EXPECT_EQ(p.T, ptVST);
        EXPECT_EQ(p.H, 0u);
        EXPECT_TRUE(p.DisplayName.startsWith("(VST) ")) << p.DisplayName.toStdString();
        // Every listed plug-in has to come from this bundle, so another LV2 effect installed in
        // the same folder makes the test fail.
        EXPECT_TRUE(p.DisplayName.endsWith(" [mda.lv2]")) << p.DisplayName.toStdString();
        ours << p.Path;
    }
    // lilv's own list: every mda plug-in that is an effect (no MIDI or
    // event port, so not an instrument).
    QSet<QString> expected;
    for (const QString& uri :
         QString::fromUtf8(test::RunTool("lv2ls", {}).out).split('\n', Qt::SkipEmptyParts)) {
        if (!uri.startsWith("http://drobilla.net/plugins/mda/")) continue;
        const QString info = QString::fromUtf8(test::RunTool("lv2info", {uri}).out);
        if (!info.contains("AtomPort") && !info.contains("EventPort")) expected << uri;
    }
    // Makes sure the tools reported something, so that an empty list cannot match an empty list.
    ASSERT_TRUE(expected.contains(kMdaDelay));
    EXPECT_EQ(ours, expected);
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    const auto delay = std::find_if(VSTPlugins()->begin(), VSTPlugins()->end(),
                                    [](const TPluginItem& p) { return p.Path == kMdaDelay; });
    ASSERT_NE(delay, VSTPlugins()->end());
    EXPECT_EQ(delay->DisplayName, "(VST) David Robillard MDA Delay [mda.lv2]");
}

// The edge cases of enumeration, parameters, presets and starting, one row
// each.
TEST_F(DSPChainTest, EdgeCases) {
    // The name is shown with any failure through SCOPED_TRACE. Each row receives the fixture as an
    // argument and therefore needs no captures.
    struct TCase {
        const char* name;
        std::function<void(DSPChainTest&)> run;
    };
    const std::vector<TCase> cases = {
        {"Winamp plug-ins off and on again enumerates anew; twice while on keeps the list and handles",
         [](DSPChainTest& t) {
             t.LinkLadspaLibraries();
             t.Settings.AllowWinampPlugins = true;
             EnumWinampDSPPlugins();
             ASSERT_NE(WinampDSPPlugins(), nullptr);
             // A copy, because the list itself is gone once the plug-ins are switched off, and the
             // old handles are still needed for comparison.
             const std::vector<TPluginItem> first = *WinampDSPPlugins();
             ASSERT_FALSE(first.empty());
             EnumWinampDSPPlugins();
             ASSERT_EQ(WinampDSPPlugins()->size(), first.size());
             for (size_t i = 0; i < first.size(); ++i)
                 EXPECT_EQ((*WinampDSPPlugins())[i].H, first[i].H);
             t.Settings.AllowWinampPlugins = false;
             EnumWinampDSPPlugins();
             EXPECT_EQ(WinampDSPPlugins(), nullptr);
             EXPECT_FALSE(BASS_WADSP_Start(first[0].H, 0, nullptr)) << "freed";
             t.Settings.AllowWinampPlugins = true;
             EnumWinampDSPPlugins();
             ASSERT_NE(WinampDSPPlugins(), nullptr);
             ASSERT_EQ(WinampDSPPlugins()->size(), first.size());
             EXPECT_NE((*WinampDSPPlugins())[0].H, first[0].H) << "loaded anew";
         }},
        {"VST plug-ins off: registered frames stop their VST items and the list is dropped",
         [](DSPChainTest& t) {
             // Each counter has two uses: its address is the key of the registration and its value
             // counts the calls.
             int a = 0, b = 0;
             RegisterDSPFrameWindow(&a, [&a] { ++a; });
             RegisterDSPFrameWindow(&b, [&b] { ++b; });
             RegisterDSPFrameWindow(&a, [&a] { ++a; }); // again: replaces
             EXPECT_EQ(DSPFrameWindowCount(), 2);
             t.Settings.AllowVstPlugins = true;
             // Even a folder that does not exist gives a list; null stands for "switched off"
             // only.
             t.Settings.VSTFolder = QStringList{t.Dir.filePath("none")};
             EnumVSTPlugins();
             EXPECT_NE(VSTPlugins(), nullptr);
             // Taken out before the switch-off, so its callback must not run and b stays 0.
             UnregisterDSPFrameWindow(&b);
             t.Settings.AllowVstPlugins = false;
             EnumVSTPlugins();
             EXPECT_EQ(VSTPlugins(), nullptr);
             // One call, not two: the second registration under the same key took the place of the
             // first.
             EXPECT_EQ(a, 1);
             EXPECT_EQ(b, 0);
             UnregisterDSPFrameWindow(&a);
             EXPECT_EQ(DSPFrameWindowCount(), 0);
         }},
        {"a VST plug-in that does not load is reported and skipped",
         [](DSPChainTest& t) {
             const QString bundle = t.Dir.filePath("lv2/broken.lv2");
             QDir().mkpath(bundle);
             QFile f(bundle + "/manifest.ttl");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Describes a complete effect with one audio input and one output, so it qualifies
             // for the list and fails only because its library does not exist.
             f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                     "<urn:orvalis:test:broken> a lv2:Plugin ; lv2:binary <missing.so> ;\n"
                     "  lv2:port [ a lv2:AudioPort , lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in\" ; "
                     "lv2:name \"In\" ] ,\n"
                     "           [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; "
                     "lv2:name \"Out\" ] .\n");
             // Closing writes the buffered text out; the enumeration below has to find the whole
             // manifest.
             f.close();
             t.Settings.AllowVstPlugins = true;
             t.Settings.VSTFolder = QStringList{t.Dir.filePath("lv2")};
             EnumVSTPlugins();
             ASSERT_NE(VSTPlugins(), nullptr);
             EXPECT_TRUE(VSTPlugins()->empty());
             ASSERT_EQ(t.Reports.size(), 1);
             // The leading "Error: " is the caption, which the reporter set in SetUp puts before
             // the text.
             EXPECT_TRUE(
                 t.Reports[0].startsWith("Error: Error loading VST plugin (urn:orvalis:test:broken): "))
                 << t.Reports[0].toStdString();
             EXPECT_TRUE(t.Reports[0].endsWith(" h=0")) << t.Reports[0].toStdString();
         }},
        {"available items: Equalizer, Compressor, then DSP, then VST",
         [](DSPChainTest& t) {
             t.LinkLadspaLibraries();
             t.Settings.AllowWinampPlugins = true;
             t.Settings.AllowVstPlugins = true;
             t.Settings.VSTFolder = QStringList{"/usr/lib/lv2"};
             // No enumeration was called before: this call has to fill both plug-in lists itself,
             // and the lines below rely on that.
             const std::unique_ptr<TDSPItemsC> all = GetAvailableDSPItems();
             ASSERT_GT(all->Count(), 4);
             EXPECT_EQ((*all)[0].DispName(), "Equalizer");
             EXPECT_EQ((*all)[0].T(), dspIntegrated);
             EXPECT_EQ((*all)[1].DispName(), "Compressor");
             EXPECT_EQ((*all)[1].IntDSPKind(), dspCompressor);
             const int dsp = int(WinampDSPPlugins()->size());
             for (int i = 2; i < all->Count(); ++i) {
                 EXPECT_EQ((*all)[i].T(), dspPlugin);
                 // The two built-in items come first, so with three DSP plug-ins indices 2 to 4
                 // are DSP and everything from 5 on is VST.
                 EXPECT_EQ((*all)[i].PluginType(), i < 2 + dsp ? ptDSP : ptVST) << i;
             }
             EXPECT_EQ((*all)[2].H, (*WinampDSPPlugins())[0].H);
         }},
        {"equaliser: 10 stored gains with 12 bands keep every band at 0 dB",
         [](DSPChainTest& t) {
             t.Settings.BandsNum = 12;
             TDSPItemsC chain;
             // Gains other than 0 show whether a list of the wrong length is ignored as a whole;
             // taking over the first ten would leave 3 dB in them.
             AddEq(chain, {"3", "3", "3", "3", "3", "3", "3", "3", "3", "3"});
             ASSERT_TRUE(StartDSPItem(chain[0], TAudioInit::DspStream()));
             for (int band = 0; band < 12; ++band) {
                 // BASS_FX reads one band at a time: lBand is filled in by the caller and picks
                 // the band to return.
                 BASS_BFX_PEAKEQ p{};
                 p.lBand = band;
                 ASSERT_TRUE(BASS_FXGetParameters(IntDspOf(chain[0])->FxHandle(), &p)) << band;
                 EXPECT_EQ(p.fGain, 0.0f) << band;
                 EXPECT_FLOAT_EQ(p.fCenter, (*t.Settings.EQBands)[band].CenterFreq());
                 EXPECT_FLOAT_EQ(p.fBandwidth, 2.5f);
             }
         }},
        {"equaliser: gains as whole numbers, unreadable ones 0; more bands than frequencies sets those there "
         "are",
         [](DSPChainTest& t) {
             // The item is started with 14 bands and 14 gains. Then count and gains change
             // together to 12, because a list whose length differs from the count is ignored.
             t.Settings.BandsNum = 14;
             TDSPItemsC chain;
             AddEq(chain, {"-4", "x", "6", "2.5", "0", "0", "0", "0", "0", "0", "0", "0", "0", "12"});
             ASSERT_TRUE(StartDSPItem(chain[0], TAudioInit::DspStream()));
             t.Settings.BandsNum = 12;
             chain[0].Params = QStringList{"-4", "x", "6", "2.5", "0", "0", "0", "0", "0", "0", "0", "12"};
             IntDspOf(chain[0])->UpdateDSP();
             // "x" and "2.5" both become 0, since neither is a whole number; the last gain, 12,
             // belongs to index 11.
             const float want[] = {-4, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 12};
             for (int band = 0; band < 12; ++band) {
                 BASS_BFX_PEAKEQ p{};
                 p.lBand = band;
                 ASSERT_TRUE(BASS_FXGetParameters(IntDspOf(chain[0])->FxHandle(), &p));
                 EXPECT_EQ(p.fGain, want[band]) << band;
             }
             BASS_BFX_PEAKEQ none{};
             // Index 12 would be the thirteenth band; it must not exist although the item was
             // started with 14 asked for.
             none.lBand = 12;
             EXPECT_FALSE(BASS_FXGetParameters(IntDspOf(chain[0])->FxHandle(), &none));
         }},
        {"a chain started again on a mix made anew runs on the new one",
         [](DSPChainTest&) {
             TDSPItemsC chain;
             AddEq(chain, {"0", "0", "0", "0", "0", "4", "0", "0", "0", "0"});
             StartDSPChain(chain, TAudioInit::DspStream());
             ASSERT_NE(IntDspOf(chain[0]), nullptr);
             const TIntegratedDSP* first = IntDspOf(chain[0]);
             StartDSPChain(chain, TAudioInit::DspStream());
             EXPECT_EQ(IntDspOf(chain[0]), first) << "running: kept";
             // Frees the stream the effect sits on while the item still refers to that effect, so
             // the next start must notice the change and build a new one.
             TAudioInit::FreeMixerChannel();
             TAudioInit::InitMixerChannel();
             StartDSPChain(chain, TAudioInit::DspStream());
             const TIntegratedDSP* now = IntDspOf(chain[0]);
             ASSERT_NE(now, nullptr);
             // Checks the channel and not the pointer against the first effect, as a new object
             // may be given the same address.
             EXPECT_EQ(now->Chan(), TAudioInit::DspStream());
             BASS_BFX_PEAKEQ p{};
             p.lBand = 5;
             ASSERT_TRUE(BASS_FXGetParameters(now->FxHandle(), &p));
             // The gain comes from the stored Params, which outlive the old effect.
             EXPECT_EQ(p.fGain, 4.0f);
         }},
        {"compressor: four stored values keep the defaults, five replace them",
         [](DSPChainTest&) {
             TDSPItemsC chain;
             TDSPItemC& c = chain.Add();
             // State is left unset here, unlike in AddEq: StartDSPItem has to set it to active
             // itself.
             c.T = dspIntegrated;
             c.IntDSPKind = dspCompressor;
             c.Params = QStringList{"1", "-20", "4", "5"};
             ASSERT_TRUE(StartDSPItem(c, TAudioInit::DspStream()));
             EXPECT_EQ(c.State(), psActive);
             BASS_BFX_COMPRESSOR2 p{};
             ASSERT_TRUE(BASS_FXGetParameters(IntDspOf(c)->FxHandle(), &p));
             // The stored list begins with 1, so a gain of 5 proves that the incomplete list was
             // ignored altogether and not taken over in part.
             EXPECT_EQ(p.fGain, 5.0f);
             EXPECT_EQ(p.fThreshold, -15.0f);
             EXPECT_EQ(p.fRatio, 3.0f);
             EXPECT_EQ(p.fAttack, 10.0f);
             EXPECT_EQ(p.fRelease, 300.0f);
             // The order is gain, threshold, ratio, attack, release. Unlike equaliser gains,
             // fractions count here; 2.5 and -20.25 are exact in binary, so plain equality works.
             c.Params = QStringList{"2.5", "-20.25", "4", "5", "250"};
             IntDspOf(c)->UpdateDSP();
             ASSERT_TRUE(BASS_FXGetParameters(IntDspOf(c)->FxHandle(), &p));
             EXPECT_EQ(p.fGain, 2.5f);
             EXPECT_EQ(p.fThreshold, -20.25f);
             EXPECT_EQ(p.fRatio, 4.0f);
             EXPECT_EQ(p.fAttack, 5.0f);
             EXPECT_EQ(p.fRelease, 250.0f);
             StopDSPItem(c, TAudioInit::DspStream());
             EXPECT_EQ(c.IntDsp, nullptr);
             EXPECT_EQ(c.State(), psOff);
         }},
        {"VST parameters: a matching count loads them, another count keeps the defaults; saving writes them "
         "back",
         [](DSPChainTest& t) {
             t.Settings.AllowVstPlugins = true;
             // A throwaway instance that tells the parameter count and the defaults; it is removed
             // before the real items start.
             const DWORD probe = BASS_VST_ChannelSetDSP(TAudioInit::DspStream(), kMdaDelay, 0, 1);
             ASSERT_NE(probe, 0u) << "mda-lv2 installed";
             const int n = BASS_VST_GetParamCount(probe);
             std::vector<float> defaults;
             for (int i = 0; i < n; ++i)
                 defaults.push_back(BASS_VST_GetParam(probe, i));
             BASS_VST_ChannelRemoveDSP(TAudioInit::DspStream(), probe);
             // Only the first count matches. One too few and one too many must both leave all
             // parameters at their defaults.
             for (int count : {n, n - 1, n + 1}) {
                 SCOPED_TRACE(count);
                 TDSPItemsC chain;
                 TDSPItemC& v = chain.Add();
                 v.T = dspPlugin;
                 v.PluginType = ptVST;
                 v.PluginPath = kMdaDelay;
                 QStringList params;
                 // The different value at index 3 shows that parameters land in their own places,
                 // not merely that something was loaded.
                 for (int i = 0; i < count; ++i)
                     params << (i == 3 ? "0.25" : "0.75");
                 v.Params = params;
                 ASSERT_TRUE(StartDSPItem(v, TAudioInit::DspStream()));
                 EXPECT_EQ(v.State(), psActive);
                 for (int i = 0; i < n; ++i)
                     EXPECT_FLOAT_EQ(BASS_VST_GetParam(v.H, i),
                                     count == n ? (i == 3 ? 0.25f : 0.75f) : defaults[size_t(i)])
                         << i;
                 // Changes the running plug-in, not the item. Saving must then bring Params to
                 // exactly n entries, even where it held one more or one fewer.
                 BASS_VST_SetParam(v.H, 1, 0.5f);
                 SaveVSTParams(v);
                 ASSERT_EQ(v.Params().size(), n);
                 EXPECT_EQ(v.Params()[1], "0.5");
                 StopDSPItem(v, TAudioInit::DspStream());
                 EXPECT_EQ(v.H, 0u);
             }
         }},
        {"numbers are read with '.' whatever the locale",
         [](DSPChainTest&) {
             // The default locale belongs to the whole process, so it is kept and put back at the
             // end. The checks in between do not return early.
             const QLocale before;
             QLocale::setDefault(QLocale(QLocale::German));
             EXPECT_EQ(ReadInvariantNumber("0.25"), 0.25);
             // In German this would be a quarter; read with '.', the text is no number and gives
             // 0.
             EXPECT_EQ(ReadInvariantNumber("0,25"), 0.0);
             EXPECT_EQ(ReadInvariantNumber(" -3.5 "), -3.5);
             QLocale::setDefault(before);
         }},
        {"presets: a written preset reads back; missing, short or outside names give false",
         [](DSPChainTest& t) {
             const QString folder = GetEqualizerPresetFolder();
             EXPECT_EQ(folder, t.Dir.filePath("data") + "/Presets/Equalizer/");
             // Twelve values make a full preset; the three of "Short" below are too few.
             WritePreset(folder, "Rock", {5, 3, -2, -1, 0, 6, 2, -7, 1, 4, 12, -12});
             std::vector<int> v;
             ASSERT_TRUE(LoadEqualizerPreset("Rock", v));
             EXPECT_EQ(v, (std::vector<int>{5, 3, -2, -1, 0, 6, 2, -7, 1, 4, 12, -12}));
             WritePreset(folder, "Short", {1, 2, 3});
             QDir().mkpath(t.Dir.filePath("data/Presets/Other"));
             // A complete preset one folder higher, so "../Outside" can be refused only for
             // leaving the preset folder, not for its contents.
             WritePreset(t.Dir.filePath("data/Presets/"), "Outside", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
             for (const char* name : {"Nope", "Short", "../Outside", ""}) {
                 // The marker value shows that a failed load leaves the caller's vector untouched.
                 std::vector<int> keep{42};
                 EXPECT_FALSE(LoadEqualizerPreset(name, keep)) << name;
                 EXPECT_EQ(keep, std::vector<int>{42}) << name;
             }
         }},
    };
    // A failed ASSERT ends only its own row, and the loop goes on.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(*this);
        // Closes the row's audio and plug-in state before the settings return to their starting
        // values; the module is then set up on those. The SetUp after the last row is matched by
        // the TearDown that the framework calls itself.
        TearDown();
        Reports.clear();
        Settings.AllowWinampPlugins = false;
        Settings.AllowVstPlugins = false;
        Settings.BandsNum = 10;
        Settings.VSTFolder = DefaultPluginFolders();
        SetUp();
    }
}

} // namespace
