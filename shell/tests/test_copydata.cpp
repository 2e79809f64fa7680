// Copy-data records from other programs: their bytes against an independent
// writer, which (code, size) pairs act, and what each record does.
#include "platform/sound/kx_soundcapture.h"
#include "playout/frm_songrequest.h"
#include "foundation/ov_copydata.h"
#include "shell/tests/copydata_py.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_tonemeter.h"

using namespace kx;
using namespace kx::test;

namespace {

// Count is stored as given and is not tied to the number of names, so a test can build a record
// whose Count is out of range. Names after the third are dropped, and slots without a name keep
// their defaults.
TCrossfadeResultRecord Xfade(int count, const QStringList& names) {
    TCrossfadeResultRecord r;
    r.Count = count;
    for (int s = 0; s < 3 && s < names.size(); ++s)
        r.Slots[size_t(s)].FileName = names[s];
    return r;
}

// The arguments go field by field, not slot by slot: the three CueIn values, then the three FadeIn
// values and so on, with the levels and the file names last. The Python writer reads them by
// position, so a new field must be added on both sides in the same place.
QStringList PyXfadeArgs(const TCrossfadeResultRecord& r) {
    QStringList a{"xfade", QString::number(r.Count)};
    for (auto field : {&TCrossfadeSlot::CueIn, &TCrossfadeSlot::FadeIn, &TCrossfadeSlot::FadeOut,
                       &TCrossfadeSlot::CueOut, &TCrossfadeSlot::Mix})
        for (const auto& s : r.Slots)
            a << QString::number(s.*field);
    // Nine significant digits are enough to bring a 32-bit float back unchanged from text, so the
    // byte comparison is not upset by rounding.
    for (const auto& s : r.Slots)
        a << QString::number(double(s.Level), 'g', 9);
    for (const auto& s : r.Slots)
        a << s.FileName;
    return a;
}

} // namespace

