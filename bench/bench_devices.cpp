// Real outputs: periods the JACK callback could not fill from the render-ahead
// ring while 16 sources mix, with a JACK period of 256 frames (dummy driver),
// against the periods a bare JACK client could not fill on the same server
// for the same time from a ring a plain thread keeps 30 ms ahead with 16
// sines summed.
#include "bench/kx_bench.h"
#include "bench/kx_benchtone.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundcore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/ringbuffer.h>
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

// The bare client: two ports on the system playback fed from a ring that
// a plain thread keeps 30 ms ahead with 16 sines summed; a period the ring
// could not fill is counted, as ours counts them.
struct TBareClient {
    jack_port_t* Ports[2] = {nullptr, nullptr};
    jack_ringbuffer_t* Ring = nullptr; // interleaved stereo float
    std::atomic<int> Underruns{0};
    std::atomic<bool> Stop{false};

    static int Process(jack_nframes_t n, void* arg) {
        auto* c = static_cast<TBareClient*>(arg);
        auto* l = static_cast<float*>(jack_port_get_buffer(c->Ports[0], n));
        auto* r = static_cast<float*>(jack_port_get_buffer(c->Ports[1], n));
        if (jack_ringbuffer_read_space(c->Ring) < size_t(n) * 8) {
            ++c->Underruns;
            std::fill(l, l + n, 0.0f);
            std::fill(r, r + n, 0.0f);
            return 0;
        }
        for (jack_nframes_t f = 0; f < n; ++f) {
            float frame[2];
            jack_ringbuffer_read(c->Ring, reinterpret_cast<char*>(frame), sizeof frame);
            l[f] = frame[0];
            r[f] = frame[1];
        }
        return 0;
    }
    // The render thread: 256 frames at a time while less than 30 ms wait.
    void Render(double rate) {
        double phase[16] = {}, step[16];
        for (int i = 0; i < 16; ++i)
            step[i] = 2 * M_PI * (200 + 50 * i) / rate;
        const size_t ahead = size_t(rate * 0.030) * 8;
        std::vector<float> block(256 * 2);
        while (!Stop) {
            if (jack_ringbuffer_read_space(Ring) >= ahead ||
                jack_ringbuffer_write_space(Ring) < block.size() * 4) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            for (size_t f = 0; f < 256; ++f) {
                double sum = 0;
                for (int i = 0; i < 16; ++i) {
                    sum += std::sin(phase[i]);
                    phase[i] += step[i];
                }
                block[f * 2] = block[f * 2 + 1] = float(sum / 16);
            }
            jack_ringbuffer_write(Ring, reinterpret_cast<const char*>(block.data()), block.size() * 4);
        }
    }
};

// Runs the bare client for the seconds given: its underruns, -1 when it
// could not run.
int BareClientUnderruns(int seconds) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("kxbenchref", JackNoStartServer, &status);
    if (!client) return -1;
    TBareClient c;
    c.Ring = jack_ringbuffer_create(1 << 16);
    c.Ports[0] = jack_port_register(client, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    c.Ports[1] = jack_port_register(client, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, TBareClient::Process, &c);
    std::thread render([&c, rate = double(jack_get_sample_rate(client))] { c.Render(rate); });
    // The ring is filled before the client starts, as ours renders ahead.
    while (jack_ringbuffer_read_space(c.Ring) < size_t(jack_get_sample_rate(client) * 0.030) * 8)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int underruns = -1;
    if (c.Ports[0] && c.Ports[1] && jack_activate(client) == 0) {
        const bool linked = jack_connect(client, jack_port_name(c.Ports[0]), "system:playback_1") == 0 &&
                            jack_connect(client, jack_port_name(c.Ports[1]), "system:playback_2") == 0;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        jack_deactivate(client);
        if (linked) underruns = c.Underruns;
    }
    c.Stop = true;
    render.join();
    jack_client_close(client);
    jack_ringbuffer_free(c.Ring);
    return underruns;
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
    const int bare = BareClientUnderruns(seconds);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (bare < 0) kxbench::Fail("the bare JACK client could not run on the server");
    kxbench::Print(
        "callback_overruns", perMinute, double(bare) * 60.0 / seconds, "per_min",
        "periods a bare JACK client could not fill from a ring a plain thread keeps 30 ms ahead with 16 "
        "summed sines, on the same server and period, for the same 30 s");
    return 0;
}
