// Encoder outputs on the virtual clock with a recording stand-in for the
// sound layer's encoder and server calls: command lines and content types,
// starting and stopping, the statistics-only output, notifications,
// reconnect timers, failed connections and the main window's side.
#include "broadcast/tests/broadcast_fixture.h"

#include "platform/system/kx_codepage.h"

#include <QtCore/QLocale>

#include <clocale>
#include <sys/resource.h>
#include <thread>

namespace bctest {
namespace {

// Splits a command line the way the sound layer does (blanks; double quotes group).
QStringList Args(const QString& line) {
    QStringList out;
    QString cur;
    // have marks that an argument has begun, even an empty one: "" gives an empty argument, while
    // a run of blanks gives none. Quotes are dropped and need not surround the whole word, so a"b
    // c"d comes out as ab cd.
    bool quoted = false, have = false;
    for (QChar ch : line) {
        if (ch == '"') {
            quoted = !quoted;
            have = true;
        } else if (ch == ' ' && !quoted) {
            if (have) out << cur;
            cur.clear();
            have = false;
        } else {
            cur += ch;
            have = true;
        }
    }
    if (have) out << cur;
    return out;
}

// One output's settings and what they must turn into. format picks the encoder: 0 to 5 are built
// in, 6 is Windows Media, and from 7 on format - 7 is the index in the custom encoder list, so 9
// means the third entry.
struct TLineCase {
    const char* name;
    int format, channels, rate, bitrate;
    const char* args; // after the program
    const char* program;
    const char* mime;
    // Channels of the mixer that feeds the encoder, not of the stream. MP3, Ogg and Opus get a
    // stereo mixer even for mono and mix down by a switch such as --downmix; AAC and FLAC get one
    // channel.
    int mixerChans;
};

// Several rows sit at the edges of a rule. 22050 Hz prints as 22.1, as one decimal is kept. For
// format 3 the cutoff is 20000 at 128 kbit/s, 18000 at 127 down to 80, and absent at 64; at 56 the
// profile becomes aac_he_v2 for stereo but stays aac_he for mono.
const TLineCase kLines[] = {
    {"mp3 stereo", 0, 2, 44100, 128, "-r -s 44.1 --cbr --flush -h -b 128 --resample 44.1 - -", "lame.exe",
     "audio/mpeg", 2},
    {"mp3 mono 48k 96", 0, 1, 48000, 96, "-m m -a -r -s 48.0 --cbr --flush -h -b 96 --resample 48.0 - -",
     "lame.exe", "audio/mpeg", 2},
    {"mp3 22.05k", 0, 2, 22050, 64, "-r -s 22.1 --cbr --flush -h -b 64 --resample 22.1 - -", "lame.exe",
     "audio/mpeg", 2},
    {"ogg stereo", 1, 2, 44100, 128,
     "-Q --ignorelength -r --raw-rate=44100 --raw-chan=2 --raw-bits=16 -b 128 -", "oggenc2.exe", "audio/ogg",
     2},
    {"ogg mono", 1, 1, 32000, 64,
     "-Q --downmix --ignorelength -r --raw-rate=32000 --raw-chan=2 --raw-bits=16 -b 64 -", "oggenc2.exe",
     "audio/ogg", 2},
    {"aac", 2, 2, 44100, 128, "-loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 128k -c:a aac -",
     "ffmpeg.exe", "audio/aac", 2},
    {"aac mono", 2, 1, 48000, 64, "-loglevel -8 -f s16le -ac 1 -ar 48000 -i - -f adts -b:a 64k -c:a aac -",
     "ffmpeg.exe", "audio/aac", 1},
    {"aac+ 128", 3, 2, 44100, 128,
     "-loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 128k -c:a libfdk_aac -cutoff 20000 -profile:a "
     "aac_he -",
     "ffmpeg.exe", "audio/aacp", 2},
    {"aac+ 127", 3, 2, 44100, 127,
     "-loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 127k -c:a libfdk_aac -cutoff 18000 -profile:a "
     "aac_he -",
     "ffmpeg.exe", "audio/aacp", 2},
    {"aac+ 96", 3, 2, 44100, 96,
     "-loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 96k -c:a libfdk_aac -cutoff 18000 -profile:a "
     "aac_he -",
     "ffmpeg.exe", "audio/aacp", 2},
    {"aac+ 80", 3, 2, 44100, 80,
     "-loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 80k -c:a libfdk_aac -cutoff 18000 -profile:a "
     "aac_he -",
     "ffmpeg.exe", "audio/aacp", 2},
    {"aac+ 64 stereo", 3, 2, 44100, 64,
     "-loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 64k -c:a libfdk_aac -profile:a aac_he -",
     "ffmpeg.exe", "audio/aacp", 2},
    {"aac+ 56 stereo", 3, 2, 44100, 56,
     "-loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 56k -c:a libfdk_aac -profile:a aac_he_v2 -",
     "ffmpeg.exe", "audio/aacp", 2},
    {"aac+ 56 mono", 3, 1, 44100, 56,
     "-loglevel -8 -f s16le -ac 1 -ar 44100 -i - -f adts -b:a 56k -c:a libfdk_aac -profile:a aac_he -",
     "ffmpeg.exe", "audio/aacp", 1},
    {"flac mono", 4, 1, 48000, 128,
     "-s -c -8 --channels=1 --bps=16 --sample-rate=48000 --force-raw-format --sign=signed --endian=little "
     "--ogg -",
     "flac.exe", "audio/ogg", 1},
    {"opus stereo", 5, 2, 48000, 96,
     "--bitrate 96 --raw --raw-bits=16 --raw-rate=48000 --raw-chan=2 --ignorelength --raw-endianness 0 - -",
     "opusenc.exe", "audio/ogg", 2},
    {"opus mono", 5, 1, 44100, 64,
     "--downmix-mono --bitrate 64 --raw --raw-bits=16 --raw-rate=44100 --raw-chan=2 --ignorelength "
     "--raw-endianness 0 - -",
     "opusenc.exe", "audio/ogg", 2},
    {"wma index with another address", 6, 2, 44100, 128, "", "", "audio/unknown", 2},
    {"custom", 7, 2, 44100, 128, "-b 128 -c 2 -r 44100 -k 44.1 -K 44.1 {Other}", "", "audio/x-custom", 2},
    {"custom past the end", 9, 1, 44100, 128, "", "", "audio/unknown", 2},
};

class EncoderLines : public BroadcastFixture {
protected:
    TFakeBass Fake;
    void SetUp() override {
        SetUpModule(&Fake);
        TCustomEncoder& c = Settings.CustomEncoders->Add();
        c.Name = "Mine";
        // The odd capitals check that placeholders are found whatever their case. {Other} is no
        // known name and has to stay in the line as written.
        c.CommandLine =
            "myenc -b {BITRATE} -c {Channels} -r {samplerate} -k {KSampleRate} -K {ksAMPLErate} {Other}";
        c.ContentType = "audio/x-custom";
        // With two entries the formats 7 and 8 have an encoder, and 9 in the table is the first
        // one past the end.
        Settings.CustomEncoders->Add().CommandLine = "second {Bitrate}";
    }
};

TEST_F(EncoderLines, EveryFormatGivesThePartsArgumentsAlsoUnderAGermanLocale) {
    // A German locale writes a decimal comma, and 44,1 in place of 44.1 would change the
    // arguments, so the whole table runs once under each locale.
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "de_DE" : "C");
        if (german) {
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            std::setlocale(LC_ALL, "de_DE.UTF-8"); // when the system has it
        }
        // Row i of the table must be output i, so the outputs of the first pass have to go.
        Settings.BOutputs->Clear();
        for (const TLineCase& c : kLines) {
            TBroadcastOutput& o = AddOutput("127.0.0.1:8000/live", c.format);
            o.iChannels = c.channels;
            o.iSampleRate = c.rate;
            o.iBitrate = c.bitrate;
        }
        // Starts keeps growing over both passes, so the wait below counts from here.
        const size_t before = Fake.Copy(Fake.Starts).size();
        for (int i = 0; i < Settings.BOutputs->Count(); ++i)
            StartEncoder(i);
        ASSERT_TRUE(WaitFor([&] { return Fake.Copy(Fake.Starts).size() == before + std::size(kLines); }));
        // each output's start, by its mixer (the connection threads start them in any order)
        auto startOf = [&](int i) {
            TBroadcastLock l;
            for (const auto& s : Fake.Copy(Fake.Starts))
                if (s.Chan == Out(i).MixChan) return s;
            // A fatal assertion cannot be used in a lambda that returns a value; the empty start
            // makes the comparisons that follow fail instead.
            ADD_FAILURE() << "no start for output " << i;
            return TRecordingBass::TStart{};
        };
        for (size_t i = 0; i < std::size(kLines); ++i) {
            const TLineCase& c = kLines[i];
            SCOPED_TRACE(c.name);
            const auto s = startOf(int(i));
            QStringList want;
            // Built-in formats start a program from the Plugins folder, a custom one starts
            // whatever its own line names. With neither, for format 6 or 9, the folder alone is
            // left.
            if (c.format < 6)
                want << QString("/opt/orvalis/Plugins\\") + c.program;
            else if (c.format == 7)
                want << "myenc";
            else
                want << "/opt/orvalis/Plugins\\";
            want << QString(c.args).split(' ', Qt::SkipEmptyParts);
            EXPECT_EQ(Args(s.Cmd), want) << s.Cmd.toStdString();
            EXPECT_EQ(s.Flags, 0x80041025u);
            QString mime;
            EncoderCommandLine(Out(int(i)), Settings, "/opt/orvalis/", &mime);
            EXPECT_EQ(mime, c.mime);
            BASS_CHANNELINFO info{};
            {
                TBroadcastLock l;
                ASSERT_TRUE(BASS_ChannelGetInfo(Out(int(i)).MixChan, &info));
            }
            EXPECT_EQ(int(info.chans), c.mixerChans);
            EXPECT_EQ(int(info.freq), c.rate);
        }
        // single blanks, as written
        EXPECT_TRUE(startOf(1).Cmd.endsWith(
            "lame.exe -m m -a -r -s 48.0 --cbr --flush -h -b 96 --resample 48.0 - -"));
        StopAllEncoders();
        // The connection threads must be gone before the next pass clears the outputs they work
        // on.
        ASSERT_TRUE(WaitFor([] { return LiveBroadcastThreads() == 0; }));
    }
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(FormatSampleRateKHz(44100), "44.1");
    EXPECT_EQ(FormatSampleRateKHz(48000), "48.0");
    // a program folder with a blank stays one argument
    QString mime;
    EXPECT_EQ(Args(EncoderCommandLine(Out(0), Settings, "/opt/my radio/", &mime)).first(),
              "/opt/my radio/Plugins\\lame.exe");
}

