// Listeners' song requests: what Add takes and refuses, the waiting times of
// "playrequestedsong", and the "Requested songs" window.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_playerini.h"
#include "playout/frm_songrequest.h"
#include "playout/tests/playout_fixture.h"
#include "tests/support/kx_screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <sys/stat.h>

using namespace kx;
using namespace kx::test;

namespace {

class SongRequest_ : public PlayoutTest {
protected:
    void SetUp() override {
        PlayoutTest::SetUp();
        ASSERT_TRUE(Dir.isValid());
        Media = Dir.path() + "/media";
        Library = Dir.path() + "/library";
        Outside = Dir.path() + "/outside";
        for (const QString& d : {Media, Library, Outside})
            QDir().mkpath(d);
        SetAllowedMediaFolders({Media});
        PlayerIni().MusicLibraryFolder = Library;
        TSongRequest::Clear();
    }
    void TearDown() override {
        if (SongRequestFrm()) delete SongRequestFrm();
        TSongRequest::Clear();
        SetAllowedMediaFolders({});
        PlayoutTest::TearDown();
    }
    static QString Touch(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }
    static QString Add(const QString& fn, const QString& msg = {}) {
        return TSongRequest::Add({fn, msg, Clock().Ticks()});
    }
    static QStringList Files() {
        QStringList out;
        for (const auto& r : SongRequestList())
            out << r.FN;
        return out;
    }

    QTemporaryDir Dir;
    QString Media, Library, Outside;
};

TEST_F(SongRequest_, HostileRequestsAreRefusedAndChangeNothing) {
    const QString waiting = Touch(Media + "/waiting.mp3");
    Touch(Outside + "/secret.mp3");
    ASSERT_EQ(Add(waiting, "first"), "");
    QFile::link(Outside + "/secret.mp3", Media + "/escape.mp3");
    QFile::link(Outside, Media + "/outdir");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Media + "/pipe.mp3").constData(), 0600), 0);
    QDir().mkpath(Media + "/folder.mp3");
    Touch(Media + "/notes.txt");
    Touch(Media + "/run.command");
    Touch(Media + "/line.in");
    const struct {
        const char* What;
        QString FN;
    } cases[] = {
        {"a relative climb", "../../etc/passwd"},
        {"a relative audio name", "waiting.mp3"},
        {"a climb out of the media folder", Media + "/../outside/secret.mp3"},
        {"a link leaving the media folders", Media + "/escape.mp3"},
        {"a linked folder leaving them", Media + "/outdir/secret.mp3"},
        {"a device", "/dev/zero"},
        {"a system file", "/etc/passwd"},
        {"a FIFO with an audio name", Media + "/pipe.mp3"},
        {"a folder with an audio name", Media + "/folder.mp3"},
        {"an address", "http://example.com/song.mp3"},
        {"another address", "ftp://example.com/song.mp3"},
        {"a command", "stop"},
        {"a command with arguments", "run rm -rf ~"},
        {"a text to speak", "TTS=hello"},
        {"the live input", "line.in"},
        {"the live input as a file", Media + "/line.in"},
        {"a command file", Media + "/run.command"},
        {"a file that is not audio", Media + "/notes.txt"},
        {"a file that does not exist", Media + "/missing.mp3"},
        {"a file name with a line break", Media + "/waiting.mp3\nstop"},
        {"nothing", "   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString why = Add(c.FN, "hello");
        EXPECT_FALSE(why.isEmpty());
        ASSERT_EQ(SongRequestList().size(), 1u);
        EXPECT_EQ(SongRequestList()[0].FN, waiting);
        EXPECT_EQ(SongRequestList()[0].Msg, "first");
    }
}

TEST_F(SongRequest_, FilesInTheAllowedFoldersAreTakenByTheirRealPath) {
    const QString data = DataFolder() + "Temp/requested.ogg";
    QDir().mkpath(DataFolder() + "Temp");
    Touch(data);
    const QString lib = Touch(Library + "/Artist - Song.flac");
    const QString media = Touch(Media + "/Song.MP3");
    QFile::link(media, Media + "/alias.mp3");
    EXPECT_EQ(Add(data), "");
    EXPECT_EQ(Add(lib), "");
    EXPECT_EQ(Add(media), "");
    // A link that stays inside is the file it names: requested already.
    EXPECT_EQ(Add(Media + "/alias.mp3"), "");
    EXPECT_EQ(Files(), (QStringList{data, lib, media}));
    QFile::remove(data);
    QFile::remove(lib);
    QFile::remove(media);
}

