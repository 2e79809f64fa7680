// Title and picture updates with a recording stand-in for the casters: the
// encodings by server kind and setting, what is sent when, the pictures and
// the station logo, and the entry points' memory.
#include "broadcast/tests/broadcast_fixture.h"

#include "platform/system/kx_codepage.h"
#include "playout/ov_titles.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImage>

// Qt and GLib are not built for ThreadSanitizer: what their own threads do
// (the thread pool Qt scales pictures on) is not ours to judge. Our code's
// accesses are all still seen.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\ncalled_from_lib:libglib-2.0.so.0\n";
}

namespace bctest {
namespace {

const QString kTitle = QString::fromUtf8("Caf\xC3\xA9 \xC3\xB6 \xE2\x80\x93 Song");

class Titles : public BroadcastFixture {
protected:
    TFakeBass Fake;
    void SetUp() override { SetUpModule(&Fake); }
    void ConnectAll() {
        for (int i = 0; i < Settings.BOutputs->Count(); ++i)
            StartEncoder(i);
        for (int i = 0; i < Settings.BOutputs->Count(); ++i)
            ASSERT_TRUE(Connected(i)) << i;
    }
    // Runs the action and waits for the title pass it causes.
    template <class F> void Passing(F action) {
        const int passes = TitlePasses();
        action();
        ASSERT_TRUE(WaitFor([&] { return TitlePasses() > passes; }));
    }
    std::vector<QByteArray> TitlesOf(int i) {
        std::vector<QByteArray> out;
        const HENCODE h = Encoder(i);
        for (const auto& t : Fake.Copy(Fake.Titles))
            if (t.Handle == h) out.push_back(t.Text);
        return out;
    }
    std::vector<TRecordingBass::TMeta> MetasOf(int i) {
        std::vector<TRecordingBass::TMeta> out;
        const HENCODE h = Encoder(i);
        for (const auto& m : Fake.Copy(Fake.Metas))
            if (m.Handle == h) out.push_back(m);
        return out;
    }
};

TEST_F(Titles, EachServerKindGetsTheEncodingItsSettingsAsk) {
    struct TCase {
        const char* server;
        int encoding, format;
        bool utf8;
    };
    const TCase cases[] = {
        {"127.0.0.1:8000", 0, 0, false},       {"127.0.0.1:8000", 2, 0, true},
        {"127.0.0.1:8000", 1, 1, false},       {"127.0.0.1:8000/a.mp3", 0, 0, false},
        {"127.0.0.1:8000/a.ogg", 0, 1, true},  {"127.0.0.1:8000/a.opus", 0, 5, false},
        {"127.0.0.1:8000/b.ogg", 1, 1, false}, {"127.0.0.1:8000/b.mp3", 2, 0, true},
        {"127.0.0.1:8000,1", 0, 0, true},      {"127.0.0.1:8000,2", 1, 0, false},
        {"127.0.0.1:8000,3", 2, 0, true},      {"[IA]:8000", 0, 0, false},
        {"[IL]:8001:5", 2, 1, true},
    };
    for (const TCase& c : cases) {
        TBroadcastOutput& o = AddOutput(c.server, c.format);
        o.iEncoding = c.encoding;
    }
    ConnectAll();
    SetBroadcastTitle(kTitle, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Fake.Copy(Fake.Titles).size() == std::size(cases); }));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].server);
        const auto sent = TitlesOf(i);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], cases[i].utf8 ? kTitle.toUtf8() : sys::UnicodeToAnsi(kTitle));
    }
    EXPECT_EQ(sys::UnicodeToAnsi(kTitle), QByteArray("Caf\xE9 \xF6 \x96 Song"));
    bool sendable = true;
    CastTitleBytes(kTitle, 5, 0, 0, &sendable); // Windows Media: no library here
    EXPECT_FALSE(sendable);
    EXPECT_TRUE(Log.Lines().isEmpty());
}

TEST_F(Titles, ATitleGoesOnceAndOfTwoBeforeAPassOnlyTheNewer) {
    AddOutput("127.0.0.1:8000/a.mp3");
    ConnectAll();
    SetBroadcastTitle("One", nullptr);
    ASSERT_TRUE(WaitFor([&] { return TitlesOf(0).size() == 1; }));
    Passing([] { SetBroadcastTitle("One", nullptr); });
    EXPECT_EQ(TitlesOf(0).size(), 1u);

    Fake.TitleGate.Close(); // the thread is busy sending "Two"
    SetBroadcastTitle("Two", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Fake.TitleGate.Arrived() == 2; }));
    SetBroadcastTitle("Three", nullptr);
    SetBroadcastTitle("Four", nullptr);
    Fake.TitleGate.Open();
    ASSERT_TRUE(WaitFor([&] { return TitlesOf(0).size() == 3; }));
    Passing([] { WakeTitleUpdate(); });
    EXPECT_EQ(TitlesOf(0), (std::vector<QByteArray>{"One", "Two", "Four"}));
    {
        TBroadcastLock l;
        EXPECT_EQ(Out(0).LastCastTitle, "Four");
    }
    // a restart forgets what the connection carried: the title goes again
    StartEncoder(0);
    ASSERT_TRUE(Connected(0));
    Passing([] { WakeTitleUpdate(); });
    EXPECT_EQ(TitlesOf(0), (std::vector<QByteArray>{"Four"}));
}