// The sound layer itself: an encoder program that cannot be started.
class StartFailures : public BroadcastFixture {
protected:
    TRecordingBass Recording;
    void SetUp() override { SetUpModule(&Recording); }
};

TEST_F(StartFailures, AFormatPastTheLastCustomEncoderRetriesEveryReconnectMs) {
    // Format 8 asks for custom encoder 1. Without it the command line is just the program folder,
    // as the table above shows for format 9, and starting that fails with error 2.
    TBroadcastOutput& o = AddOutput("127.0.0.1:8000/live", 8); // no custom encoder 1
    o.ReconnectMS = 4000;
    StartEncoder(0);
    const QString text = "Cannot start encoder for broadcasting (output 1). Error code: 2";
    // The timer is what the test waits for, so the error must be logged and stored by the time it
    // exists.
    ASSERT_TRUE(WaitFor([&] { return ReconnectTimerCount() == 1; }));
    EXPECT_EQ(Log.Lines(), QStringList{text});
    EXPECT_EQ(ConnectErrorOf(0), text);
    EXPECT_EQ(ReconnectTimerDelay(o.ID), 4000);
    EXPECT_EQ(Encoder(0), 0u);
    {
        TBroadcastLock l;
        EXPECT_EQ(o.MixChan, 0u); // idle: no channels
    }
    // The first failure counts as round 1. Each further round moves the clock 3990 ms, where
    // nothing may happen, and then the last 10, so a delay other than 4000 would show. Two rounds
    // and the first attempt give the three starts below.
    for (int round = 2; round <= 3; ++round) {
        Harness->Advance(3990);
        EXPECT_EQ(Log.Count(text), round - 1);
        Harness->Advance(10);
        ASSERT_TRUE(WaitFor([&] { return ReconnectTimerCount() == 1; }));
        EXPECT_EQ(Log.Count(text), round);
        EXPECT_EQ(ReconnectTimerDelay(o.ID), 4000);
    }
    EXPECT_EQ(Recording.Copy(Recording.Starts).size(), 3u);
}

