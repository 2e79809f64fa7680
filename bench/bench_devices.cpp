// Real outputs: periods the JACK callback could not fill from the render-ahead
// ring while 16 sources mix, with a JACK period of 256 frames (dummy driver).
#include "bench/kx_bench.h"
#include "bench/kx_benchtone.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundcore.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using kxbench::TTone;

// The output number of the test server's "system" client, -1 while absent
// (asking for device 1 reads the list again).
int JackDevice() {
    BASS_DEVICEINFO info;
    for (DWORD i = 1; BASS_GetDeviceInfo(i, &info); ++i)
        if (std::string(info.driver) == "jack:system") return int(i);
    return -1;
}

} // namespace

int main() {
    const std::string name = "kxbench" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const char* argv[] = {"jackd", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "jackd", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "jackd could not start\n");
        return 1;
    }
    int device = -1;
    for (int i = 0; i < 200 && (device = JackDevice()) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    BASS_SetConfig(BASS_CONFIG_BUFFER, 30); // render 30 ms ahead: a tight, live-desk setting
    if (device < 0 || !BASS_Init(device, 48000, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no JACK output\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    // 16 sources, half resampled from 44.1 kHz, each through a peaking EQ.
    std::vector<TTone> tones(16);
    for (int i = 0; i < 16; ++i) {
        const DWORD rate = i % 2 ? 44100 : 48000;
        tones[size_t(i)].step = 2 * M_PI * (200 + 50 * i) / rate;
        const HSTREAM h = BASS_StreamCreate(rate, 2, BASS_SAMPLE_FLOAT, TTone::Proc, &tones[size_t(i)]);
        const HFX fx = BASS_ChannelSetFX(h, BASS_FX_BFX_PEAKEQ, 49);
        BASS_BFX_PEAKEQ eq{0, 2.0f, 0.0f, 1000.0f, 3.0f, BASS_BFX_CHANALL};
        BASS_FXSetParameters(fx, &eq);
        BASS_ChannelPlay(h, FALSE);
    }
    const int seconds = 30;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double perMinute = double(kx::sound::DeviceUnderruns(device)) * 60.0 / seconds;
    BASS_Free();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    kxbench::Print("callback_overruns", perMinute, -1, "per_min", "-");
    return 0;
}
