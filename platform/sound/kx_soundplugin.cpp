// The LADSPA host and the parameter model (see kx_soundplugin.h).
#include "platform/sound/kx_soundplugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include <dlfcn.h>
#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

namespace kx::sound {

// ---- parameter model ----------------------------------------------------------------------------
namespace {
// Gives the lowest point of a logarithmic scale. A logarithm needs a start above zero, so a range
// that begins at zero or below starts four decades under its top: an upper bound of 20000 gives a
// floor of 2.
float LogFloor(const TPluginParam& p) {
    return p.lower > 0 ? p.lower : p.upper / 10000.0f;
}
} // namespace

// Maps a value to a slider position from 0 to 1, the inverse of FromNormal. On a logarithmic range
// equal ratios cover equal distances: with bounds 0 and 20000 the floor is 2, so 200 gives
// log(100) / log(10000) = 0.5.
float ToNormal(const TPluginParam& p, float value) {
    // An empty or reversed range has no positions. Leaving here also protects the clamp below,
    // which needs ordered bounds, and the final division from a zero width.
    if (p.upper <= p.lower) return 0;
    value = std::clamp(value, p.lower, p.upper);
    if (p.toggled) return value > p.lower ? 1.0f : 0.0f;
    if (p.logarithmic && p.upper > 0) {
        const float lo = LogFloor(p);
        // Values between the lower bound and the floor share position 0, since their logarithm
        // would be negative, or undefined for zero and below.
        if (value <= lo) return 0;
        return std::clamp(float(std::log(value / lo) / std::log(p.upper / lo)), 0.0f, 1.0f);
    }
    return (value - p.lower) / (p.upper - p.lower);
}

// Turns a slider position back into a value. Position 0.5 on a logarithmic range from 0 to 20000
// gives 2 * 10000^0.5 = 200, matching ToNormal.
float FromNormal(const TPluginParam& p, float normal) {
    normal = std::clamp(normal, 0.0f, 1.0f);
    if (p.toggled) return normal >= 0.5f ? p.upper : p.lower;
    float v;
    if (p.logarithmic && p.upper > 0) {
        const float lo = LogFloor(p);
        // Position 0 returns the true lower bound and not the logarithmic floor, so a control
        // whose range starts at 0 can still be set to exactly 0.
        v = normal <= 0 ? p.lower : float(lo * std::pow(double(p.upper) / lo, double(normal)));
    } else {
        v = p.lower + normal * (p.upper - p.lower);
    }
    // Rounding can step past a fractional bound, as 3.6 becomes 4 when the upper bound is 3.6, so
    // the clamp has to come after it.
    if (p.integer) v = std::round(v);
    return std::clamp(v, p.lower, p.upper);
}

// Formats a value by the kind of parameter, testing for a switch first as ToNormal does, so a
// toggled parameter that is also marked integer reads "on" or "off". Other values get four
// significant digits: 0.123456 shows as 0.1235.
std::string DisplayText(const TPluginParam& p, float value) {
    char text[32];
    if (p.toggled)
        return value > p.lower ? "on" : "off";
    else if (p.integer)
        std::snprintf(text, sizeof text, "%d", int(std::lround(value)));
    else
        std::snprintf(text, sizeof text, "%.4g", double(value));
    return text;
}

// ---- LADSPA -------------------------------------------------------------------------------------
namespace {

// The library stays loaded while an instance needs its code.
struct TLibrary {
    void* handle = nullptr;
    ~TLibrary() {
        if (handle) dlclose(handle);
    }
};

// Translates the port hints into a parameter. The order matters: scaled bounds first, then fixed
// defaults, then an upper bound derived from the default if none was given, and last the defaults
// that are defined relative to both bounds.
TPluginParam ParamOf(const LADSPA_Descriptor* d, unsigned long port, int rate) {
    const LADSPA_PortRangeHint& h = d->PortRangeHints[port];
    const LADSPA_PortRangeHintDescriptor k = h.HintDescriptor;
    TPluginParam p;
    p.name = d->PortNames[port];
    // With this hint the bounds are fractions of the sample rate: an upper bound of 0.5 at 48000
    // Hz becomes 24000.
    const float scale = LADSPA_IS_HINT_SAMPLE_RATE(k) ? float(rate) : 1.0f;
    p.toggled = LADSPA_IS_HINT_TOGGLED(k);
    p.logarithmic = LADSPA_IS_HINT_LOGARITHMIC(k);
    p.integer = LADSPA_IS_HINT_INTEGER(k);
    p.lower = LADSPA_IS_HINT_BOUNDED_BELOW(k) ? h.LowerBound * scale : 0.0f;
    // A switch takes the range 0 to 1 whatever bounds the port declares, so the toggled branches
    // of the conversions have two distinct values to return.
    if (p.toggled) {
        p.lower = 0;
        p.upper = 1;
    } else if (LADSPA_IS_HINT_BOUNDED_ABOVE(k)) {
        p.upper = h.UpperBound * scale;
    }
    // The default the plug-in asks for, on the bounds it gave.
    const float lo = p.lower;
    // Not final yet for a port without an upper bound. The lambda below captures it by reference,
    // so the relative defaults see the value it is given later.
    float hi = p.upper;
    float def = lo;
    // Interpolates between the bounds, by ratio on a logarithmic range. For 20 to 20000 the middle
    // is about 632 and not 10010; a linear range of 0 to 10 gives 2.5 for the low default.
    auto between = [&](float w) {
        if (p.logarithmic && lo > 0 && hi > 0)
            return float(std::exp(std::log(lo) * (1 - w) + std::log(hi) * w));
        return lo * (1 - w) + hi * w;
    };
    const bool hasDefault = LADSPA_IS_HINT_HAS_DEFAULT(k);
    // Only the fixed defaults can be resolved here, because an open upper bound is computed from
    // them: a default of 100 with a lower bound of 0 gives an upper bound of 1000.
    if (hasDefault) {
        if (LADSPA_IS_HINT_DEFAULT_0(k)) def = 0;
        if (LADSPA_IS_HINT_DEFAULT_1(k)) def = 1;
        if (LADSPA_IS_HINT_DEFAULT_100(k)) def = 100;
        if (LADSPA_IS_HINT_DEFAULT_440(k)) def = 440;
    }
    // An open upper bound: ten times the default (or one above the lower
    // bound), so the slider has a range.
    if (!p.toggled && !LADSPA_IS_HINT_BOUNDED_ABOVE(k)) p.upper = hi = std::max(def * 10.0f, lo + 1.0f);
    // The relative defaults need the finished upper bound. With neither an upper bound nor a fixed
    // default, a lower bound of 0 leads to a range of 0 to 1, and the low default becomes 0.25.
    if (hasDefault) {
        if (LADSPA_IS_HINT_DEFAULT_MINIMUM(k)) def = lo;
        if (LADSPA_IS_HINT_DEFAULT_LOW(k)) def = between(0.25f);
        if (LADSPA_IS_HINT_DEFAULT_MIDDLE(k)) def = between(0.5f);
        if (LADSPA_IS_HINT_DEFAULT_HIGH(k)) def = between(0.75f);
        if (LADSPA_IS_HINT_DEFAULT_MAXIMUM(k)) def = hi;
    }
    // Interpolated defaults can be fractional. The clamp afterwards also brings a fixed default
    // such as 440 inside a narrower declared range.
    if (p.integer) def = std::round(def);
    p.def = std::clamp(def, p.lower, p.upper);
    return p;
}

// What the LADSPA and LV2 hosts share: audio ports per instance, the rule
// that makes one instance for matching channels or one mono instance per
// channel, the port buffers, and the block loop over the instances.
class TPortPlugin : public TPlugin {
public:
    TPortPlugin(int rate, int chans) : FRate(rate), FChans(chans) {}

