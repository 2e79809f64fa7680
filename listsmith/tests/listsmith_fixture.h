/*
 * Gives generator tests a temporary folder, builders for input playlists and a way to read the
 * result back. A test writes its sources with the builders, passes the returned paths in the
 * settings, calls Run, and then inspects Out through Bytes, Output and Kinds. The builders give
 * each sort of track its own top folder, and Kinds relies on exactly those folders to tell the
 * entries apart.
 */
#pragma once
// Small fixture libraries for the generator: sources, rotation, jingle,
// time-signal and advertisement playlists in a temporary folder, and the
// written playlist read back line by line.

#include "foundation/ov_trackbase.h"
#include "library/TagEdit.h"
#include "listsmith/ls_generator.h"
#include "toolkit/kx_text.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

namespace kx::test {

inline TPlaylistEntry Track(const QString& file, const QString& artist, const QString& title, int64_t ms,
                            const QString& comment = {}) {
    TPlaylistEntry e;
    e.filename = file;
    e.artist = artist;
    e.title = title;
    e.time = ms;
    e.comment = comment;
    return e;
}

// One written playlist entry.
struct TOutEntry {
    int Seconds = 0;
    QString Text, File;
};

class TListsmithFixture : public ::testing::Test {
protected:
    // Made anew for each test and deleted with the fixture.
    QTemporaryDir Dir;
    QString Out;

    static void SetUpTestSuite() {
        // Rotation, jingle and advertisement lists are read with their tags.
        TDatabaseParams params;
        params.Init();
        InitTrackInfoStorage(TAddInfoStorageType::aiAPE, params);
    }

    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Out = Dir.filePath("Stack.m3u8");
        // A fixed seed makes random picks repeatable. It is set once per test, so a second Run in
        // the same test continues the sequence.
        SeedRandom(1);
    }

    QString Path(const QString& name) const { return Dir.filePath(name); }

    // An extended M3U in UTF-8: "#EXTINF:<seconds>,<text>" and the file.
    QString WriteM3U(const QString& name, const std::vector<TPlaylistEntry>& entries) {
        const QString file = Path(name);
        // Names may contain a subfolder, as those from Ad do, and opening a file does not create
        // its folder.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QByteArray text = "#EXTM3U\r\n";
        // Whole seconds only: 1500 ms is written as 1. Without an artist the title stands alone,
        // and without both the text after the comma is empty.
        for (const auto& e : entries)
            text += QStringLiteral("#EXTINF:%1,%2\r\n%3\r\n")
                        .arg(e.time / 1000)
                        .arg(e.artist.isEmpty() ? e.title : e.artist + " - " + e.title, e.filename)
                        .toUtf8();
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return file;
    }

    QString WriteLibrary(const QString& name, const TPlaylistEntryArr& entries) {
        const QString file = Path(name);
        TTrackBase::SaveBase(file, entries);
        return file;
    }

    // `count` music tracks of 3 to 5 minutes, artists repeating every
    // `artists` tracks (their case and blanks varying).
    static TPlaylistEntryArr Music(int count, int artists = 1000000) {
        TPlaylistEntryArr list;
        for (int i = 0; i < count; ++i) {
            // With artists = 3, track 3 gets " artist 0 " and track 4 gets "Artist 1", so repeat
            // checks meet the same artist in different spellings. The large default keeps the
            // artists of smaller lists distinct.
            const int a = i % artists;
            QString artist = QStringLiteral("Artist %1").arg(a);
            if (i >= artists && i % 2) artist = QStringLiteral(" artist %1 ").arg(a);
            // The lengths are spread without chance: track 0 lasts 180 s, track 1 299 s, track 2
            // 298 s, and they repeat after 120 tracks.
            list.push_back(Track(QStringLiteral("/music/track%1.mp3").arg(i, 4, 10, QChar('0')), artist,
                                 QStringLiteral("Title %1").arg(i), 180000 + (i * 7919 % 120) * 1000));
        }
        return list;
    }

    // The file name is fixed, so a second call in one test replaces the first playlist. Rotation
    // and Signals work the same way.
    QString Jingles(int n, int seconds = 10) {
        std::vector<TPlaylistEntry> list;
        for (int i = 1; i <= n; ++i)
            list.push_back(Track(QStringLiteral("/jin/jingle%1.mp3").arg(i), {}, {}, seconds * 1000));
        return WriteM3U("jingles.m3u8", list);
    }

    QString Rotation(int n, int seconds = 200) {
        std::vector<TPlaylistEntry> list;
        for (int i = 1; i <= n; ++i)
            list.push_back(Track(QStringLiteral("/rot/rot%1.mp3").arg(i), {}, {}, seconds * 1000));
        return WriteM3U("rotation.m3u8", list);
    }

    // Time signals named "<hh> signal.mp3".
    QString Signals(const QList<int>& hours) {
        // The hour is padded to two digits: 8 gives "/sig/08 signal.mp3".
        std::vector<TPlaylistEntry> list;
        for (int h : hours)
            list.push_back(Track(QString::asprintf("/sig/%.2d signal.mp3", h), {}, {}, 5000));
        return WriteM3U("signals.m3u8", list);
    }

    // An advertisement playlist "<name>" with n spots of 30 s.
    QString Ad(const QString& name, int n) {
        // The playlist's base name becomes the folder of its spots, so "14-30 ads.m3u8" holds
        // "/ads/14-30 ads/spot1.mp3" and an entry shows which block it came from.
        std::vector<TPlaylistEntry> list;
        for (int i = 1; i <= n; ++i)
            list.push_back(Track(QStringLiteral("/ads/%1/spot%2.mp3").arg(QFileInfo(name).baseName()).arg(i),
                                 {}, {}, 30000));
        return WriteM3U("ads/" + name, list);
    }

    TGenerationResult Run(const TGeneratorSettings& s, QStringList* log = nullptr) {
        // Without this, a run that writes nothing would be judged by the previous run's file.
        QFile::remove(Out);
        TListsmithGenerator g([log](const QString& line) {
            if (log) *log << line;
        });
        return g.Generate(s, Out);
    }

    QByteArray Bytes() const {
        QFile f(Out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::vector<TOutEntry> Output() const {
        std::vector<TOutEntry> out;
        const QStringList lines = DecodeTextBytes(Bytes()).split(QStringLiteral("\r\n"));
        for (int i = 1; i + 1 < lines.size(); i += 2) {
            // Drops the eight characters of "#EXTINF:". Only the first comma separates, so "200,A,
            // B" gives 200 and "A, B".
            const QString inf = lines[i].mid(8);
            out.push_back({inf.section(',', 0, 0).toInt(), inf.section(',', 1), lines[i + 1]});
        }
        return out;
    }

    // The entries' files with the folders as kind letters: M music, R
    // rotation, J jingle, S signal, A advertisement.
    static QString Kinds(const std::vector<TOutEntry>& out) {
        // One letter per entry, so a position in this string is also the index into out.
        QString k;
        for (const auto& e : out)
            k += e.File.startsWith("/music/") ? 'M'
                 : e.File.startsWith("/rot/") ? 'R'
                 : e.File.startsWith("/jin/") ? 'J'
                 : e.File.startsWith("/sig/") ? 'S'
                 : e.File.startsWith("/ads/") ? 'A'
                                              : '?';
        return k;
    }
};

} // namespace kx::test
