// Library search over a generated 100,000-entry library file.
#include "foundation/ov_trackbase.h"
#include "library/BaseSearch.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/time.h>

using namespace kx;

namespace {

struct TLibrary {
    QTemporaryDir Dir;
    QString File;
    TLibrary() {
        File = Dir.path() + "/lib.xml";
        TPlaylistEntryArr list(100000);
        for (int i = 0; i < 100000; ++i) {
            auto& e = list[i];
            e.filename = QStringLiteral("/music/%1.mp3").arg(i);
            e.title = QStringLiteral("Song %1").arg(i);
            e.artist = i == 7 ? "The Beatles" : i == 8 ? "BEASTIE BOYS" : "Artist";
            e.album = i == 9 ? "Abbey Road" : "Album";
            e.year = i == 10 ? "1969" : "2000";
            e.genre = i == 11 ? "Jazz" : "Pop";
            e.comment = i == 12 ? "live take" : "";
            e.time = i == 13 ? 205000 : 60000;
        }
        TTrackBase::SaveBase(File, list);
    }
};

TLibrary& Library() {
    static TLibrary lib;
    return lib;
}

struct TRun {
    std::vector<TPlaylistEntry> Final;
    int Finished = 0, Ready = 0, Progress = 0;
};

} // namespace

TEST(BaseSearch, EveryFieldOverAHundredThousandEntries) {
    TRun run;
    TBaseSearch s(Library().File, [&](const std::vector<TPlaylistEntry>& r, int code) {
        if (code == -1) {
            run.Final = r;
            ++run.Finished;
        } else if (code == -2) {
            ++run.Ready;
        } else {
            ++run.Progress;
        }
    });
    struct {
        int field;
        const char* text;
        QStringList files;
    } cases[] = {
        {sfArtist, "bea", {"/music/7.mp3", "/music/8.mp3"}},
        {sfTitle, "song 99999", {"/music/99999.mp3"}},
        {sfAlbum, "ABBEY", {"/music/9.mp3"}},
        {sfYear, "1969", {"/music/10.mp3"}},
        {sfGenre, "jazz", {"/music/11.mp3"}},
        {sfComment, "LIVE", {"/music/12.mp3"}},
        {sfDuration, "3:2", {"/music/13.mp3"}},
        {sfFilename, "/99998.", {"/music/99998.mp3"}},
    };
    const int loadsBefore = TBaseSearch::LoadCount();
    for (const auto& c : cases) {
        run = {};
        s.Search(c.text, c.field);
        s.WaitFor();
        QStringList got;
        for (const auto& e : run.Final)
            got << e.filename;
        EXPECT_EQ(got, c.files) << c.text;
        EXPECT_EQ(run.Finished, 1);
        EXPECT_EQ(run.Ready, 1);
        EXPECT_EQ(run.Progress, 200);
    }
    EXPECT_EQ(TBaseSearch::LoadCount() - loadsBefore, 1); // loaded once
    run = {};
    s.Search("", sfTitle);
    s.WaitFor();
    EXPECT_EQ(run.Final.size(), 100000u);

    // Touching the library file forces a reload, even for a new search object.
    struct timeval tv[2];
    gettimeofday(&tv[0], nullptr);
    tv[1] = tv[0];
    tv[1].tv_sec += 10;
    ASSERT_EQ(utimes(QFile::encodeName(Library().File).constData(), tv), 0);
    TBaseSearch s2(Library().File, [&](const std::vector<TPlaylistEntry>& r, int code) {
        if (code == -1) run.Final = r;
    });
    s2.Search("bea", sfArtist);
    s2.WaitFor();
    EXPECT_EQ(TBaseSearch::LoadCount() - loadsBefore, 2);
    s2.Search("bea", sfArtist);
    s2.WaitFor();
    EXPECT_EQ(TBaseSearch::LoadCount() - loadsBefore, 2);
}

TEST(BaseSearch, StoppedSearchSendsNoFinalMessage) {
    int finals = 0, messages = 0;
    TBaseSearch s(Library().File, [&](const std::vector<TPlaylistEntry>&, int code) {
        ++messages;
        if (code == -1) ++finals;
    });
    s.Search("", sfTitle);
    s.Stop();
    const int after = messages;
    EXPECT_EQ(finals, 0);
    s.Search("bea", sfArtist); // a new text stops the old search first
    s.WaitFor();
    EXPECT_EQ(finals, 1);
    EXPECT_GE(messages, after);
}