TEST(CopyDataRecords, BytesMatchPythonStruct) {
    // Paths: UTF-16 with a surrogate pair, empty, and the full 1025
    // characters with no terminating zero.
    for (const QString& path : {QStringLiteral("/srv/Müzik/ads 𝄞.sdl"), QString(), QString(1025, u'x')}) {
        const QByteArray py = PyRecord({"path", path});
        // The size is asserted before anything is read, because the result of Read is dereferenced
        // below without a check of its own.
        ASSERT_EQ(py.size(), TPathRecord::Size);
        EXPECT_EQ(TPathRecord{path}.Write(), py);
        EXPECT_EQ(TPathRecord::Read(py)->Path, path);
    }
    // One character more than the field holds makes Write return nothing at all instead of a
    // shortened path.
    EXPECT_TRUE(TPathRecord{QString(1026, u'x')}.Write().isEmpty());
    // 1025 UTF-16 units take 2050 bytes, so 2048 bytes cannot be a whole record, and Read returns
    // an empty result.
    EXPECT_FALSE(TPathRecord::Read(QByteArray(2048, '\0')));
    for (const auto& [path, message] : {std::pair{QStringLiteral("/srv/Müzik/𝄞.mp3"), QStringLiteral("hi\r\nthere")},
                                        std::pair{QString(1025, u'p'), QString(1025, u'm')}}) {
        const QByteArray py = PyRecord({"songrequest", path, message});
        ASSERT_EQ(py.size(), TSongRequestRecord::Size);
        // The extra parentheses are needed: the preprocessor would take the comma inside the
        // braces as the start of another macro argument.
        EXPECT_EQ((TSongRequestRecord{path, message}.Write()), py);
        EXPECT_EQ(TSongRequestRecord::Read(py)->Path, path);
        EXPECT_EQ(TSongRequestRecord::Read(py)->Message, message);
    }
    EXPECT_TRUE((TSongRequestRecord{"/a.mp3", QString(1026, u'm')}.Write().isEmpty()));

    // The names cover plain text, outer blanks with a non-ASCII letter, and 301 characters, the
    // longest name that Write accepts. The blanks must survive here; they are ignored only when
    // names are matched to rows.
    TCrossfadeResultRecord x = Xfade(3, {"/m/a.mp3", "  /m/B é.ogg ", QString(301, u'n')});
    int v = -2;
    for (auto& s : x.Slots) {
        // v rises right after CueIn, so the other fields use the new value. The first slot gets
        // CueIn -2, FadeIn 999, FadeOut 1999, CueOut 179999 and Level -4.25; the last gets 0,
        // 1001, 2001, 180001 and -2.25. Since the slots differ, swapped slots or fields show up in
        // the bytes.
        s.CueIn = v++;
        s.FadeIn = 1000 + v;
        s.FadeOut = 2000 + v;
        s.CueOut = 180000 + v;
        s.Mix = 0x7FFFFFF0 - v; // near the top of the range, never past it
        s.Level = -3.25f + float(v);
    }
    const QByteArray pyX = PyRecord(PyXfadeArgs(x));
    ASSERT_EQ(pyX.size(), TCrossfadeResultRecord::Size);
    EXPECT_EQ(x.Write(), pyX);
    const auto back = TCrossfadeResultRecord::Read(pyX);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Count, 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(back->Slots[size_t(s)].FileName, x.Slots[size_t(s)].FileName);
        EXPECT_EQ(back->Slots[size_t(s)].CueOut, x.Slots[size_t(s)].CueOut);
        EXPECT_EQ(back->Slots[size_t(s)].Mix, x.Slots[size_t(s)].Mix);
        EXPECT_EQ(back->Slots[size_t(s)].Level, x.Slots[size_t(s)].Level);
    }
    x.Slots[1].FileName = QString(302, u'n');
    // One name that is too long voids the whole record, even though the other two slots still fit.
    EXPECT_TRUE(x.Write().isEmpty());

    TLibraryUpdateRecord u;
    u.Days = {'0', '1', '0', '1', '0', '1', '0'};
    u.StartTime = 0.75;
    u.Command = R"(makelibrary "C:\Lib\main.xml"|"D:\Music")";
    const QByteArray pyU = PyRecord({"libupdate", "0101010", "0.75", u.Command});
    ASSERT_EQ(pyU.size(), TLibraryUpdateRecord::Size);
    EXPECT_EQ(u.Write(), pyU);
    const auto backU = TLibraryUpdateRecord::Read(pyU);
    EXPECT_EQ(backU->Command, u.Command);
    EXPECT_EQ(backU->StartTime, 0.75);
    EXPECT_EQ(backU->Days, u.Days);
    // The reader stops at 2049 characters whatever follows.
    QByteArray full(TLibraryUpdateRecord::Size, 'a');
    EXPECT_EQ(TLibraryUpdateRecord::Read(full)->Command.size(), 2049);
}

// The task is named after the last path part of the first quoted argument, with both slash and
// backslash as separators. Later quoted folders and outer blanks do not matter, and a command
// without an argument gives an empty name.
TEST(CopyDataRecords, LibraryTaskNameFromTheCommand) {
    EXPECT_EQ(LibraryUpdateTaskFile(R"(makelibrary "C:\Lib\main.xml"|"D:\Music")"), "main.xml");
    EXPECT_EQ(LibraryUpdateTaskFile(R"(makelibrary "C:\Lib\main.xml")"), "main.xml");
    EXPECT_EQ(LibraryUpdateTaskFile(R"(  makelibrary "main.xml"|"/srv/a"|"/srv/b"  )"), "main.xml");
    EXPECT_EQ(LibraryUpdateTaskFile(R"(makelibrary "/srv/lib/x.xml")"), "x.xml");
    EXPECT_EQ(LibraryUpdateTaskFile("makelibrary"), "");
}

class CopyDataTest : public ShellTest {
public:
    void SetUp() override {
        ShellTest::SetUp();
        // Media gets its value in ShellTest::SetUp, so the allowed folder can be set only after
        // that call.
        SetAllowedMediaFolders({Media});
        Start();
    }
    int32_t Deliver(uint32_t code, const QByteArray& data) { return DeliverCopyData(code, data); }
    // Points at the live row in the first page's list, so tests can set markers through it and
    // later see what a delivery changed.
    PVItem Row(int i) { return L0()->_items.Get(i); }
};

