// Real outputs and inputs against servers started by the tests: a private
// PulseAudio server with a null sink (the tone comes back through the sink's
// monitor) and a JACK server with the dummy driver (through a connection). The
// tone's level and frequency are measured; unloading the sink or killing the
// server is reported for output and input within a second.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundcore.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Waits (in real time: the peer runs in real time) until pred holds.
template <typename P> bool WaitFor(P pred, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// A JACK server of this test alone, with the dummy driver.
class TJackServer {
public:
    bool Start() {
        FName = "kxtest" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char* argv[] = {"jackd", "-n",    FName.c_str(), "-d",  "dummy",
                              "-r",    "48000", "-p",          "256", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&FPid, "jackd", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return false;
        return WaitFor(
            [&] {
                jack_status_t st;
                jack_client_t* c = jack_client_open("kxprobe", JackNoStartServer, &st);
                if (!c) return false;
                jack_client_close(c);
                return true;
            },
            10000);
    }
    // SIGTERM: the server goes away as on a shutdown and leaves no stale
    // registration behind (the machine allows only a few servers at once).
    void Kill() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        if (!WaitFor([&] { return waitpid(FPid, nullptr, WNOHANG) == FPid; }, 5000)) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        FPid = -1;
    }
    ~TJackServer() { Kill(); }

private:
    std::string FName;
    pid_t FPid = -1;
};

// A PulseAudio server of this test alone: its own runtime folder and socket,
// a null sink and nothing else (no modules of the machine's configuration).
class TPulseServer {
public:
    bool Start() {
        if (!FDir.isValid()) return false;
        const std::string dir = FDir.path().toStdString();
        FSocket = dir + "/native";
        const std::string script = dir + "/kx.pa";
        if (!kx::test::WriteAll(
                QString::fromStdString(script),
                QByteArray("load-module module-null-sink sink_name=kxnull rate=48000 channels=2 "
                           "sink_properties=device.description=KxNull\n"
                           "load-module module-native-protocol-unix auth-anonymous=1 socket=") +
                    QByteArray::fromStdString(FSocket) + "\n"))
            return false;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const char* key : {"XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "HOME="})
            env.push_back(key + dir);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string file = "-F" + script;
        // -n: none of the machine's default script; as root it still runs as
        // a per-user server (it warns, and works) since the socket is private.
        const char* argv[] = {"pulseaudio",     "-n",
                              "--daemonize=no", "--exit-idle-time=-1",
                              "--system=false", "--disallow-module-loading=no",
                              file.c_str(),     nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&FPid, "pulseaudio", &fa, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return false;
        const char* old = std::getenv("PULSE_SERVER");
        FOldServer = old ? old : "";
        FHadServer = old != nullptr;
        setenv("PULSE_SERVER", ("unix:" + FSocket).c_str(), 1);
        return WaitFor([&] { return kx::test::RunTool("pactl", {"info"}, {}, 2000).exitCode == 0; }, 10000);
    }
    bool Pactl(const QStringList& args) { return kx::test::RunTool("pactl", args, {}, 5000).exitCode == 0; }
    ~TPulseServer() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            if (!WaitFor([&] { return waitpid(FPid, nullptr, WNOHANG) == FPid; }, 5000)) {
                kill(FPid, SIGKILL);
                waitpid(FPid, nullptr, 0);
            }
        }
        if (FHadServer)
            setenv("PULSE_SERVER", FOldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    QTemporaryDir FDir;
    std::string FSocket, FOldServer;
    bool FHadServer = false;
    pid_t FPid = -1;
};

struct TNotes {
    std::mutex m;
    std::vector<std::pair<DWORD, Clock::time_point>> got; // device (bit 31: input), when
    static void Proc(DWORD notify, DWORD device, void* user) {
        auto* self = static_cast<TNotes*>(user);
        if (notify != BASS_DEVNOTIFY_FAIL) return;
        std::lock_guard lock(self->m);
        self->got.emplace_back(device, Clock::now());
    }
    size_t Count() {
        std::lock_guard lock(m);
        return got.size();
    }
};

struct TRecorded {
    std::mutex m;
    std::vector<float> samples; // mono
    static BOOL Proc(HRECORD, const void* buf, DWORD len, void* user) {
        auto* self = static_cast<TRecorded*>(user);
        std::lock_guard lock(self->m);
        const float* p = static_cast<const float*>(buf);
        self->samples.insert(self->samples.end(), p, p + len / 4);
        return TRUE;
    }
    size_t Size() {
        std::lock_guard lock(m);
        return samples.size();
    }
};

DWORD Tone(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* pos = static_cast<int64_t*>(user);
    float* out = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, ++*pos)
        out[2 * i] = out[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(*pos) / 48000));
    return length;
}

int FindDevice(bool input, const char* driver) {
    BASS_DEVICEINFO info;
    for (DWORD i = input ? 0 : 1; input ? BASS_RecordGetDeviceInfo(i, &info) : BASS_GetDeviceInfo(i, &info);
         ++i)
        if (std::string(info.driver) == driver) return int(i);
    return -1;
}

// Plays a 1 kHz tone on output `out`, records input `in` (after `patch` has
// routed the one into the other), checks the tone's level and frequency, then
// runs `lose` and expects both devices reported lost within a second.
void ToneBackAndLoss(int out, int in, const std::function<void()>& patch, const std::function<void()>& lose,
                     bool checkTone = true) {
    ASSERT_GT(out, 0) << "output not listed";
    ASSERT_GE(in, 0) << "input not listed";
    TNotes notes;
    BASS_SetDeviceNotify(TNotes::Proc, &notes);
    ASSERT_TRUE(BASS_Init(out, 48000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    int64_t pos = 0;
    const HSTREAM tone = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, Tone, &pos);
    ASSERT_NE(tone, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(tone, FALSE));

    ASSERT_TRUE(BASS_RecordInit(in));
    TRecorded rec;
    const HRECORD r = BASS_RecordStart(48000, 1, BASS_SAMPLE_FLOAT, TRecorded::Proc, &rec);
    ASSERT_NE(r, 0u) << BASS_ErrorGetCode();
    patch();
    if (checkTone) {
        // One second of what arrives once the connection carries the tone.
        auto firstSound = [&] {
            std::lock_guard lock(rec.m);
            for (size_t i = 0; i < rec.samples.size(); ++i)
                if (std::fabs(rec.samples[i]) > 0.1f) return i;
            return rec.samples.size();
        };
        ASSERT_TRUE(WaitFor([&] { return rec.Size() > firstSound() + 48000; }, 10000))
            << "no tone came back; " << rec.Size() << " samples recorded, " << kx::sound::DeviceUnderruns(out)
            << " underruns, peak " << [&] {
                   std::lock_guard lock(rec.m);
                   float p = 0;
                   for (float v : rec.samples)
                       p = std::max(p, std::fabs(v));
                   return p;
               }();
        std::vector<float> s;
        {
            const size_t from = firstSound();
            std::lock_guard lock(rec.m);
            s.assign(rec.samples.begin() + long(from), rec.samples.begin() + long(from) + 48000);
        }
        float peak = 0;
        int crossings = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            peak = std::max(peak, std::fabs(s[i]));
            crossings += (s[i - 1] < 0) != (s[i] < 0);
        }
        EXPECT_EQ(kx::sound::DeviceUnderruns(out), 0);
        EXPECT_NEAR(peak, 0.5f, 0.01f);
        EXPECT_NEAR(crossings / 2.0, 1000.0, 5.0); // one second of a 1 kHz tone
        EXPECT_TRUE(BASS_ChannelIsActive(r) == BASS_ACTIVE_PLAYING ||
                    BASS_ChannelIsActive(r) == BASS_ACTIVE_STALLED);
    }
    const auto killed = Clock::now();
    lose();
    ASSERT_TRUE(WaitFor([&] { return notes.Count() >= 2; }, 3000))
        << notes.Count() << " of 2 losses reported";
    {
        std::lock_guard lock(notes.m);
        bool sawOut = false, sawIn = false;
        for (auto& [dev, when] : notes.got) {
            EXPECT_LT(when - killed, std::chrono::milliseconds(1000));
            sawOut = sawOut || dev == DWORD(out);
            sawIn = sawIn || dev == (DWORD(in) | 0x80000000u);
        }
        EXPECT_TRUE(sawOut && sawIn);
    }
    BASS_SetDeviceNotify(nullptr, nullptr);
    EXPECT_TRUE(BASS_RecordFree());
    EXPECT_TRUE(BASS_Free());
}

TEST(Devices, PulseListsSinksSourcesMonitorsAndDefaults) {
    if (!kx::test::HaveTool("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    TPulseServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio server did not answer";
    const int out = FindDevice(false, "pulse:kxnull"), in = FindDevice(true, "pulse:kxnull.monitor");
    ASSERT_GT(out, 0);
    ASSERT_GE(in, 0);
    BASS_DEVICEINFO info;
    ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(out), &info));
    EXPECT_STREQ(info.name, "KxNull");
    EXPECT_EQ(info.flags & (BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT),
              BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT);
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(DWORD(in), &info));
    EXPECT_NE(info.flags & BASS_DEVICE_LOOPBACK, 0u) << "a monitor records what its sink plays";
    EXPECT_NE(info.flags & BASS_DEVICE_DEFAULT, 0u);

    // A second sink appears on the next listing and becomes the default.
    ASSERT_TRUE(server.Pactl({"load-module", "module-null-sink", "sink_name=kxother"}));
    ASSERT_TRUE(server.Pactl({"set-default-sink", "kxother"}));
    const int other = FindDevice(false, "pulse:kxother");
    ASSERT_GT(other, 0);
    ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(other), &info));
    EXPECT_NE(info.flags & BASS_DEVICE_DEFAULT, 0u);
    ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(FindDevice(false, "pulse:kxnull")), &info));
    EXPECT_EQ(info.flags & BASS_DEVICE_DEFAULT, 0u);
    EXPECT_GE(FindDevice(true, "pulse:kxother.monitor"), 0);
}