    // Works in place on interleaved samples: each block is split into the port buffers, run, and
    // written back over the same frames. Derived classes must have connected those buffers to
    // their instances beforehand.
    void Process(float* samples, int frames, int chans, int rate) override {
        if (chans != FChans || rate != FRate) return; // made for another format: passes the sound
        // With several instances the instance number picks the channel; with one, the port's
        // position does. For a mono plug-in on stereo, instance 1 at frame 3 reads and writes
        // block[3 * 2 + 1].
        const bool perChannel = FCount > 1 || FChans == 1;
        for (int done = 0; done < frames;) {
            // The port buffers hold kMaxBlock frames, so longer requests are cut into pieces and
            // the last piece may be shorter.
            const int n = std::min(frames - done, kMaxBlock);
            float* block = samples + size_t(done) * chans;
            for (size_t i = 0; i < FCount; ++i) {
                // Instance i serves channel i (per channel) or every channel.
                for (size_t a = 0; a < FAudioIn.size(); ++a) {
                    const size_t ch = perChannel ? i : a;
                    float* in = Buffer(i, a);
                    for (int f = 0; f < n; ++f)
                        in[f] = block[size_t(f) * chans + ch];
                }
                RunInstance(i, n);
                for (size_t a = 0; a < FAudioOut.size(); ++a) {
                    const size_t ch = perChannel ? i : a;
                    const float* out = Buffer(i, FAudioIn.size() + a);
                    for (int f = 0; f < n; ++f)
                        block[size_t(f) * chans + ch] = out[f];
                }
            }
            done += n;
        }
    }

protected:
    // Runs one instance over the first frames of its connected buffers. Process fills the inputs
    // before the call, collects the outputs after it, and passes at most kMaxBlock frames.
    virtual void RunInstance(size_t instance, int frames) = 0;

