// The settings find output and input devices through the sound layer's
// device lists (sound layer devices, ALSA, JACK).
#include "audio/audio_init.h"
#include "foundation/ov_settypes.h"
#include "platform/sound/kx_sound.h"

namespace kx {

// The method number picks the list: 0, 1 or 2 in the order named above. Another number gives an
// empty list.
void InstallSoundDeviceLister() {
    SetAudioDeviceLister([](int method, bool recording) {
        std::vector<TAudioDeviceInfo> out;
        auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
        if (method == 0) {
            // Playback device 0 is BASS's silent device, so it is entered by hand and the loop
            // starts at 1. List positions therefore equal device numbers.
            if (!recording) out.push_back({QStringLiteral("No sound"), {}, {}, {}, true, false, false});
            for (DWORD i = recording ? 0 : 1;; ++i) {
                BASS_DEVICEINFO d{};
                // The first index that fails ends the list. Disabled devices are kept with their
                // flag cleared, since dropping them would shift the numbers after them.
                if (!(recording ? BASS_RecordGetDeviceInfo(i, &d) : BASS_GetDeviceInfo(i, &d))) break;
                out.push_back({text(d.name),
                               text(d.driver),
                               {},
                               {},
                               (d.flags & BASS_DEVICE_ENABLED) != 0,
                               recording,
                               (d.flags & BASS_DEVICE_LOOPBACK) != 0});
            }
        } else if (method == 1) {
            for (uint32_t i = 0;; ++i) {
                BASS_WASAPI_DEVICEINFO d{};
                if (!BASS_WASAPI_GetDeviceInfo(i, &d)) break;
                // This list holds both directions whatever was asked for; each entry's direction
                // comes from its own flags.
                out.push_back({text(d.name),
                               {},
                               {},
                               text(d.id),
                               (d.flags & BASS_DEVICE_ENABLED) != 0,
                               (d.flags & BASS_DEVICE_INPUT) != 0,
                               (d.flags & BASS_DEVICE_LOOPBACK) != 0});
            }
        } else if (method == 2) {
            for (DWORD i = 0;; ++i) {
                BASS_ASIO_DEVICEINFO d{};
                if (!BASS_ASIO_GetDeviceInfo(i, &d)) break;
                // Here the direction is simply the one requested, and each device counts as
                // enabled.
                out.push_back({text(d.name), text(d.driver), {}, {}, true, recording, false});
            }
        }
        return out;
    });
}

} // namespace kx