// The real encoder program, held before it connects.
class HeldConnection : public BroadcastFixture {
protected:
    // Stops each connection at the gate after the encoder program has been started, which leaves
    // time to look at the process, and then goes on with the normal call.
    struct THeld : TRecordingBass {
        TGate Gate;
        BOOL CastInit(HENCODE h, const QByteArray& server, const QByteArray& pass, const QByteArray& content,
                      const QByteArray& name, const QByteArray& url, const QByteArray& genre,
                      const QByteArray& desc, const QByteArray& headers, DWORD bitrate, BOOL pub) override {
            Gate.Pass();
            return TRecordingBass::CastInit(h, server, pass, content, name, url, genre, desc, headers,
                                            bitrate, pub);
        }
    } Held;
    void SetUp() override { SetUpModule(&Held); }
    void TearDown() override {
        // Opened first, because a test that ends early would leave the connection thread waiting
        // at the gate during the tear-down.
        Held.Gate.Open();
        BroadcastFixture::TearDown();
    }
};

TEST_F(HeldConnection, TheEncoderProgramRunsWithThePlayersNiceValue) {
    // On Linux a nice value belongs to a thread and passes on to the threads and processes it
    // creates. It therefore has to be set before StartEncoder, so that the connection thread and
    // then the encoder can take it over.
    ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, 3), 0);     // this (the main) thread
    AddOutput("127.0.0.1:1/x.mp3").ReconnectMS = 600000; // nobody listens there
    Held.Gate.Close();
    StartEncoder(0);
    ASSERT_TRUE(WaitFor([&] { return Held.Gate.Arrived() == 1; }));
    const auto lame = ChildPids("lame", "--resample");
    ASSERT_EQ(lame.size(), 1u);
    const QByteArray stat = kx::test::ReadAll(QString("/proc/%1/stat").arg(lame[0]));
    // The program name in this file stands in parentheses and may hold blanks, so the split begins
    // two characters after the last one. The first value is then field 3, which makes index 16
    // field 19, the nice value.
    EXPECT_EQ(stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(16).toInt(), 3)
        << stat.toStdString(); // nice
    Held.Gate.Open();
    ASSERT_TRUE(WaitFor([&] { return ReconnectTimerCount() == 1; }));
    EXPECT_EQ(Log.Count("Cannot start broadcasting (output 1)"), 1);
}

