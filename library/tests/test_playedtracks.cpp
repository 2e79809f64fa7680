// Played-track history: cap, file layout (checked by an independent python3
// struct reader), round trip and a save killed midway.
#include "library/PlayedTracks.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/resource.h>

using namespace kx;
using namespace kx::test;

namespace {

// The age is in days and may be a fraction, as TS counts in days: 1.0 / 24 is one hour. The time
// 123456789012 does not fit in 32 bits, so a store that cuts it shows at once.
TPlayedTrack Played(const QString& artist, const QString& file, double ageDays) {
    TPlayedTrack t;
    t.T.artist = artist;
    t.T.album = QStringLiteral("Album");
    t.T.title = QStringLiteral("Titel ü");
    t.T.filename = file;
    t.T.time = 123456789012LL;
    t.Title = artist + QStringLiteral(" - Titel");
    t.TitleSent = true;
    t.TS = NowDateTime() - ageDays;
    return t;
}

} // namespace

TEST(PlayedTracks, CapDropsTheFiftyOldest) {
    TTimeHarness h;
    ClearPlayedTracks();
    int last = 0;
    // The last add returns 2501, yet only 2451 entries remain, because the 50 oldest go in one
    // step. The artists are the loop numbers: 0 to 49 are dropped, 2500 stands at the front and 50
    // at the back.
    for (int i = 0; i < 2501; ++i)
        last = AddPlayedTrack(Played(QString::number(i), QStringLiteral("/a.mp3"), 0));
    EXPECT_EQ(last, 2501);
    std::shared_lock lock(PlayedTracksLock());
    ASSERT_EQ(PlayedTracks().size(), 2451u);
    EXPECT_EQ(PlayedTracks().front().T.artist, u"2500");
    EXPECT_EQ(PlayedTracks().back().T.artist, u"50");
}

