#pragma once
// Outside effect plug-ins on a channel: the parameter model the DSP chains
// read (count, names, values normalised to 0…1, display text, defaults) over
// LADSPA and LV2 hosts. A plug-in runs as an effect in the channel's DSP chain, on
// the thread that renders it; its parameters are read and set under the
// graph lock, so a block never sees half a change.
#include "platform/sound/kx_soundcore.h"

#include <memory>
#include <string>
#include <vector>

namespace kx::sound {

// One input control of a plug-in, in the plug-in's own units.
struct TPluginParam {
    std::string name;
    float lower = 0, upper = 1, def = 0;
    bool logarithmic = false, toggled = false, integer = false;
};

// value ↔ 0…1. Logarithmic ranges map evenly in log space (a lower bound of
// 0 counts as upper/10000 there, 0 itself at the bottom); toggles and whole
// numbers snap.
float ToNormal(const TPluginParam& p, float value);
float FromNormal(const TPluginParam& p, float normal);
// The value as the plug-in's user reads it ("on"/"off", a whole number, or
// four significant digits).
std::string DisplayText(const TPluginParam& p, float value);

class TPlugin : public IFx {
public:
    int ParamCount() const { return int(FParams.size()); }
    const TPluginParam& Param(int i) const { return FParams[size_t(i)]; }
    float Value(int i) const { return FValues[size_t(i)]; }
    void SetValue(int i, float v) { FValues[size_t(i)] = v; }
    const std::string& EffectName() const { return FName; }
    const std::string& VendorName() const { return FVendor; }
    uint32_t UniqueId() const { return FId; }
    int ChansIn() const { return FChansIn; }
    int ChansOut() const { return FChansOut; }
    // Clears the plug-in's inner state (delay lines, filters).
    virtual void Resume() = 0;
    bool SetParameters(const void*) override { return false; }
    bool GetParameters(void*) override { return false; }

protected:
    std::vector<TPluginParam> FParams;
    std::vector<float> FValues; // what the plug-in reads, in its own units
    std::string FName, FVendor;
    uint32_t FId = 0;
    int FChansIn = 0, FChansOut = 0;
};

// A LADSPA plug-in from "file.so" (its first plug-in) or "file.so:label",
// for a channel of rate and chans: one instance when its audio ports match
// the channels, else one mono instance per channel. nullptr with a reason
// when the file, the label or the port layout does not serve.
std::unique_ptr<TPlugin> OpenLadspa(const std::string& name, int rate, int chans, std::string* error);

// An LV2 plug-in by its URI, found among the bundles of LV2_PATH (else the
// system's LV2 folders), with the same channel rule. Plug-ins that need ports
// other than audio and controls (MIDI, events) are refused.
bool IsLv2Uri(const std::string& name);
std::unique_ptr<TPlugin> OpenLv2(const std::string& uri, int rate, int chans, std::string* error);

// The plug-ins a LADSPA library holds, in its order (empty when the file
// does not load as one).
struct TLadspaEntry {
    std::string label, name;
};
std::vector<TLadspaEntry> ListLadspa(const std::string& file);

// The LV2 plug-ins whose bundles lie directly in folder. The folder's bundles
// the host does not know yet are added to its plug-in world first, so
// OpenLv2 finds them by URI afterwards. bundle is the bundle folder's name.
struct TLv2Entry {
    std::string uri, name, vendor, bundle;
};
std::vector<TLv2Entry> ListLv2(const std::string& folder);

} // namespace kx::sound