class Outputs : public BroadcastFixture {
protected:
    // Stands in for encoder and server: ConnectError decides how a connection ends, so the tests
    // can make attempts fail and succeed in turn.
    TFakeBass Fake;
    void SetUp() override { SetUpModule(&Fake); }
};

TEST_F(Outputs, IndexesOutsideTheOutputsAndDisabledOutputs) {
    AddOutput("127.0.0.1:8000/a");
    StartEncoder(-1);
    StartEncoder(1);
    StopEncoder(7);
    StopEncoder(-1);
    EXPECT_TRUE(Fake.Copy(Fake.Starts).empty());
    StartEncoder(0);
    ASSERT_TRUE(Connected(0));
    Out(0).bEnabled = false;
    // Starting first stops what runs and then finds the output disabled, so the encoder goes and
    // the number of starts stays at 1.
    StartEncoder(0); // only stops it
    EXPECT_EQ(Encoder(0), 0u);
    EXPECT_EQ(Fake.Copy(Fake.Starts).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return LiveBroadcastThreads() == 0; }));
    // Pairs of output index and result, 0 for connected and 1 for failed.
    EXPECT_EQ(Host.Arrived, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_TRUE(Log.Lines().isEmpty());
}

TEST_F(Outputs, ABlankAddressRunsAPausedSilentEncoderAndConnectsWithoutAMessage) {
    AddOutput(" \t ", 3);
    AddOutput("127.0.0.1:8000/b");
    StartEncoder(0);
    HENCODE h = 0;
    // The handle and the reader are read under one lock, so h belongs to the state in which the
    // reader exists. It is kept because StopEncoder clears the output's own handle further down.
    ASSERT_TRUE(WaitFor([&] {
        TBroadcastLock l;
        h = Out(0).hEncoder;
        return Out(0).ReaderThrd != nullptr;
    }));
    {
        TBroadcastLock l;
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(Out(0).MixChan, &info));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(Out(0).SplitChan, 0u);
        EXPECT_FALSE(Out(0).ReaderThrd->Started()); // made, never started
    }
    EXPECT_EQ(Fake.UserStarts, 1);
    EXPECT_TRUE(Fake.Copy(Fake.Starts).empty());
    EXPECT_TRUE(Fake.Copy(Fake.Casts).empty());
    EXPECT_EQ(BASS_Encode_IsActive(h), DWORD(BASS_ACTIVE_PAUSED));
    EXPECT_EQ(Fake.Copy(Fake.Notifies), (std::vector<std::pair<HENCODE, bool>>{{h, true}}));
    // the other output connects and is fed; the blank one gets no blocks
    StartEncoder(1);
    ASSERT_TRUE(Connected(1));
    // The fed output proves that the feeding works at all; only then does the zero count of the
    // blank one mean that it was left out.
    Harness->Advance(500);
    ASSERT_TRUE(WaitFor([&] { return Fake.Pcm.load() > 0; }));
    EXPECT_EQ(BASS_Encode_GetCount(h, BASS_ENCODE_COUNT_IN), 0u);
    EXPECT_EQ(Host.Arrived, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_TRUE(Log.Lines().isEmpty());
    // title updates skip it
    SetBroadcastTitle("Artist - Song", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Fake.Copy(Fake.Titles).size() == 1; }));
    EXPECT_EQ(Fake.Copy(Fake.Titles)[0].Handle, Encoder(1));
    StopEncoder(0);
    EXPECT_TRUE(WaitFor([&] { return BASS_Encode_IsActive(h) == BASS_ACTIVE_STOPPED; }));
}