TEST_F(Titles, OwnFormatsNoMetadataOutputsStartingOutputsAndBroadcastingOff) {
    TBroadcastOutput& custom = AddOutput("127.0.0.1:8000/a.mp3");
    custom.bUseCustomTitleFormat = true;
    custom.sCustomTitleFormat = "%title / %artist";
    AddOutput("127.0.0.1:8000,1").bDoNotSendMetadata = true;
    AddOutput("127.0.0.1:8000/c.mp3");
    AddOutput("127.0.0.1:8000/d.mp3");
    for (int i = 0; i < 3; ++i)
        StartEncoder(i);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Connected(i));
    Fake.CastGate.Close();
    StartEncoder(3); // still connecting at the first pass
    ASSERT_TRUE(WaitFor([&] { return Fake.CastGate.Arrived() == 4; }));

    TPlaylistEntry e;
    e.artist = "Artist";
    e.title = "Song";
    const QByteArray picture = "GIF89a-a-small-picture";
    SendBroadcastArtwork(&picture);
    Passing([&] { SetBroadcastTitle("Artist - Song", &e); });
    EXPECT_EQ(TitlesOf(0), (std::vector<QByteArray>{"Song / Artist"}));
    EXPECT_TRUE(TitlesOf(1).empty());
    EXPECT_TRUE(MetasOf(1).empty());
    EXPECT_EQ(TitlesOf(2), (std::vector<QByteArray>{"Artist - Song"}));
    EXPECT_TRUE(TitlesOf(3).empty());
    // Connected, it gets the title at once: not only from the host's
    // cast-title timer a few seconds on (this host runs none).
    Fake.CastGate.Open();
    ASSERT_TRUE(Connected(3));
    EXPECT_TRUE(WaitFor([&] { return !TitlesOf(3).empty(); }));
    EXPECT_EQ(TitlesOf(3), (std::vector<QByteArray>{"Artist - Song"}));
    // without an entry an output's own format has nothing to expand (the
    // pass the connection woke may still be running: wait for the title)
    SetBroadcastTitle("Jingle", nullptr);
    EXPECT_TRUE(WaitFor([&] {
        for (int i : {0, 2, 3})
            if (TitlesOf(i).empty() || TitlesOf(i).back() != "Jingle") return false;
        return true;
    }));

    Settings.bEnableBroadcast = false;
    const size_t sent = Fake.Copy(Fake.Titles).size();
    // two passes ended after the change: at least one began after it
    Passing([] { SetBroadcastTitle("Nobody hears this", nullptr); });
    Passing([] { WakeTitleUpdate(); });
    EXPECT_EQ(Fake.Copy(Fake.Titles).size(), sent);
    EXPECT_TRUE(Log.Lines().isEmpty());
}

TEST_F(Titles, AFailedTitleWarnsAndIsSentAgainAtTheNextPass) {
    AddOutput("127.0.0.1:8000/a.mp3");
    ConnectAll();
    Fake.TitleOk = false;
    Passing([] { SetBroadcastTitle("X", nullptr); });
    EXPECT_EQ(Log.Lines(), QStringList{"[W2] Warning! Title update failed (Output 1)"});
    Fake.TitleOk = true;
    Passing([] { WakeTitleUpdate(); });
    Passing([] { WakeTitleUpdate(); });
    EXPECT_EQ(TitlesOf(0), (std::vector<QByteArray>{"X", "X"}));
    EXPECT_EQ(Log.Lines().size(), 1);
}

TEST_F(Titles, TheLastEntryIsForgottenByATitleWithoutOne) {
    TPlaylistEntry e;
    e.artist = "Artist";
    e.BPM = "120";
    TPlaylistEntry got;
    TitleOutputs().SetBroadcastTitle("With", &e); // the playout reaches us through its outputs
    ASSERT_TRUE(GetLastTitleEntry(got));
    EXPECT_EQ(got.artist, "Artist");
    EXPECT_EQ(TitleOutputs().GetBroadcastTitle(), "With");
    SetBroadcastTitle("Without", nullptr);
    EXPECT_FALSE(GetLastTitleEntry(got));
    EXPECT_FALSE(TitleOutputs().GetLastTitleEntry(got));
    EXPECT_EQ(GetBroadcastTitle(), "Without");
    e.artist = "Other";
    SetBroadcastTitle("Again", &e);
    ASSERT_TRUE(GetLastTitleEntry(got));
    EXPECT_EQ(got.artist, "Other");
}

QByteArray Jpeg(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(20, 120, 200));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 90);
    return out;
}

QByteArray Png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