    // Once the ports are sorted: the instance count and the buffers; false
    // (with the reason) when the plug-in's audio ports do not fit the channels.
    bool Lay(std::string* error) {
        // The counts are stored before the check. An equal number of inputs, outputs and channels
        // is tried first, so a mono plug-in on one channel needs one instance; on six channels it
        // gets six, while a stereo plug-in there is refused.
        FChansIn = int(FAudioIn.size());
        FChansOut = int(FAudioOut.size());
        if (FChansIn == FChans && FChansOut == FChans)
            FCount = 1;
        else if (FChansIn == 1 && FChansOut == 1)
            FCount = size_t(FChans);
        else {
            *error = "the plug-in's " + std::to_string(FChansIn) + " inputs and " +
                     std::to_string(FChansOut) + " outputs do not fit " + std::to_string(FChans) +
                     " channels";
            return false;
        }
        // Instances are later given raw addresses into these two vectors, so neither may be
        // resized once ports have been connected.
        FOutValues.assign(FControlOut.size() * FCount, 0.0f);
        FBuffers.assign((FAudioIn.size() + FAudioOut.size()) * FCount,
                        std::vector<float>(size_t(kMaxBlock), 0.0f));
        return true;
    }
    // Audio port a of an instance (inputs first, then outputs) and its buffer.
    unsigned long AudioPort(size_t a) const {
        return a < FAudioIn.size() ? FAudioIn[a] : FAudioOut[a - FAudioIn.size()];
    }
    // Buffers lie in one row, instance after instance. With one input and one output each, the
    // output of instance 1 is at 1 * 2 + 1 = 3.
    float* Buffer(size_t instance, size_t a) {
        return FBuffers[instance * (FAudioIn.size() + FAudioOut.size()) + a].data();
    }
    size_t AudioPorts() const { return FAudioIn.size() + FAudioOut.size(); }
    float* OutValue(size_t instance, size_t c) { return &FOutValues[instance * FControlOut.size() + c]; }

    int FRate, FChans;
    size_t FCount = 0; // instances
    // Port numbers in the plug-in's own order. For the audio lists, the position in the list is
    // also the channel when one instance serves them all.
    std::vector<unsigned long> FAudioIn, FAudioOut, FControlOut;
    std::vector<float> FOutValues;
    std::vector<std::vector<float>> FBuffers;
};

// Runs a LADSPA descriptor through the shared block loop. Build must succeed before Process is
// used, since it creates the instances and connects their ports.
class TLadspaPlugin : public TPortPlugin {
public:
    TLadspaPlugin(std::shared_ptr<TLibrary> lib, const LADSPA_Descriptor* d, int rate, int chans)
        : TPortPlugin(rate, chans), FLib(std::move(lib)), FDesc(d) {}

    // Build activates each handle it stores before it can fail on the next, so deactivating them
    // all is valid even after a partial build. This body runs before FLib is released, while the
    // plug-in's code is still loaded.
    ~TLadspaPlugin() override {
        for (LADSPA_Handle h : FInstances) {
            if (FDesc->deactivate) FDesc->deactivate(h);
            FDesc->cleanup(h);
        }
    }