// Notifications of a running output, as the sound layer sends them from
// its own threads.
struct TNotifyCase {
    const char* name;
    DWORD kind;
    bool immediately;    // ReconnectImmediatelyFirstTime
    const char* message; // "" none
    int64_t delay;       // -1: nothing happens
};
// Just one row has the short delay of 1000: a lost connection with the quick retry switched on.
// The other restarts wait 3000, the ReconnectMS the test sets.
const TNotifyCase kNotifies[] = {
    {"cast time-out", BASS_ENCODE_NOTIFY_CAST_TIMEOUT, true, "", -1},
    {"queue full", BASS_ENCODE_NOTIFY_QUEUE_FULL, true, "", 3000},
    {"encoder died", BASS_ENCODE_NOTIFY_ENCODER, true,
     "Encoder closed (output 2) - possibly unsupported format. Restarting...", 3000},
    {"connection died", BASS_ENCODE_NOTIFY_CAST, true, "Server connection closed (output 2) Restarting...",
     1000},
    {"connection died, no quick retry", BASS_ENCODE_NOTIFY_CAST, false,
     "Server connection closed (output 2) Restarting...", 3000},
    {"server died", BASS_ENCODE_NOTIFY_SERVER, true, "", 3000},
    {"encoder freed", BASS_ENCODE_NOTIFY_FREE, true, "Encoder terminated (output 2) Restarting...", 3000},
};

TEST_F(Outputs, NotificationsStopTheOutputReportAndReconnectAfterTheirDelay) {
    AddOutput("127.0.0.1:8000/a");
    TBroadcastOutput& o = AddOutput("127.0.0.1:8000/b");
    o.ReconnectMS = 3000;
    StartEncoder(0);
    ASSERT_TRUE(Connected(0));
    for (const TNotifyCase& c : kNotifies) {
        SCOPED_TRACE(c.name);
        Settings.ReconnectImmediatelyFirstTime = c.immediately;
        // Also replaces an encoder still running from the previous case, such as after the
        // time-out that changes nothing, so each case has a fresh connection.
        StartEncoder(1);
        ASSERT_TRUE(Connected(1));
        Log.Clear();
        const size_t starts = Fake.Copy(Fake.Starts).size();
        const HENCODE h = Encoder(1);
        // The call runs on a foreign thread, as in real use. Joining it first makes sure that
        // whatever it queued is there for ProcessMainThreadQueue.
        std::thread([&] { EncoderNotify(h, c.kind, o.EncNotifyObj.get()); }).join();
        ProcessMainThreadQueue();
        if (c.delay < 0) {
            EXPECT_TRUE(Running(1));
            EXPECT_EQ(ReconnectTimerCount(), 0);
        } else {
            EXPECT_EQ(Encoder(1), 0u);
            EXPECT_TRUE(
                WaitFor([&] { return !Running(1) && BASS_Encode_IsActive(h) == BASS_ACTIVE_STOPPED; }));
            EXPECT_EQ(ReconnectTimerDelay(o.ID), c.delay);
            // Ten milliseconds short of the delay nothing may start: 990 of 1000, or 2990 of 3000.
            // The next 10 bring exactly one start.
            Harness->Advance(c.delay - 10);
            EXPECT_EQ(Fake.Copy(Fake.Starts).size(), starts);
            Harness->Advance(10);
            EXPECT_TRUE(WaitFor([&] { return Fake.Copy(Fake.Starts).size() == starts + 1; })); // the restart
            EXPECT_TRUE(Connected(1));
        }
        EXPECT_EQ(Log.Lines(), *c.message ? QStringList{c.message} : QStringList{});
        EXPECT_TRUE(Running(0)); // the other output is untouched
        if (c.delay >= 0) { // a late notification of the encoder the output no longer runs changes nothing
            EncoderNotify(h, BASS_ENCODE_NOTIFY_ENCODER, o.EncNotifyObj.get());
            ProcessMainThreadQueue();
            EXPECT_EQ(ReconnectTimerCount(), 0);
            EXPECT_TRUE(Running(1));
        }
    }
}