TEST_F(SongRequest_, MessagesAreCleanedAndCut) {
    const QString a = Touch(Media + "/a.mp3"), b = Touch(Media + "/b.mp3"), c = Touch(Media + "/c.mp3");
    QString huge;
    huge.reserve(1 << 20);
    while (huge.size() < (1 << 20))
        huge += QStringLiteral("line of a long message\r\n\x1b[31m\t");
    const struct {
        QString File, Msg, Kept;
    } cases[] = {
        {a, huge, TSongRequest::CleanMessage(huge)},
        {b, QStringLiteral("  Hi\r\n\r\nthere\x07!\t "), QStringLiteral("Hi there!")},
        {c, QString(499, u'x') + QString::fromUtf16(u"\U0001F600"), QString(499, u'x')},
    };
    for (const auto& t : cases)
        ASSERT_EQ(Add(t.File, t.Msg), "");
    ASSERT_EQ(SongRequestList().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const QString& kept = SongRequestList()[i].Msg;
        EXPECT_EQ(kept, cases[i].Kept);
        EXPECT_LE(kept.size(), TSongRequest::kMaxMessageChars);
        for (QChar ch : kept)
            EXPECT_NE(ch.category(), QChar::Other_Control);
    }
    EXPECT_EQ(SongRequestList()[0].Msg.size(), TSongRequest::kMaxMessageChars);
    EXPECT_TRUE(SongRequestList()[0].Msg.startsWith("line of a long message [31m line of"));
}

TEST_F(SongRequest_, TheListHoldsAThousandRequests) {
    for (int i = 0; i < TSongRequest::kMaxRequests; ++i)
        ASSERT_EQ(Add(Touch(Media + QStringLiteral("/%1.mp3").arg(i))), "");
    const QString last = Touch(Media + "/one-too-many.mp3");
    EXPECT_FALSE(Add(last).isEmpty());
    EXPECT_EQ(SongRequestList().size(), size_t(TSongRequest::kMaxRequests));
    EXPECT_FALSE(Files().contains(last));
    // A file already waiting is no new request, even when the list is full.
    EXPECT_EQ(Add(Media + "/0.mp3"), "");
    PopSongRequest(0);
    EXPECT_EQ(Add(last), "");
    EXPECT_EQ(Files().last(), last);
}

TEST_F(SongRequest_, ASecondRequestForAFileKeepsTheFirst) {
    const QString song = Touch(Media + "/Song.mp3");
    ASSERT_EQ(Add(song, "first"), "");
    const int64_t first = SongRequestList()[0].TS;
    Harness.Advance(5000);
    EXPECT_EQ(Add(song, "second"), "");
    ASSERT_EQ(SongRequestList().size(), 1u);
    EXPECT_EQ(SongRequestList()[0].Msg, "first");
    EXPECT_EQ(SongRequestList()[0].TS, first);
    // Names are case-sensitive: another case is another file, or none.
    EXPECT_FALSE(Add(Media + "/SONG.mp3").isEmpty());
    const QString upper = Touch(Media + "/SONG.mp3");
    EXPECT_EQ(Add(upper, "other"), "");
    EXPECT_EQ(Files(), (QStringList{song, upper}));
}

TEST_F(SongRequest_, RequestsAreTakenWhenTheyHaveWaitedLongEnough) {
    const QString older = Touch(Media + "/older.mp3"), newer = Touch(Media + "/newer.mp3");
    ASSERT_EQ(Add(older), "");
    Harness.Advance(60000);
    ASSERT_EQ(Add(newer), "");
    Harness.Advance(8 * 60000); // older 9 minutes, newer 8
    const struct {
        const char* Command;
        bool Ready;
    } ready[] = {
        {"playrequestedsong 10", false},
        {"playrequestedsong 9", true},
        {"playrequestedsong 0", true},
        {"playrequestedsong", true},
        {"playrequestedsong x", true},
        {"PlayRequestedSong 10", false},
        {"stop", true},
        {"playfile /a.mp3", true},
    };
    for (const auto& c : ready)
        EXPECT_EQ(RequestedSongReady(c.Command), c.Ready) << c.Command;
    EXPECT_EQ(PopSongRequest(10 * 60000), "");
    EXPECT_EQ(Files(), (QStringList{older, newer}));
    Harness.Advance(60000);
    EXPECT_TRUE(RequestedSongReady("playrequestedsong 10"));
    EXPECT_EQ(PopSongRequest(10 * 60000), older);
    EXPECT_FALSE(RequestedSongReady("playrequestedsong 10"));
    EXPECT_EQ(PopSongRequest(0), newer);
    EXPECT_EQ(PopSongRequest(0), "");
    EXPECT_FALSE(RequestedSongReady("playrequestedsong 0")) << "no request at all";
}

// ---------------------------------------------------------------- the window