    // Sorts the ports and makes the instances; false when the layout does not fit.
    bool Build(std::string* error) {
        FName = FDesc->Name ? FDesc->Name : "";
        FVendor = FDesc->Maker ? FDesc->Maker : "";
        FId = uint32_t(FDesc->UniqueID);
        std::vector<unsigned long> controlIn;
        for (unsigned long p = 0; p < FDesc->PortCount; ++p) {
            const LADSPA_PortDescriptor k = FDesc->PortDescriptors[p];
            if (LADSPA_IS_PORT_AUDIO(k))
                (LADSPA_IS_PORT_INPUT(k) ? FAudioIn : FAudioOut).push_back(p);
            else if (LADSPA_IS_PORT_INPUT(k))
                controlIn.push_back(p);
            else
                FControlOut.push_back(p);
        }
        if (!Lay(error)) return false;
        // FValues is filled completely before any address in it is handed out; growing it during
        // connection could move the values and leave the instances with stale pointers.
        for (unsigned long p : controlIn) {
            FParams.push_back(ParamOf(FDesc, p, FRate));
            FValues.push_back(FParams.back().def);
        }
        for (size_t i = 0; i < FCount; ++i) {
            LADSPA_Handle h = FDesc->instantiate(FDesc, static_cast<unsigned long>(FRate));
            if (!h) {
                *error = "the plug-in refused to start";
                return false;
            }
            FInstances.push_back(h);
            // The instances share the same input values, so one parameter change reaches each
            // channel's instance. Output controls get a separate slot per instance, so they do not
            // overwrite one another.
            for (size_t c = 0; c < controlIn.size(); ++c)
                FDesc->connect_port(h, controlIn[c], &FValues[c]);
            for (size_t c = 0; c < FControlOut.size(); ++c)
                FDesc->connect_port(h, FControlOut[c], OutValue(i, c));
            for (size_t a = 0; a < AudioPorts(); ++a)
                FDesc->connect_port(h, AudioPort(a), Buffer(i, a));
            // Activation follows the connections, so the instance has its ports in place by then.
            // The callback is optional in LADSPA and may be null.
            if (FDesc->activate) FDesc->activate(h);
        }
        return true;
    }

    void RunInstance(size_t i, int frames) override {
        FDesc->run(FInstances[i], static_cast<unsigned long>(frames));
    }

    // Restarting the instances clears their internal state, such as delay tails, while keeping the
    // port connections and parameter values. A plug-in without these callbacks is left as it is.
    void Resume() override {
        for (LADSPA_Handle h : FInstances) {
            if (FDesc->deactivate) FDesc->deactivate(h);
            if (FDesc->activate) FDesc->activate(h);
        }
    }

private:
    // FDesc points into this library's memory, so the descriptor is valid only while this
    // reference is held.
    std::shared_ptr<TLibrary> FLib;
    const LADSPA_Descriptor* FDesc;
    std::vector<LADSPA_Handle> FInstances;
};

} // namespace

// Opens "file.so" or "file.so:label". Without a label the first descriptor in the file is taken.
// On failure it returns null and puts the reason in error, which the caller may leave null.
std::unique_ptr<TPlugin> OpenLadspa(const std::string& name, int rate, int chans, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    std::string file = name, label;
    // A colon counts as the separator only after the last ".so", so "/a:b/delay.so" stays a plain
    // path while "/a/delay.so:echo" gives the label "echo".
    if (const size_t colon = name.rfind(':'); colon != std::string::npos && name.rfind(".so") < colon) {
        file = name.substr(0, colon);
        label = name.substr(colon + 1);
    }
    auto lib = std::make_shared<TLibrary>();
    // Immediate binding reports unresolved symbols here instead of during audio processing. Local
    // scope keeps the library's symbols, including the entry point that LADSPA libraries share by
    // name, from satisfying others.
    lib->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle) {
        const char* why = dlerror();
        *error = why ? why : "the file does not load";
        return nullptr;
    }
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(lib->handle, "ladspa_descriptor"));
    if (!entry) {
        *error = "not a LADSPA plug-in";
        return nullptr;
    }
    const LADSPA_Descriptor* d = nullptr;
    // The entry function is asked for rising indices until it returns null, which marks the end of
    // the list.
    for (unsigned long i = 0;; ++i) {
        const LADSPA_Descriptor* c = entry(i);
        if (!c) break;
        if (label.empty() || label == c->Label) {
            d = c;
            break;
        }
    }
    if (!d) {
        *error = label.empty() ? "the file holds no plug-in" : "no plug-in labelled " + label;
        return nullptr;
    }
    // The plug-in takes its own share of the library. If Build fails, destroying the object cleans
    // up the instances already made and then drops that share.
    auto plugin = std::make_unique<TLadspaPlugin>(lib, d, rate, chans);
    if (!plugin->Build(error)) return nullptr;
    return plugin;
}

