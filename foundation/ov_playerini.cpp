#include "foundation/ov_playerini.h"

#include "foundation/ov_settings.h"

namespace kx {

const TEnumNames kNPVisModeNames{"visNone", "visWave", "visSpectrum"};

TPlayerIni::TPlayerIni() {
    TDSPItemC& eq = DSPList->Add();
    eq.T = dspIntegrated;
    eq.IntDSPKind = dspEqualizer;
    eq.DispName = "Equalizer";
    eq.State = psActive;
}

QString TPlayerIni::FileName() {
    return DataFolder() + QLatin1String(kFileName);
}

TSettingsSource TPlayerIni::Read() {
    return ReadSettingsFile(*this, FileName());
}

bool TPlayerIni::Save() {
    return SaveSettingsFile(*this, FileName(), QLatin1String(kFileName), true);
}

void TPlayerIni::SetTrackListSelectTimeout(int value) {
    TrackListSelectTimeout = value < 0 ? 750 : value > 30000 ? 30000 : value;
}

void TPlayerIni::Loaded() {
    SetTrackListSelectTimeout(TrackListSelectTimeout());
    SAEncoderCmdLine = LinuxEncoderCommandLine(SAEncoderCmdLine());
    for (TCustomEncoder& e : *CustomEncoders)
        e.CommandLine = LinuxEncoderCommandLine(e.CommandLine());
}

} // namespace kx