TEST_F(Outputs, AFailedConnectionReportsWithoutThePasswordAndRetriesEveryReconnectMs) {
    TBroadcastOutput& o = AddOutput("127.0.0.1:8000/a");
    o.sPassword = "source:S3cret-Pw";
    o.ReconnectMS = 2500;
    Fake.ConnectError = 2100;
    StartEncoder(0);
    ASSERT_TRUE(WaitFor([&] { return ReconnectTimerCount() == 1; }));
    const QString text = "[E2100] Cannot start broadcasting (output 1) Error 2100 (";
    EXPECT_EQ(Log.Count(text), 1);
    EXPECT_TRUE(ConnectErrorOf(0).startsWith(text));
    EXPECT_EQ(Host.Arrived, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(ReconnectTimerDelay(o.ID), 2500);
    EXPECT_TRUE(WaitFor([&] {
        TBroadcastLock l;
        return !o.hEncoder && !o.MixChan && !o.ReaderThrd;
    }));
    // the password went to the server only
    EXPECT_EQ(Fake.Copy(Fake.Casts)[0].Pass, "source:S3cret-Pw");
    for (const QString& line : Log.Lines())
        EXPECT_FALSE(line.contains("S3cret")) << line.toStdString();
    EXPECT_FALSE(ConnectErrorOf(0).contains("S3cret"));
    Harness->Advance(2490);
    EXPECT_EQ(Fake.Copy(Fake.Casts).size(), 1u);
    Harness->Advance(10);
    // Both conditions are needed: the clock may move on only when the new timer exists, or the
    // 2500 ms would pass before it.
    ASSERT_TRUE(WaitFor([&] { return Log.Count(text) == 2 && ReconnectTimerCount() == 1; }));
    Fake.ConnectError = 0;
    Harness->Advance(2500);
    ASSERT_TRUE(WaitFor([&] { return Host.Arrived.back() == std::make_pair(0, 0); }));
    EXPECT_TRUE(Running(0));
    EXPECT_TRUE(ConnectErrorOf(0).isEmpty());
}

TEST_F(Outputs, StationTextsAndContactLinesGoInTheEncodingOfTheServerKindWithoutLineBreaks) {
    // A line break in a text would begin a new header line. The breaks have to be dropped and the
    // rest kept, so this title becomes Radio öX-Injected: 1 in a single line.
    Settings.sStreamTitle = QString::fromUtf8("Radio \xC3\xB6\r\nX-Injected: 1");
    Settings.sStreamGenre = "Pop";
    Settings.sBroadcastIRC = "#radio\r\nicy-pub: 1";
    struct TCase {
        const char* server;
        int encoding;
        bool own, utf8;
    };
    // The form of the address gives the server kind: host and port alone for SHOUTcast v1, a path
    // for Icecast, and ,2 at the end for SHOUTcast v2.
    const TCase cases[] = {
        {"127.0.0.1:8000", 2, false, false},   // SHOUTcast v1: ANSI whatever the setting
        {"127.0.0.1:8000/a", 0, false, true},  // Icecast: UTF-8 ...
        {"127.0.0.1:8000/b", 1, false, false}, // ... unless ANSI is asked for
        {"127.0.0.1:8000,2", 0, true, true},   // SHOUTcast v2, the output's own texts
    };
    for (const TCase& c : cases) {
        TBroadcastOutput& o = AddOutput(c.server);
        o.iEncoding = c.encoding;
        o.OverrideInfo = c.own;
        // All four outputs have their own texts, but these count only where OverrideInfo is set;
        // the other three must send the station's.
        o.sStreamTitle = QString::fromUtf8("Own \xC3\xB6");
        o.sBroadcastICQ = "123";
        o.bPublic = true;
        o.iBitrate = 96;
    }
    for (int i = 0; i < Settings.BOutputs->Count(); ++i)
        StartEncoder(i);
    ASSERT_TRUE(WaitFor([&] { return Fake.Copy(Fake.Casts).size() == std::size(cases); }));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.server);
        TRecordingBass::TCast cast{};
        // The connections arrive in any order, so each is found by its address; the four addresses
        // differ.
        for (const auto& r : Fake.Copy(Fake.Casts))
            if (r.Server == c.server) cast = r;
        const QString title =
            c.own ? QString::fromUtf8("Own \xC3\xB6") : QString::fromUtf8("Radio \xC3\xB6X-Injected: 1");
        EXPECT_EQ(cast.Name, c.utf8 ? title.toUtf8() : sys::UnicodeToAnsi(title));
        // An output with its own texts does not fall back on the station's for the ones it leaves
        // empty: its genre is empty, not Pop.
        EXPECT_EQ(cast.Genre, c.own ? "" : "Pop");
        // The three contact lines are sent even when empty, and each ends with its own line break.
        EXPECT_EQ(cast.Headers, c.own
                                    ? QByteArray("icy-icq: 123\r\nicy-aim: \r\nicy-irc: \r\n")
                                    : QByteArray("icy-icq: \r\nicy-aim: \r\nicy-irc: #radioicy-pub: 1\r\n"));
        EXPECT_EQ(cast.Pass, "pw");
        EXPECT_EQ(cast.Content, "audio/mpeg");
        EXPECT_EQ(cast.Bitrate, 96u);
        EXPECT_EQ(cast.Pub, TRUE);
    }
}