// Lists the descriptors in a file without instantiating them. A file that cannot be loaded and one
// without the LADSPA entry point both give an empty list, with no reason reported.
std::vector<TLadspaEntry> ListLadspa(const std::string& file) {
    std::vector<TLadspaEntry> out;
    // Closes the library on each return path, including the early ones.
    TLibrary lib;
    lib.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) return out;
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(lib.handle, "ladspa_descriptor"));
    if (!entry) return out;
    for (unsigned long i = 0;; ++i) {
        const LADSPA_Descriptor* d = entry(i);
        if (!d) break;
        out.push_back({d->Label ? d->Label : "", d->Name ? d->Name : ""});
    }
    return out;
}

// ---- LV2 ----------------------------------------------------------------------------------------
namespace {

// One lilv world for the process, loaded once; its plug-in descriptions and
// the URID map stay for the process's life.
struct TLv2World {
    std::mutex mutex; // guards lilv (not thread-safe) and the URID table
    LilvWorld* world = nullptr;
    LilvNode *audio, *control, *input, *output, *toggled, *integer, *logarithmic, *sampleRate, *optional;
    std::unordered_map<std::string, LV2_URID> urids;
    // Holds this object's address, which Map receives back as its handle, so the world must stay
    // in one place; Get keeps it as a static.
    LV2_URID_Map map{this, &TLv2World::Map};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    // LV2 expects the feature list to end with a null pointer.
    const LV2_Feature* features[2] = {&mapFeature, nullptr};

    TLv2World() {
        world = lilv_world_new();
        lilv_world_load_all(world); // LV2_PATH, else the system's folders
        audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
        control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
        input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
        output = lilv_new_uri(world, LILV_URI_OUTPUT_PORT);
        toggled = lilv_new_uri(world, LV2_CORE__toggled);
        integer = lilv_new_uri(world, LV2_CORE__integer);
        logarithmic = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-props#logarithmic");
        sampleRate = lilv_new_uri(world, LV2_CORE__sampleRate);
        optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
    }
    // Gives each distinct URI a lasting number. The first gets 1, since LV2 reserves 0 for "no
    // URID"; for a known URI emplace inserts nothing and the earlier number is returned.
    static LV2_URID Map(LV2_URID_Map_Handle h, const char* uri) {
        auto* self = static_cast<TLv2World*>(h); // called from instantiate, under the mutex
        auto [it, added] = self->urids.emplace(uri, LV2_URID(self->urids.size() + 1));
        return it->second;
    }
    // The world is built on the first call, which therefore bears the cost of scanning the
    // installed bundles. C++ makes this initialisation safe between threads, but later use still
    // needs the mutex.
    static TLv2World& Get() {
        static TLv2World w;
        return w;
    }
};

// Runs an LV2 plug-in through the same block loop. It differs from the LADSPA class mainly in
// reading port details from lilv and in coping with optional ports of other types.
class TLv2Plugin : public TPortPlugin {
public:
    TLv2Plugin(const LilvPlugin* p, int rate, int chans) : TPortPlugin(rate, chans), FPlug(p) {}
    ~TLv2Plugin() override {
        for (LilvInstance* i : FInstances) {
            lilv_instance_deactivate(i);
            lilv_instance_free(i);
        }
    }