TEST_F(CopyDataTest, OnlyTheExactCodeAndSizeAct) {
    Fill(L0(), {"/m/a.mp3"});
    TCrossfadeResultRecord x = Xfade(1, {"/m/a.mp3"});
    x.Slots[0].Mix = 4000;
    TLibraryUpdateRecord u;
    u.Command = R"(makelibrary "main.xml")";
    const QString sdl = Media + "/ads.sdl";
    const QString song = Media + "/requested.mp3";
    WriteAll(song, "");
    // The request list outlives a single test and the fixture does not empty it, while the case
    // below expects exactly one entry.
    TSongRequest::Clear();
    // The answer alone does not show that a record was taken: three of the five codes answer 0
    // even when they act. Each case therefore carries its own check for the effect.
    const struct {
        uint32_t code;
        QByteArray record;
        std::function<bool()> acted;
        int32_t result;
    } cases[] = {
        {CD_CROSSFADE_RESULT, x.Write(), [&] { return Row(0)->Mix == 4000; }, 0},
        {CD_ADS_SCHEDULE, TPathRecord{sdl}.Write(),
         [&] { return Sched.Calls.contains("UpdateSpotplanEvents " + sdl); }, 0},
        {CD_LIBRARY_UPDATE, u.Write(), [&] { return !Sched.Appended.empty(); }, 1},
        {CD_NEW_EVENT_FILE, TPathRecord{sdl}.Write(), [&] { return Sched.Calls.contains("AddEventClick"); },
         0},
        {CD_SONG_REQUEST, TSongRequestRecord{song, "hi"}.Write(),
         [&] { return SongRequestList().size() == 1 && SongRequestList()[0].FN == song; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.code, 16).toStdString());
        const QByteArray shorter = c.record.left(c.record.size() - 1);
        const QByteArray longer = c.record + '\0';
        EXPECT_EQ(Deliver(c.code, shorter), 0);
        EXPECT_EQ(Deliver(c.code, longer), 0);
        EXPECT_EQ(Deliver(c.code ^ 0x0100, c.record), 0); // a foreign code with the right size
        EXPECT_EQ(Deliver(0x8088, c.record), 0);
        // Checked after the four refused deliveries and before the good one, so the effect seen at
        // the end can only come from the exact code and size.
        EXPECT_FALSE(c.acted());
        EXPECT_EQ(Deliver(c.code, c.record), c.result);
        EXPECT_TRUE(c.acted());
    }
    // A 2048-byte advertisement record in particular.
    Sched.Calls.clear();
    EXPECT_EQ(Deliver(CD_ADS_SCHEDULE, TPathRecord{sdl}.Write().left(2048)), 0);
    EXPECT_TRUE(Sched.Calls.isEmpty());
}