TEST_F(Outputs, AWindowsMediaOutputHasNoLibraryHereAndRetries) {
    TBroadcastOutput& o = AddOutput("WMA=8080;5", 6);
    o.ReconnectMS = 7000;
    StartEncoder(0);
    ASSERT_TRUE(WaitFor([&] { return ReconnectTimerCount() == 1; }));
    // Two lines are expected in this order: the cause first, then the usual report of a failed
    // connection.
    EXPECT_EQ(Log.Lines().value(0), "Unable to start encoder: WMA library is not loaded.");
    EXPECT_TRUE(Log.Lines().value(1).startsWith("[E37] Cannot start broadcasting (output 1) Error 37 ("));
    EXPECT_EQ(Host.Arrived, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(ReconnectTimerDelay(o.ID), 7000);
    EXPECT_TRUE(Fake.Copy(Fake.Starts).empty()); // no encoder program for it
    EXPECT_EQ(o.sServer(), "WMA=8080;5");
    EXPECT_EQ(o.iFormat(), 6);
    EXPECT_EQ(o.FListeners, 0);
    Harness->Advance(7000);
    ASSERT_TRUE(WaitFor([&] { return Log.Count("WMA library is not loaded") == 2; }));
}

TEST_F(Outputs, ADroppedConnectionRetriesAfterOneSecondThenEveryReconnectMs) {
    TBroadcastOutput& o = AddOutput("127.0.0.1:8000");
    o.ReconnectMS = 4000;
    StartEncoder(0);
    ASSERT_TRUE(Connected(0));
    Fake.ConnectError = BASS_ERROR_FILEOPEN;
    std::thread([&] { EncoderNotify(Encoder(0), BASS_ENCODE_NOTIFY_CAST, o.EncNotifyObj.get()); }).join();
    ASSERT_TRUE(WaitFor([&] { return ReconnectTimerCount() == 1; }));
    // The test does not set ReconnectImmediatelyFirstTime, so this rests on its being on by
    // default. After the quick retry has failed, the delay goes back to ReconnectMS.
    EXPECT_EQ(ReconnectTimerDelay(o.ID), 1000);
    Harness->Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return Log.Count("[E2] Cannot start broadcasting (output 1) Error 2") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return ReconnectTimerCount() == 1; }));
    EXPECT_EQ(ReconnectTimerDelay(o.ID), 4000);
    Fake.ConnectError = 0;
    Harness->Advance(4000);
    ASSERT_TRUE(Connected(0));
}

TEST_F(Outputs, AnOutputDeletedOrRestartedWhileItsConnectionRunsGetsNothingPublished) {
    AddOutput("127.0.0.1:8000/a");
    // The closed gate keeps connection threads in the middle of their call. After the restart two
    // are held for the same output; once the gate opens both go on, but only the newer one may
    // report a result, which is why a single arrival is expected.
    Fake.CastGate.Close();
    StartEncoder(0);
    ASSERT_TRUE(WaitFor([&] { return Fake.CastGate.Arrived() == 1; }));
    const auto first = Fake.Copy(Fake.Starts)[0];
    // restarted: the newer start owns the output
    StartEncoder(0);
    ASSERT_TRUE(WaitFor([&] { return Fake.CastGate.Arrived() == 2; }));
    const HENCODE second = Encoder(0);
    EXPECT_NE(second, first.Handle);
    Fake.CastGate.Open();
    ASSERT_TRUE(Connected(0));
    EXPECT_TRUE(WaitFor([&] { return Host.Arrived.size() == 1; }));
    EXPECT_EQ(Encoder(0), second);

    // deleted
    AddOutput("127.0.0.1:8000/b");
    Fake.CastGate.Close();
    StartEncoder(1);
    ASSERT_TRUE(WaitFor([&] { return Fake.CastGate.Arrived() == 3; }));
    HENCODE orphan;
    HSTREAM orphanMix;
    {
        // Both handles are saved before Delete, since nothing can be looked up in the output
        // afterwards. Holding the lock keeps the connection thread from seeing the list half
        // changed.
        TBroadcastLock l;
        orphan = Out(1).hEncoder;
        orphanMix = Out(1).MixChan;
        Settings.BOutputs->Delete(1);
    }
    Fake.CastGate.Open();
    ASSERT_TRUE(WaitFor([&] { return LiveBroadcastThreads() == 1; })); // the feed thread of output 0 only
    EXPECT_EQ(Host.Arrived.size(), 1u);
    EXPECT_EQ(BASS_Encode_IsActive(orphan), DWORD(BASS_ACTIVE_PAUSED)); // untouched
    const auto notifies = Fake.Copy(Fake.Notifies);
    // Three starts were made, but one entry has the flag set: neither the replaced connection nor
    // the deleted output's got that far.
    EXPECT_EQ(std::count_if(notifies.begin(), notifies.end(), [](auto& n) { return n.second; }), 1);
    EXPECT_TRUE(Log.Lines().isEmpty());
    // The late connection thread leaves these alone, so the test has to free them itself.
    BASS_Encode_Stop(orphan);
    BASS_StreamFree(orphanMix);
}