    // Under the world's mutex.
    bool Build(TLv2World& w, std::string* error) {
        // The name node belongs to the caller, so its text is copied before it is freed. The same
        // holds for the author and port names; lilv accepts null when freeing.
        LilvNode* name = lilv_plugin_get_name(FPlug);
        FName = name ? lilv_node_as_string(name) : "";
        lilv_node_free(name);
        LilvNode* author = lilv_plugin_get_author_name(FPlug);
        FVendor = author ? lilv_node_as_string(author) : "";
        lilv_node_free(author);
        const uint32_t ports = lilv_plugin_get_num_ports(FPlug);
        std::vector<float> mins(ports), maxs(ports), defs(ports);
        // Lilv writes NaN for a range value the plug-in does not state, which is why each is
        // tested before use below.
        lilv_plugin_get_port_ranges_float(FPlug, mins.data(), maxs.data(), defs.data());
        std::vector<unsigned long> controlIn;
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(FPlug, i);
            const bool in = lilv_port_is_a(FPlug, port, w.input);
            if (lilv_port_is_a(FPlug, port, w.audio)) {
                (in ? FAudioIn : FAudioOut).push_back(i);
            } else if (lilv_port_is_a(FPlug, port, w.control)) {
                if (!in) {
                    FControlOut.push_back(i);
                    continue;
                }
                controlIn.push_back(i);
                TPluginParam par;
                LilvNode* pn = lilv_port_get_name(FPlug, port);
                par.name = pn ? lilv_node_as_string(pn) : "";
                lilv_node_free(pn);
                const float scale = lilv_port_has_property(FPlug, port, w.sampleRate) ? float(FRate) : 1.0f;
                par.lower = std::isnan(mins[i]) ? 0.0f : mins[i] * scale;
                // A missing maximum becomes one above the lower bound but at least 1: a lower
                // bound of 5 gives 6, and one of -10 gives 1.
                par.upper = std::isnan(maxs[i]) ? std::max(par.lower + 1.0f, 1.0f) : maxs[i] * scale;
                par.toggled = lilv_port_has_property(FPlug, port, w.toggled);
                par.integer = lilv_port_has_property(FPlug, port, w.integer);
                par.logarithmic = lilv_port_has_property(FPlug, port, w.logarithmic);
                par.def = std::clamp(std::isnan(defs[i]) ? par.lower : defs[i] * scale, par.lower, par.upper);
                FParams.push_back(par);
                // Pushed in step with controlIn, so index c names the same control in both when
                // the ports are connected.
                FValues.push_back(par.def);
            } else if (!lilv_port_has_property(FPlug, port, w.optional)) {
                *error = "the plug-in needs ports other than audio and controls";
                return false;
            }
        }
        if (!Lay(error)) return false;
        for (size_t n = 0; n < FCount; ++n) {
            LilvInstance* inst = lilv_plugin_instantiate(FPlug, double(FRate), w.features);
            if (!inst) {
                *error = "the plug-in refused to start";
                return false;
            }
            FInstances.push_back(inst);
            for (size_t c = 0; c < controlIn.size(); ++c)
                lilv_instance_connect_port(inst, uint32_t(controlIn[c]), &FValues[c]);
            for (size_t c = 0; c < FControlOut.size(); ++c)
                lilv_instance_connect_port(inst, uint32_t(FControlOut[c]), OutValue(n, c));
            // Ports that are neither audio nor control got past the sorting loop only because they
            // are marked optional. LV2 lets a host connect such ports to null.
            for (uint32_t i = 0; i < ports; ++i) {
                const LilvPort* port = lilv_plugin_get_port_by_index(FPlug, i);
                if (!lilv_port_is_a(FPlug, port, w.audio) && !lilv_port_is_a(FPlug, port, w.control))
                    lilv_instance_connect_port(inst, i, nullptr); // optional, left unconnected
            }
            for (size_t a = 0; a < AudioPorts(); ++a)
                lilv_instance_connect_port(inst, uint32_t(AudioPort(a)), Buffer(n, a));
            lilv_instance_activate(inst);
        }
        return true;
    }

    void RunInstance(size_t i, int frames) override { lilv_instance_run(FInstances[i], uint32_t(frames)); }

    // As in the LADSPA class, this resets the running state but leaves the connections and
    // parameter values alone.
    void Resume() override {
        for (LilvInstance* i : FInstances) {
            lilv_instance_deactivate(i);
            lilv_instance_activate(i);
        }
    }

private:
    // Owned by the lilv world and not freed here; the world is never released, so the pointer
    // outlives the plug-in.
    const LilvPlugin* FPlug;
    std::vector<LilvInstance*> FInstances;
};

} // namespace

