#pragma once
// What runs a DSP chain's items: the built-in effects (a peaking equaliser
// and a compressor of the sound layer) as TIntegratedDSP objects, the
// parameters of VST (LV2) items, equaliser presets, and the start and stop
// of one item or a whole chain on a channel.
//
// Main thread only; the sound layer runs the effects on its mixing threads.

#include "foundation/ov_settypes.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <memory>
#include <vector>

namespace kx {

class TSystemIniBase;

// A built-in effect running on a channel for the item it belongs to.
class TIntegratedDSP : public TDSPEffectObject {
public:
    TIntegratedDSP(TDSPItemC& inD, DWORD inChan) : FD(inD), FChan(inChan) {}
    // true: puts the effect on the channel when it is not there yet;
    // false: removes it.
    virtual void SetDSP(bool a) = 0;
    // Applies the item's Params to the effect (when they fit it).
    virtual void UpdateDSP() = 0;
    TDSPItemC& D() const { return FD; }
    HFX FxHandle() const { return FHFX; }
    DWORD Chan() const { return FChan; }

protected:
    void RemoveFx();
    TDSPItemC& FD;
    HFX FHFX = 0;
    DWORD FChan;
};

// BASS_FX_BFX_PEAKEQ at priority 49 with the settings' BandsNum bands (of
// EQBands, Bandwidth octaves wide); the gains are the item's Params, whole
// decibels, applied only when there is one per band.
class TIntegratedDSPEq final : public TIntegratedDSP {
public:
    using TIntegratedDSP::TIntegratedDSP;
    void SetDSP(bool a) override;
    void UpdateDSP() override;
};

// BASS_FX_BFX_COMPRESSOR2 at priority 49; exactly five Params (gain,
// threshold, ratio, attack, release) replace the effect's defaults.
class TIntegratedDSPCompressor final : public TIntegratedDSP {
public:
    using TIntegratedDSP::TIntegratedDSP;
    void SetDSP(bool a) override;
    void UpdateDSP() override;
};

using TIntegratedDSPClass = std::unique_ptr<TIntegratedDSP> (*)(TDSPItemC& inD, DWORD inChan);
// The class of a built-in effect kind (null for none).
TIntegratedDSPClass GetIntegratedDSPClass(int kind);
// The item's running built-in effect (null when none).
TIntegratedDSP* IntDspOf(const TDSPItemC& item);

// The system settings the built-in effects read: those of the plug-in
// module, else the process's.
TSystemIniBase& DSPSystemSettings();

// A number with "." as the decimal separator whatever the locale; 0 when
// the text is not one.
double ReadInvariantNumber(const QString& text);

// What a running plug-in item's parameters are read and set through with
// the BASS_VST_ parameter calls: a VST (LV2) item's handle, a DSP (LADSPA)
// item's effect on its channel; 0 when it does not run.
DWORD PluginParamHandle(const TDSPItemC& item);
// For a running plug-in item (a parameter handle, psActive): its Params are
// set on the plug-in when their count is the plug-in's parameter count.
void LoadVSTParams(TDSPItemC& item);
// For a running plug-in item: Params become the plug-in's current values.
void SaveVSTParams(TDSPItemC& item);

// An ".eqp" preset of the data folder's Presets/Equalizer: INI section
// "Equalizer", key "Settings", 48 bytes as hexadecimal text, read as 12
// little-endian 32-bit integers. false (values untouched) when the name is
// not a bare file name or the file is missing or malformed.
bool LoadEqualizerPreset(const QString& name, std::vector<int>& values);

// Starts an item on chan: a DSP item is started and set on the channel, a
// VST item is set on it from its path (its handle becomes H) and its
// parameters loaded, a built-in item gets its effect object, set and
// updated; all at priority 49. A started item becomes psActive. false (and
// nothing changed) when it cannot run.
bool StartDSPItem(TDSPItemC& item, DWORD chan);
// Stops a running item: a VST item's values are kept in Params first; the
// effect leaves the channel, H and the effect object are cleared, psOff.
void StopDSPItem(TDSPItemC& item, DWORD chan);
// Starts the psActive items of a chain that are not running, in chain order.
// Plug-in items of a kind the settings do not allow stay off. An item that
// cannot run keeps its stored state.
void StartDSPChain(TDSPItemsC& chain, DWORD chan);

} // namespace kx