TEST_F(CopyDataTest, CrossfadeResultFindsItsRuns) {
    Fill(L0(), {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/a.mp3", "/m/b.mp3", "/m/A.mp3", "/m/b.mp3"});
    for (int i = 0; i < L0()->Count(); ++i) {
        // The ticked intro and the mix of 111 are markers: an update overwrites both, so a row
        // that still has them was left alone.
        Row(i)->CheckedIntro = true;
        Row(i)->Mix = 111;
    }
    // The blanks around the names are deliberate: the rows hold the bare paths and must still
    // match.
    TCrossfadeResultRecord x = Xfade(2, {" /m/a.mp3", "/m/b.mp3  "});
    // The values stand in the order CueIn, FadeIn, FadeOut, CueOut, Mix, Level, FileName. The old
    // name is passed back in because the assignment replaces the whole slot.
    x.Slots[0] = {500, 0, 2500, 170000, 3000, -2.5f, x.Slots[0].FileName};
    x.Slots[1] = {0, 800, -4, 0, 0, 1.5f, x.Slots[1].FileName};
    Deliver(CD_CROSSFADE_RESULT, x.Write());
    // Both runs (rows 0-1 and 3-4) change; "/m/A.mp3" matches only ignoring
    // case and is not taken.
    for (int j : {0, 3}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(Row(j)->CueIn, 500);
        EXPECT_EQ(Row(j)->FadeIn, -1); // 0 is "not set"
        EXPECT_EQ(Row(j)->FadeOut, 2500);
        EXPECT_EQ(Row(j)->CueOut, 170000);
        EXPECT_EQ(Row(j)->Mix, 3000);
        EXPECT_EQ(Row(j)->Level, -2.5);
        EXPECT_FALSE(Row(j)->CheckedIntro);
        // The second slot belongs to the row after the start of the run, so slot 1 lands on rows 1
        // and 4.
        EXPECT_EQ(Row(j + 1)->CueIn, -1);
        EXPECT_EQ(Row(j + 1)->FadeIn, 800);
        EXPECT_EQ(Row(j + 1)->FadeOut, -1); // negative too
        EXPECT_EQ(Row(j + 1)->Mix, -1);
        EXPECT_EQ(Row(j + 1)->Level, 1.5);
    }
    for (int i : {2, 5, 6}) {
        // Row 6 holds the second name but follows "/m/A.mp3", which does not match the first, so
        // it shows that a run must match as a whole. Row 2 is not named in the record.
        EXPECT_EQ(Row(i)->Mix, 111) << i;
        EXPECT_TRUE(Row(i)->CheckedIntro) << i;
    }
    // Counts the record cannot hold change nothing.
    for (int count : {0, -1, 4}) {
        x.Count = count;
        Deliver(CD_CROSSFADE_RESULT, x.Write());
    }
    EXPECT_EQ(Row(5)->Mix, 111);
}

TEST_F(CopyDataTest, LibraryUpdateBecomesAnEvent) {
    TLibraryUpdateRecord u;
    u.Days = {'0', '1', '0', '1', '0', '1', '0'};
    u.StartTime = 0.25;
    u.Command = R"(makelibrary "C:\Lib\main.xml"|"D:\Music")";
    // The bytes come from the Python writer and not from Write, so a mistake shared by Write and
    // Read could not hide here.
    ASSERT_EQ(Deliver(CD_LIBRARY_UPDATE, PyRecord({"libupdate", "0101010", "0.25", u.Command})), 1);
    ASSERT_EQ(Sched.Appended.size(), 1u);
    const TSchedule& e = *Sched.Appended[0];
    EXPECT_EQ(e.TaskName, "LibraryUpdate-main.xml");
    EXPECT_EQ(e.FileName, u.Command);
    EXPECT_EQ(e.Time, 0.25);
    EXPECT_TRUE(e.UseDaysOfWeek);
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(e.IsDayEnabled(d), d % 2 == 1) << d;
    // Any other command is refused: answered 0, no event.
    for (const QString& cmd : {QStringLiteral("run /bin/rm -rf /srv"), QStringLiteral("stop"), QString()}) {
        // Days and start time stay as they were, so only the command can be the cause of the
        // refusal.
        u.Command = cmd;
        EXPECT_EQ(Deliver(CD_LIBRARY_UPDATE, u.Write()), 0) << cmd.toStdString();
    }
    EXPECT_EQ(Sched.Appended.size(), 1u);
}

TEST_F(CopyDataTest, PathsAreConfinedToTheDataAndMediaFolders) {
    // Neither the fixture nor this test creates this file, so a path is accepted by where it lies
    // and not because the file exists.
    const QString inMedia = Media + "/ads/week.sdl";
    EXPECT_EQ(Deliver(CD_ADS_SCHEDULE, TPathRecord{inMedia}.Write()), 0);
    // A path with a leading backslash is taken as relative to the data folder, and its backslashes
    // become slashes: it arrives as Schedules/ads.sdl below DataFolder().
    EXPECT_EQ(Deliver(CD_ADS_SCHEDULE, TPathRecord{R"(\Schedules\ads.sdl)"}.Write()), 0);
    EXPECT_EQ(Deliver(CD_NEW_EVENT_FILE, TPathRecord{inMedia}.Write()), 0);
    // Accepted and refused paths both answer 0, so the recorded calls are what tells them apart.
    // The order counts too: the pending file must be set before AddEventClick.
    EXPECT_EQ(Sched.Calls, (QStringList{"UpdateSpotplanEvents " + inMedia,
                                        "UpdateSpotplanEvents " + DataFolder() + "Schedules/ads.sdl",
                                        "SetPendingEventFile " + inMedia, "AddEventClick"}));
    // Of the three accepted records, only the new event file brings the window to the front.
    EXPECT_EQ(Win.Count("BringToFront"), 1);
    Sched.Calls.clear();
    // Besides a foreign absolute path and a relative one, these try to climb out with ".." and to
    // use a sibling folder, "media2", whose path merely begins with the allowed one. A plain
    // prefix comparison would let that last one in.
    for (const QString& p : {QStringLiteral("/etc/passwd"), Media + "/../secret.sdl", Media + "2/x.sdl",
                             QStringLiteral("relative.sdl")}) {
        EXPECT_EQ(Deliver(CD_ADS_SCHEDULE, TPathRecord{p}.Write()), 0);
        EXPECT_EQ(Deliver(CD_NEW_EVENT_FILE, TPathRecord{p}.Write()), 0);
    }
    EXPECT_TRUE(Sched.Calls.isEmpty());
    EXPECT_EQ(Win.Count("BringToFront"), 1);
    EXPECT_TRUE(Logged("refused"));
    // A song request that is refused says why in the log.
    TSongRequest::Clear();
    EXPECT_EQ(Deliver(CD_SONG_REQUEST, TSongRequestRecord{"/etc/passwd", "x"}.Write()), 0);
    EXPECT_TRUE(SongRequestList().empty());
    EXPECT_TRUE(Logged("Song request refused: Not an audio file"));
}

// The playing row's new mix point is where the next item starts.
TEST_F(CopyDataTest, PlayingRowsNewMixPointIsHeard) {
    // The two tones differ in pitch so that the meter can find the start of each one even where
    // they overlap.
    const QString first = Tone(800, 6), second = Tone(1600, 3);
    Fill(L0(), {first, second});
    auto cap = std::make_shared<sound::TSoundCapture>();
    sound::SetNoSoundCapture(cap);
    L0()->ClearSelectionFast();
    L0()->SetSelected(0, true);
    Shell->aPlay();
    // One second in, the first row is playing and its new mix point, 3500 ms from its start, is
    // still ahead.
    H->Advance(1000);
    TCrossfadeResultRecord x = Xfade(1, {first});
    x.Slots[0].Mix = 2500;
    x.Slots[0].FadeOut = 2000;
    EXPECT_EQ(Deliver(CD_CROSSFADE_RESULT, x.Write()), 0);
    EXPECT_TRUE(Win.Calls.contains("NowPlayingFadeMix 2000 2500"));
    const TPlFileType& own = Profile().FileTypes->GetItem(kCustomCategoryIndex);
    // The record counts in milliseconds and the file type in seconds, so 2000 becomes 2.0 and 2500
    // becomes 2.5.
    EXPECT_FLOAT_EQ(own.FadeOut(), 2.0f);
    EXPECT_FLOAT_EQ(own.Mix(), 2.5f);
    // This makes 7 seconds in all, enough for the second tone, which runs from about 3.5 to 6.5
    // seconds.
    H->Advance(6000);
    sound::SetNoSoundCapture(nullptr);
    const std::vector<float> samples = cap->Samples();
    TToneMeter meter(samples, cap->Chans());
    const int64_t a = meter.Onset(800, 0, meter.Frames(), 0.01f);
    const int64_t b = meter.Onset(1600, 0, meter.Frames(), 0.01f);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Dividing frames by 48 gives milliseconds at 48000 Hz. Mix is measured back from the end of
    // the 6000 ms tone, so the onsets should lie 3500 ms or 168000 frames apart, give or take 60
    // ms.
    EXPECT_NEAR(double(b - a) / 48.0, 6000 - 2500, 60);
}