// Tells LV2 names from file paths: "://" may appear anywhere, but "urn:" must be at the very
// start, which is what rfind with position 0 checks.
bool IsLv2Uri(const std::string& name) {
    return name.find("://") != std::string::npos || name.rfind("urn:", 0) == 0;
}

std::unique_ptr<TPlugin> OpenLv2(const std::string& uri, int rate, int chans, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    TLv2World& w = TLv2World::Get();
    // Held until return, so it covers Build too: that reads lilv data and instantiates, which can
    // call Map and change the URID table.
    std::lock_guard lock(w.mutex);
    LilvNode* node = lilv_new_uri(w.world, uri.c_str());
    // A string that lilv rejects as a URI gives a null node and ends in the same error as an
    // unknown plug-in. The result belongs to the world, so freeing the search node does not affect
    // it.
    const LilvPlugin* p = node ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), node) : nullptr;
    lilv_node_free(node);
    if (!p) {
        *error = "no LV2 plug-in " + uri;
        return nullptr;
    }
    auto plugin = std::make_unique<TLv2Plugin>(p, rate, chans);
    if (!plugin->Build(w, error)) return nullptr;
    return plugin;
}

namespace {

// Takes ownership of the node and frees it, so it may be given only nodes the caller owns, not
// borrowed ones such as a plug-in's URI. Null gives an empty string.
std::string NodeText(LilvNode* n) {
    std::string t = n ? lilv_node_as_string(n) : "";
    lilv_node_free(n);
    return t;
}

// The folder a bundle URI names, without its trailing separator.
std::filesystem::path BundleFolder(const LilvNode* bundle) {
    char* path = lilv_file_uri_parse(lilv_node_as_uri(bundle), nullptr);
    std::string p = path ? path : "";
    lilv_free(path);
    // With a trailing slash, filename() would be empty and parent_path() would name the bundle
    // itself. The size test keeps the root folder "/" intact.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Resolves links and relative parts so two spellings of one folder compare equal. If that fails,
// the path is used as given.
std::filesystem::path Canonical(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path c = std::filesystem::weakly_canonical(p, ec);
    return ec ? p : c;
}

} // namespace

// Lists the plug-ins whose bundles lie directly in a folder, first loading those the world does
// not know. Loaded bundles stay in the world, so OpenLv2 can afterwards find them by URI.
std::vector<TLv2Entry> ListLv2(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<TLv2Entry> out;
    const fs::path dir = Canonical(folder);
    std::error_code ec;
    // Checked before the world is fetched, so a wrong folder does not trigger the first full scan.
    if (!fs::is_directory(dir, ec)) return out;
    TLv2World& w = TLv2World::Get();
    std::lock_guard lock(w.mutex);
    // Bundle folders already in the world, by canonical path, so that a bundle found earlier is
    // not loaded a second time.
    std::set<fs::path> known;
    const LilvPlugins* all = lilv_world_get_all_plugins(w.world);
    LILV_FOREACH(plugins, i, all)
    known.insert(Canonical(BundleFolder(lilv_plugin_get_bundle_uri(lilv_plugins_get(all, i)))));
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_directory(ec) || !fs::is_regular_file(e.path() / "manifest.ttl", ec)) continue;
        if (known.count(Canonical(e.path()))) continue;
        // Lilv needs a bundle URI to end in a slash, so that the relative names in its manifest
        // resolve inside the folder.
        LilvNode* file = lilv_new_file_uri(w.world, nullptr, (e.path().string() + "/").c_str());
        if (!file) continue;
        lilv_world_load_bundle(w.world, file);
        lilv_node_free(file);
    }
    // Fetched again so the list covers the bundles just loaded.
    all = lilv_world_get_all_plugins(w.world);
    LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* p = lilv_plugins_get(all, i);
        const fs::path bundle = Canonical(BundleFolder(lilv_plugin_get_bundle_uri(p)));
        // The world also holds plug-ins from the standard folders; only direct children of the
        // requested one are kept.
        if (bundle.parent_path() != dir) continue;
        out.push_back({lilv_node_as_uri(lilv_plugin_get_uri(p)), NodeText(lilv_plugin_get_name(p)),
                       NodeText(lilv_plugin_get_author_name(p)), bundle.filename().string()});
    }
    return out;
}

} // namespace kx::sound