TEST(Devices, PulseToneRecordedThroughTheMonitorAndSinkLossReported) {
    if (!kx::test::HaveTool("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    TPulseServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio server did not answer";
    ToneBackAndLoss(
        FindDevice(false, "pulse:kxnull"), FindDevice(true, "pulse:kxnull.monitor"), [] {},
        [&] {
            EXPECT_TRUE(server.Pactl({"unload-module", "module-null-sink"}));
        });
}

TEST(Devices, JackToneRecordedBackAndServerLossReported) {
    // A JACK server shares one registry per machine; two runs at once (or a
    // server left over by a killed run) can hang its start. Opt in with
    // KX_TEST_JACK=1 where the machine is not shared.
    if (qEnvironmentVariableIntValue("KX_TEST_JACK") != 1)
        GTEST_SKIP() << "set KX_TEST_JACK=1 to run the JACK round trip";
    TJackServer server;
    if (!server.Start()) GTEST_SKIP() << "jackd with the dummy driver could not start here";
    ToneBackAndLoss(
        FindDevice(false, "jack:system"), FindDevice(true, "jack:system"),
        [] {
            // Our output's left port into our input's port, instead of the dummy ports.
            jack_status_t st;
            jack_client_t* jc = jack_client_open("kxpatch", JackNoStartServer, &st);
            ASSERT_NE(jc, nullptr);
            jack_disconnect(jc, "system:capture_1", "kx-in:inport 0");
            ASSERT_EQ(jack_connect(jc, "kx:outport 0", "kx-in:inport 0"), 0);
            jack_client_close(jc);
        },
        [&] { server.Kill(); });
}

} // namespace