class SongRequestWindow_ : public SongRequest_ {
protected:
    void SetUp() override {
        SongRequest_::SetUp();
        NRows(M(), 4);
        M()->FMarked = 1;
        Tagged = Touch(Media + "/track01.mp3");
        Untagged = Touch(Media + "/The Band - Their Song.mp3");
        ASSERT_EQ(Add(Tagged, "for my mother"), "");
        Harness.Advance(3 * 60000 + 59000);
        ASSERT_EQ(Add(Untagged, "line one\nline two"), "");
    }
    TSongRequestFrm* Open() {
        TSongRequestFrm* f = ShowSongRequests(Pl.get(), nullptr);
        f->Logic().ReadTags = [this](const QString& fn, QString& artist, QString& title) {
            if (fn == Tagged) {
                artist = "Tagged Artist";
                title = "Tagged Title";
            }
        };
        f->FillList();
        return f;
    }
    static QStringList Row(TSongRequestFrm* f, int i) {
        QStringList out;
        for (int c = 0; c < 4; ++c)
            out << f->ListView1->topLevelItem(i)->text(c);
        return out;
    }
    // A key as the user presses it on the focused widget.
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &press);
    }
    static void Select(TSongRequestFrm* f, int i) {
        f->ListView1->setCurrentItem(f->ListView1->topLevelItem(i));
    }
    QString Tagged, Untagged;
};

TEST_F(SongRequestWindow_, ShowsTheRequestsAndTheirWaitingTimes) {
    TSongRequestFrm* f = Open();
    EXPECT_EQ(ShowSongRequests(Pl.get(), nullptr), f) << "one window";
    EXPECT_EQ(f->windowTitle(), "Requested songs");
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << f->ListView1->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"Artist", "Title", "Message", "Requested"}));
    ASSERT_EQ(f->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(Row(f, 0), (QStringList{"Tagged Artist", "Tagged Title", "for my mother", "3 minutes ago"}));
    EXPECT_EQ(Row(f, 1), (QStringList{"The Band", "Their Song", "line one line two", "0 minutes ago"}));
    // The column follows every 30 s, in whole minutes.
    Harness.Advance(1000);
    EXPECT_EQ(Row(f, 0)[3], "3 minutes ago") << "not before the timer";
    Harness.AdvanceUntil([&] { return Row(f, 0)[3] == "4 minutes ago"; }, 30000);
    EXPECT_EQ(Row(f, 0)[3], "4 minutes ago");
    EXPECT_EQ(Row(f, 1)[3], "0 minutes ago");
    Harness.AdvanceUntil([&] { return Row(f, 1)[3] == "1 minutes ago"; }, 60000);
    EXPECT_EQ(Row(f, 1)[3], "1 minutes ago");
    // A request arriving, or one taken by a command, shows at once.
    const QString third = Touch(Media + "/third.mp3");
    ASSERT_EQ(Add(third), "");
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 3);
    PopSongRequest(0);
    ASSERT_EQ(f->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(Row(f, 0)[0], "The Band");
}

TEST_F(SongRequestWindow_, ToPlaylistClearCopyAndEscape) {
    TSongRequestFrm* f = Open();
    // Without a selection "To playlist" does nothing.
    f->btToPlaylist->click();
    EXPECT_EQ(M()->Count(), 4);
    Select(f, 1);
    Key(f->ListView1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Untagged);
    f->btToPlaylist->click();
    ASSERT_EQ(M()->Count(), 5);
    EXPECT_EQ(Text(M(), 2), Untagged) << "after the playing row";
    EXPECT_EQ(M()->_items[2]->ImageIndex, kImageScheduled);
    EXPECT_GE(Host.Repaints, 1);
    EXPECT_EQ(Files(), QStringList{Tagged});
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 1);
    // With no row playing it goes to the top.
    M()->FMarked = -1;
    Select(f, 0);
    f->btToPlaylist->click();
    EXPECT_EQ(Text(M(), 0), Tagged);
    EXPECT_TRUE(SongRequestList().empty());

    ASSERT_EQ(Add(Untagged), "");
    f->FillList();
    int asked = 0;
    bool answer = false;
    f->ConfirmClear = [&] {
        ++asked;
        return answer;
    };
    f->btClear->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(SongRequestList().size(), 1u) << "answered No";
    answer = true;
    f->btClear->click();
    EXPECT_TRUE(SongRequestList().empty());
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 0);

    Key(f, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SongRequestFrm(), nullptr) << "closed means freed";
}

// The screenshot of the "Requested songs" window (frm_songrequest).
TEST_F(SongRequestWindow_, Screenshot) {
    TSongRequestFrm* f = Open();
    f->show();
    SaveScreenshot(f->grab().toImage(), QStringLiteral("SongRequestFrm"));
}

} // namespace
