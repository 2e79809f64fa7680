// Real outputs: periods the JACK callback could not fill from the render-ahead
// ring while 16 sources mix, with a JACK period of 256 frames (dummy driver),
// against the periods a bare JACK client missed on the same server for the
// same time (the server's xruns) while its callback sums 16 sines itself.
#include "bench/kx_bench.h"
#include "bench/kx_benchtone.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundcore.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <jack/jack.h>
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

// The bare client: two ports on the system playback, 16 sines summed in
// the process callback, the server's xruns counted.
struct TBareClient {
    jack_port_t* Ports[2] = {nullptr, nullptr};
    double Phase[16] = {};
    double Step[16] = {};
    std::atomic<int> Xruns{0};

    static int Process(jack_nframes_t n, void* arg) {
        auto* c = static_cast<TBareClient*>(arg);
        auto* l = static_cast<float*>(jack_port_get_buffer(c->Ports[0], n));
        auto* r = static_cast<float*>(jack_port_get_buffer(c->Ports[1], n));
        for (jack_nframes_t f = 0; f < n; ++f) {
            double sum = 0;
            for (int i = 0; i < 16; ++i) {
                sum += std::sin(c->Phase[i]);
                c->Phase[i] += c->Step[i];
            }
            l[f] = r[f] = float(sum / 16);
        }
        return 0;
    }
    static int Xrun(void* arg) {
        ++static_cast<TBareClient*>(arg)->Xruns;
        return 0;
    }
};

// Runs the bare client for the seconds given: its xruns, -1 when it could
// not run.
int BareClientXruns(int seconds) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("kxbenchref", JackNoStartServer, &status);
    if (!client) return -1;
    TBareClient c;
    for (int i = 0; i < 16; ++i)
        c.Step[i] = 2 * M_PI * (200 + 50 * i) / jack_get_sample_rate(client);
    c.Ports[0] = jack_port_register(client, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    c.Ports[1] = jack_port_register(client, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, TBareClient::Process, &c);
    jack_set_xrun_callback(client, TBareClient::Xrun, &c);
    int xruns = -1;
    if (c.Ports[0] && c.Ports[1] && jack_activate(client) == 0) {
        const bool linked = jack_connect(client, jack_port_name(c.Ports[0]), "system:playback_1") == 0 &&
                            jack_connect(client, jack_port_name(c.Ports[1]), "system:playback_2") == 0;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        jack_deactivate(client);
        if (linked) xruns = c.Xruns;
    }
    jack_client_close(client);
    return xruns;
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
    const int bare = BareClientXruns(seconds);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (bare < 0) kxbench::Fail("the bare JACK client could not run on the server");
    kxbench::Print(
        "callback_overruns", perMinute, double(bare) * 60.0 / seconds, "per_min",
        "periods a bare JACK client summing 16 sines in its callback missed (server xruns) on the same "
        "server and period, for the same 30 s");
    return 0;
}