TEST_F(Titles, PicturesGoToTheFirstShoutcast2OutputInTheirKindAndSize) {
    AddOutput("127.0.0.1:8000/a.mp3"); // Icecast: no pictures
    AddOutput("127.0.0.1:8000,1");
    AddOutput("127.0.0.1:8000,2");
    ConnectAll();
    // (a small picture padded to the size: scaling a large one would run on
    // Qt's own thread pool, which ThreadSanitizer cannot follow)
    QByteArray bigJpeg = Jpeg(200, 150);
    ASSERT_GT(bigJpeg.size(), 100);
    bigJpeg.append(QByteArray(600000 - bigJpeg.size(), '\0'));
    const QByteArray smallPng = Png(50, 40);
    QByteArray huge(13 * 1000 * 1000, 'x');
    huge[0] = char(0xFF);
    huge[1] = char(0xD8);
    struct TCase {
        const char* name;
        QByteArray picture;
        DWORD type;
        int pngSide; // > 0: a PNG with this longer side; 0: the picture as it is; -1: no data
    };
    const TCase cases[] = {
        {"600000-byte JPEG", bigJpeg, 0x4101, 400},
        {"13 MB picture", huge, 0x4101, -1},
        {"small PNG", smallPng, 0x4101, 0},
        {"small JPEG", Jpeg(10, 10), 0x4100, 0},
        {"BMP", QByteArray("BM-bitmap-bytes"), 0x4102, 0},
        {"GIF", QByteArray("GIF89a-bytes"), 0x4103, 0},
        {"unknown", QByteArray("not a picture"), 0x4100, 0},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SendBroadcastArtwork(&c.picture);
        Passing([&] { SetBroadcastTitle(QString("Title %1").arg(++n), nullptr); });
        const auto metas = MetasOf(1);
        ASSERT_EQ(metas.size(), size_t(n));
        EXPECT_EQ(metas.back().Type, c.type);
        if (c.pngSide > 0) {
            const QImage img = QImage::fromData(metas.back().Data, "PNG");
            EXPECT_EQ(std::max(img.width(), img.height()), c.pngSide);
            EXPECT_EQ(img.height(), 300);
        } else if (c.pngSide == 0) {
            EXPECT_EQ(metas.back().Data, c.picture);
        } else {
            EXPECT_TRUE(metas.back().Data.isEmpty());
        }
        EXPECT_TRUE(MetasOf(0).empty());
        EXPECT_TRUE(MetasOf(2).empty()); // the picture went to the first one only
    }
    // a picture waits for a pass; none: nothing is sent
    SendBroadcastArtwork(nullptr);
    Passing([&] { SetBroadcastTitle("No picture", nullptr); });
    EXPECT_EQ(MetasOf(1).size(), size_t(n));
}

TEST_F(Titles, TheStationLogoGoesOncePerConnectionUntilItIsAccepted) {
    const QString logo = Data.filePath("logo.png");
    ASSERT_TRUE(kx::test::WriteAll(logo, Png(64, 64)));
    Settings.StationLogo = logo;
    AddOutput("127.0.0.1:8000,1");
    AddOutput("127.0.0.1:8000/a.ogg", 1); // Icecast: no logo
    ConnectAll();
    auto logos = [&] {
        int count = 0;
        for (const auto& m : MetasOf(0))
            count += m.Type == 0x4001 ? 1 : 0;
        return count;
    };
    Passing([] { SetBroadcastTitle("One", nullptr); });
    EXPECT_EQ(logos(), 1);
    Passing([] { SetBroadcastTitle("Two", nullptr); });
    EXPECT_EQ(logos(), 1);
    StartEncoder(0); // a new connection
    ASSERT_TRUE(Connected(0));
    Passing([] { WakeTitleUpdate(); });
    EXPECT_EQ(logos(), 1); // counted on the new handle
    Fake.MetaOk = false;   // refused: tried again with the next title
    StartEncoder(0);
    ASSERT_TRUE(Connected(0));
    // (the connection wakes a pass of its own, which may or may not be the
    // one that takes "Three": one attempt more or less)
    Passing([] { SetBroadcastTitle("Three", nullptr); });
    Passing([] { SetBroadcastTitle("Four", nullptr); });
    EXPECT_TRUE(WaitFor([&] { return logos() >= 2; }));
    {
        TBroadcastLock l;
        EXPECT_FALSE(Out(0).StationLogoSent);
    }
    // Once accepted it goes no more on this connection.
    Fake.MetaOk = true;
    const int refused = logos();
    SetBroadcastTitle("Five", nullptr);
    ASSERT_TRUE(WaitFor([&] {
        TBroadcastLock l;
        return Out(0).StationLogoSent;
    }));
    const int accepted = logos();
    EXPECT_GT(accepted, refused);
    Passing([] { SetBroadcastTitle("Six", nullptr); });
    Passing([] { WakeTitleUpdate(); }); // two passes ended: one began after "Six"
    EXPECT_EQ(logos(), accepted);
    EXPECT_TRUE(MetasOf(1).empty());
    EXPECT_TRUE(Log.Lines().isEmpty()); // the titles themselves went
}

} // namespace
} // namespace bctest