TEST(PlayedTracks, FileMatchesAnIndependentReaderAndLoadsBack) {
    TTimeHarness h;
    QTemporaryDir dir;
    // The Temp folder does not exist yet, so the save has to create it.
    const QString file = dir.path() + "/Temp/PlayedTracks3.dat";
    ClearPlayedTracks();
    // The artist slot holds 151 UTF-16 units in 302 bytes. 151 letters fill it with no closing
    // zero, 152 are one too many, and the five of the third name leave a tail of zeros.
    AddPlayedTrack(Played(QString(151, u'a'), "/old.mp3", 1.0));
    AddPlayedTrack(Played(QString(152, u'b'), "/mid.mp3", 0.5));
    AddPlayedTrack(Played(QStringLiteral("Björk"), "/new.mp3", 0.0));
    ASSERT_TRUE(SavePlayedTracksTo(file));

    const QString script = dir.path() + "/read.py";
    // The layout is a 12-byte head, then records of 1847 bytes without padding: text slots up to
    // byte 1830, one byte for the sent flag, and eight each for TS and time. Three plays make 12 +
    // 3 * 1847 = 5553 bytes. A changed record needs new offsets here too.
    WriteAll(script, R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
ver, = struct.unpack_from('<i', b, 0)
assert ver == 3 and b[4:12] == bytes(8) and (len(b) - 12) % 1847 == 0
def txt(o, n):
    s = b[o:o + 2 * n].decode('utf-16-le')
    return s.split('\0')[0]
for r in range((len(b) - 12) // 1847):
    o = 12 + r * 1847
    sent, ts, tm = struct.unpack_from('<?dq', b, o + 1830)
    print('%s|%d|%s|%s|%s|%d|%d|%.6f' % (txt(o, 151)[:3], len(txt(o, 151)), txt(o + 302, 151),
          txt(o + 906, 201)[-7:], txt(o + 1308, 261), sent, tm, ts))
)PY");
    const auto run = RunTool("python3", {script, file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = QString::fromUtf8(run.out).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    std::shared_lock lock(PlayedTracksLock());
    const auto& h3 = PlayedTracks();
    auto expect = [&](int line, const TPlayedTrack& t, int artistLen) {
        EXPECT_EQ(lines[line], QStringLiteral("%1|%2|Album|- Titel|%3|1|123456789012|%4")
                                   .arg(t.T.artist.left(3))
                                   .arg(artistLen)
                                   .arg(t.T.filename)
                                   .arg(t.TS, 0, 'f', 6));
    };
    expect(0, h3[2], 151); // oldest first in the file
    expect(1, h3[1], 151); // 152 characters cut to the slot
    expect(2, h3[0], 5);
    // The load replaces the list, so the shared lock is released first. A load that takes the same
    // lock for writing would wait for this thread forever.
    lock.unlock();

    LoadPlayedTracksFrom(file);
    lock.lock();
    ASSERT_EQ(PlayedTracks().size(), 3u);
    EXPECT_EQ(PlayedTracks()[0].T.artist, u"Björk");
    EXPECT_EQ(PlayedTracks()[1].T.artist, QString(151, u'b'));
    EXPECT_EQ(PlayedTracks()[2].T.artist, QString(151, u'a'));
    EXPECT_EQ(PlayedTracks()[0].T.time, 123456789012LL);
    EXPECT_TRUE(PlayedTracks()[0].TitleSent);
}

TEST(PlayedTracks, AgeLimitAndDamagedFiles) {
    TTimeHarness h;
    QTemporaryDir dir;
    const QString file = dir.path() + "/p.dat";
    ClearPlayedTracks();
    // An age of exactly 14 days is already too old; one hour less is kept.
    AddPlayedTrack(Played("exactly14", "/a", 14.0));
    AddPlayedTrack(Played("almost14", "/b", 14.0 - 1.0 / 24));
    ASSERT_TRUE(SavePlayedTracksTo(file));
    LoadPlayedTracksFrom(file);
    {
        std::shared_lock lock(PlayedTracksLock());
        ASSERT_EQ(PlayedTracks().size(), 1u);
        EXPECT_EQ(PlayedTracks()[0].T.artist, u"almost14");
    }
    // One extra byte: the whole file is ignored.
    QByteArray bytes = ReadAll(file);
    WriteAll(file, bytes + "x");
    // With the list emptied first, any entry found after the load must come from the damaged file.
    ClearPlayedTracks();
    LoadPlayedTracksFrom(file);
    std::shared_lock lock(PlayedTracksLock());
    EXPECT_TRUE(PlayedTracks().empty());
}

// Child: saves a long history under a file-size limit, which kills the
// process (SIGXFSZ) in the middle of the write.
TEST(DISABLED_PlayedTracksChild, SaveOverTheFileSizeLimit) {
    const QString file = qEnvironmentVariable("KX_PLAYED_CHILD_FILE");
    if (file.isEmpty()) GTEST_SKIP();
    TTimeHarness h;
    ClearPlayedTracks();
    // 2500 entries are the most that stay without a drop. They need 12 + 2500 * 1847 = 4617512
    // bytes, so a limit of 200000 is reached after about 108 records.
    for (int i = 0; i < 2500; ++i)
        AddPlayedTrack(Played("x", "/b", 0));
    rlimit lim{200000, 200000};
    setrlimit(RLIMIT_FSIZE, &lim);
    SavePlayedTracksTo(file);
}

TEST(PlayedTracks, SaveKilledMidwayKeepsThePreviousFile) {
    TTimeHarness h;
    QTemporaryDir dir;
    const QString file = dir.path() + "/PlayedTracks3.dat";
    ClearPlayedTracks();
    AddPlayedTrack(Played("first", "/a", 0));
    ASSERT_TRUE(SavePlayedTracksTo(file));
    const QByteArray before = ReadAll(file);
    // The save runs in a process of its own, because the signal would end this test program too.
    // Death by signal is asserted before the comparison: a child that ended normally would prove
    // nothing.
    TChildTest child("DISABLED_PlayedTracksChild.SaveOverTheFileSizeLimit", {"KX_PLAYED_CHILD_FILE=" + file});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.Wait(60000));
    ASSERT_TRUE(child.Signaled());
    EXPECT_EQ(ReadAll(file), before);
}
