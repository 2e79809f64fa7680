// The DSP chains as the program shell runs them with its own audio extras:
// the plug-in module set up at start, the main chain's active equaliser
// running on the main mix, and "eqpreset" reaching that running effect.
#include "shell/tests/shell_fixture.h"

#include "audio/ov_dspmanager.h"
#include "audio/ov_plugins.h"
#include "shell/ov_shellaudio.h"
#include "toolkit/kx_ini.h"

using namespace kx;
using namespace kx::test;

namespace {

class DSPWiringTest : public ShellAudioExtrasTest {};

std::vector<float> BandGains(HFX fx, int bands) {
    std::vector<float> g;
    for (int i = 0; i < bands; ++i) {
        BASS_BFX_PEAKEQ p{};
        p.lBand = i;
        g.push_back(BASS_FXGetParameters(fx, &p) ? p.fGain : -99.0f);
    }
    return g;
}

TEST_F(DSPWiringTest, EqpresetReachesTheRunningEqualiserOfTheMainChain) {
    Start();
    EXPECT_EQ(GetPluginFolder(), ProgramFolder() + "Plugins/");
    EXPECT_EQ(GetPluginConfirmText(), "Are you sure?");
    EXPECT_EQ(GetEqualizerPresetFolder(), DataFolder() + "Presets/Equalizer/");

    // The stored chain's active equaliser runs on the main mix from the start.
    TDSPItemC& eq = (*PlayerIni().DSPList)[0];
    ASSERT_EQ(eq.State(), psActive);
    TIntegratedDSP* fx = IntDspOf(eq);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Chan(), TAudioInit::DspStream());
    const int bands = SystemIni().BandsNum();
    EXPECT_EQ(BandGains(fx->FxHandle(), bands), std::vector<float>(size_t(bands), 0.0f));

    const std::vector<int32_t> preset = {-3, -2, -1, 0, 1, 6, 2, 3, 4, 5, 7, 8};
    QByteArray bytes;
    for (int32_t v : preset)
        for (int k = 0; k < 4; ++k)
            bytes.append(char(uint32_t(v) >> (8 * k)));
    QDir().mkpath(GetEqualizerPresetFolder());
    TKxIniFile ini(GetEqualizerPresetFolder() + "Loud.eqp");
    ini.WriteBinary("Equalizer", "Settings", bytes);
    ini.UpdateFile();

    const TScheduleCmdRes r = Shell->ExecCmd("eqpreset Loud", -1, TCmdOrigin::Item);
    EXPECT_TRUE(r.ErrMsg.isEmpty()) << r.ErrMsg.toStdString();
    EXPECT_EQ(eq.PresetName(), "Loud");
    EXPECT_EQ(IntDspOf(eq), fx) << "the running effect is updated, not replaced";
    EXPECT_EQ(BandGains(fx->FxHandle(), bands), std::vector<float>(preset.begin(), preset.begin() + bands));

    const TScheduleCmdRes missing = Shell->ExecCmd("eqpreset Nope", -1, TCmdOrigin::Item);
    EXPECT_EQ(missing.ErrMsg, "Equalizer preset \"Nope\" not found.");
    EXPECT_EQ(BandGains(fx->FxHandle(), bands)[5], 6.0f) << "left as it was";
}

} // namespace