TEST_F(Outputs, TheMainWindowsSideConnectionsTheSwitchAndClosing) {
    Settings.StartPlaybackOnConnect = true;
    TBroadcastOutput& a = AddOutput("127.0.0.1:8000/a");
    AddOutput("127.0.0.1:8000/b");
    TBroadcastOutput& off = AddOutput("127.0.0.1:8000/c");
    off.bEnabled = false;
    StartEnabledEncoders();
    EXPECT_EQ(PendingEncoderStarts(), 2); // one at a time, 10 ms apart
    Harness->Advance(10);
    EXPECT_EQ(PendingEncoderStarts(), 1);
    Harness->Advance(10);
    EXPECT_EQ(PendingEncoderStarts(), 0);
    ASSERT_TRUE(Connected(0) && Connected(1));
    EXPECT_TRUE(WaitFor([&] { return Host.Arrived.size() == 2; }));
    EXPECT_EQ(Host.TitleTimers, 2);
    EXPECT_EQ(Host.PlaybackStarts, 1); // the mark is cleared by the first
    EXPECT_EQ(Encoder(2), 0u);

    // a failed connection message stops the output
    HandleEncoderConnect(1, 1);
    EXPECT_EQ(Encoder(1), 0u);

    // off: every output stops, pending timers fire into nothing
    StartReconnectTimer(1000, a.ID);
    SetBroadcastEnabled(false);
    EXPECT_FALSE(Settings.bEnableBroadcast());
    EXPECT_EQ(Encoder(0), 0u);
    const size_t starts = Fake.Copy(Fake.Starts).size();
    Harness->Advance(1000);
    EXPECT_EQ(Fake.Copy(Fake.Starts).size(), starts);
    // on: timers stopped, every enabled output without an encoder starts
    StartReconnectTimer(1000, a.ID);
    SetBroadcastEnabled(true);
    EXPECT_EQ(ReconnectTimerCount(), 0);
    Harness->Advance(20);
    ASSERT_TRUE(Connected(0) && Connected(1));
    // Two connections at the beginning, the failure passed in by hand and two after switching on
    // again make 5.
    EXPECT_TRUE(WaitFor([&] { return Host.Arrived.size() == 5; }));
    EXPECT_EQ(Host.PlaybackStarts, 2); // switching off set the mark again

    // an unknown timer restarts every enabled output without an encoder
    StopEncoder(0);
    StopEncoder(1);
    ReconnectTimerProc(-12345);
    ASSERT_TRUE(Connected(0) && Connected(1));
    EXPECT_EQ(Encoder(2), 0u);

    // closing: all stopped, all timers gone
    StartReconnectTimer(500, off.ID);
    StopAllEncoders();
    EXPECT_EQ(ReconnectTimerCount(), 0);
    EXPECT_EQ(Encoder(0) | Encoder(1), 0u);
    EXPECT_TRUE(WaitFor([&] { return LiveBroadcastThreads() == 0; }));
}

// A main window that handles WM_ENCODER_CONNECT itself gets the message
// through its poster, on the connection thread, and nothing is handled here.
TEST_F(Outputs, AMainWindowWithItsOwnMessageGetsTheConnectionResults) {
    // The poster is called on connection threads while the test reads the list, hence the lock. It
    // holds these locals by reference, so it is removed at the end before they go out of scope.
    std::mutex lock;
    std::vector<std::pair<int, int>> posted;
    SetEncoderConnectPoster([&](int outIdx, int result) {
        std::lock_guard l(lock);
        posted.emplace_back(outIdx, result);
    });
    auto got = [&] {
        std::lock_guard l(lock);
        return posted;
    };
    AddOutput("127.0.0.1:8000/a");
    EXPECT_FALSE(EncoderRunning(0));
    EXPECT_FALSE(EncoderRunning(5));
    StartEncoder(0);
    EXPECT_TRUE(EncoderRunning(0)); // starting: its mixer is made
    ASSERT_TRUE(Connected(0));
    EXPECT_TRUE(EncoderRunning(0));
    Fake.ConnectError = 2100;
    // Starting a connected output replaces its encoder, so the same output posts a second result,
    // this time a failure.
    StartEncoder(0);
    ASSERT_TRUE(WaitFor([&] { return got().size() == 2; }));
    EXPECT_EQ(got(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    // Runs anything that was queued, so that the empty list below shows that nothing was queued
    // for the built-in handling.
    ProcessMainThreadQueue();
    EXPECT_TRUE(Host.Arrived.empty());
    EXPECT_EQ(Host.TitleTimers, 0);
    StopEncoder(0); // what the main window does with a failure
    EXPECT_FALSE(EncoderRunning(0));
    SetEncoderConnectPoster(nullptr);
}

} // namespace
} // namespace bctest
