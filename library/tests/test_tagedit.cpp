/*
 * Checks how a track's tags and its stored playback parameters are read and saved, with outside
 * tools as the second opinion: mutagen and ffprobe read what the library wrote, and mutagen writes
 * what the library has to read. ReadTrackInfo and SaveTrackInfo take a number that selects tags,
 * parameters or both, and the read returns bits for what it got. The loader options, the editor
 * settings and the storage kind are shared by the whole process. The fixture sets them before each
 * of its tests, and a test may call Init again to switch the storage.
 */
#include "foundation/ov_errorreport.h"
#include "library/APETag.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "library/db_sqlite.h"
#include "library/tests/lib_media.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <stdexcept>
#include <sys/stat.h>

using namespace kx;
using namespace kx::test;

namespace {

// Writes them with mutagen (argv: file, title, artist, album, date, genre, comment, id3 major version).
const char* kMutagenWrite = R"(
import sys, mutagen
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON, COMM, TXXX
fn, title, artist, album, date, genre, comment, v = sys.argv[1:9]
f = mutagen.File(fn)
if f.tags is None: f.add_tags()
t = f.tags
if isinstance(t, ID3):
    for fr in (TIT2(encoding=3, text=title), TPE1(encoding=3, text=artist), TALB(encoding=3, text=album),
               TDRC(encoding=3, text=date), TCON(encoding=3, text=genre),
               COMM(encoding=3, lang='eng', desc='', text=comment),
               TXXX(encoding=3, desc='REPLAYGAIN_TRACK_GAIN', text='-6.50 dB')):
        t.add(fr)
    if hasattr(f, 'save'):
        f.save(v2_version=int(v)) if v in ('3', '4') else f.save()
    sys.exit(0)
if fn.endswith('.m4a'):
    t['\xa9nam'] = title; t['\xa9ART'] = artist; t['\xa9alb'] = album; t['\xa9day'] = date
    t['\xa9gen'] = genre; t['\xa9cmt'] = comment
    t['----:com.apple.iTunes:replaygain_track_gain'] = [b'-6.50 dB']
else:
    t['title'] = title; t['artist'] = artist; t['album'] = album; t['date'] = date
    t['genre'] = genre; t['comment'] = comment; t['REPLAYGAIN_TRACK_GAIN'] = '-6.50 dB'
f.save()
)";

class TagEditTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Sets the three shared parts afresh: loader options, editor settings, then the storage with
    // its database path. Tests call it a second time to change the storage kind, so it must work
    // on top of an earlier setup. UsrDir ends with a slash; the database log is expected right
    // below it.
    void Init(TAddInfoStorageType kind, bool apeForFlac = false, bool useCache = false) {
        InitTagLoader({});
        SetTagEditorParams(TTagEditorParams::Create({}, apeForFlac, true));
        TDatabaseParams p;
        p.DBPath = dir.filePath("tracks.db");
        p.UseCache = useCache;
        p.UsrDir = dir.path() + "/";
        InitTrackInfoStorage(kind, p);
    }
    void SetUp() override { Init(TAddInfoStorageType::aiAPE); }
    QString Path(const QString& n) const { return dir.filePath(n); }
};

// A function that returns a value cannot use the fatal asserts of the test framework. If the tool
// fails, the failure is noted and an empty object is returned, so the comparisons that follow fail
// as well.
QJsonObject MutagenTags(const QString& f) {
    const auto r = Mutagen(kMutagenRead, {f});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

struct TFormat {
    const char* file;
    QStringList ffmpegArgs;
    const char* id3; // ID3v2 version the file keeps, "" for other tag kinds
};

// The title gives both MP3 files a tag of a known version before the library touches them. Only so
// can the tests see that a save keeps that version instead of writing its preferred one.
const TFormat kFormats[] = {
    {"v23.mp3", {"-id3v2_version", "3", "-metadata", "title=x"}, "2.3"},
    {"v24.mp3", {"-metadata", "title=x"}, "2.4"},
    {"a.ogg", {}, ""},
    {"a.opus", {}, ""},
    {"a.flac", {}, ""},
    {"a.m4a", {}, ""},
    {"a.wav", {}, ""},
};

} // namespace

TEST_F(TagEditTest, StorageNotSetRaises) {
    Init(TAddInfoStorageType::aiNotSet);
    TPlaylistEntry e;
    try {
        // The file does not exist, but that is not what fails here: without a storage kind the
        // call throws, for reading and for saving alike.
        ReadTrackInfo(Path("x.mp3"), e, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "AdditionalInfoStorage is not set.");
    }
    EXPECT_THROW(SaveTrackInfo(Path("x.mp3"), e, 0), std::runtime_error);
}

TEST_F(TagEditTest, OurTagsReadByMutagenAndFfprobe) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    for (const TFormat& fmt : kFormats) {
        SCOPED_TRACE(fmt.file);
        const QString f = Path(fmt.file);
        ASSERT_TRUE(MakeAudio(f, fmt.ffmpegArgs));
        // The checksum covers the sound alone. Saving tags may move the audio inside the file but
        // must not change it.
        const QByteArray md5 = AudioMd5(f);
        TPlaylistEntry e = EmptyPlaylistEntry();
        e.title = QString::fromUtf8("T\u00eftle \u266b");
        e.artist = QString::fromUtf8("Bj\u00f6rk");
        e.album = "Album";
        e.year = "2004-05-01"; // a full date survives
        e.genre = "Rock";
        e.comment = "Note";
        ASSERT_TRUE(SaveTrackInfo(f, e, 0));
        EXPECT_EQ(AudioMd5(f), md5);
        const QJsonObject m = MutagenTags(f);
        EXPECT_EQ(m["title"].toString(), e.title);
        EXPECT_EQ(m["artist"].toString(), e.artist);
        EXPECT_EQ(m["album"].toString(), e.album);
        EXPECT_EQ(m["genre"].toString(), e.genre);
        EXPECT_EQ(m["comment"].toString(), e.comment);
        const QString date = m["date"].toString();
        // ID3v2.3 keeps the year in a frame of its own, apart from day and month, so for that one
        // file the bare year is accepted. The others must return the full date.
        EXPECT_TRUE(date == "2004-05-01" || (QString(fmt.file) == "v23.mp3" && date == "2004"))
            << date.toStdString();
        if (*fmt.id3) {
            EXPECT_EQ(m["id3"].toString(), fmt.id3);
        }
        EXPECT_EQ(FfprobeTag(f, "artist"), e.artist);
        EXPECT_EQ(FfprobeTag(f, "album"), "Album");

        TPlaylistEntry back;
        // The result is a set of bits, so the tag bit is tested and the rest ignored.
        ASSERT_TRUE(ReadTrackInfo(f, back, 0) & kTagsRead);
        EXPECT_EQ(back.title, e.title);
        EXPECT_EQ(back.artist, e.artist);
        EXPECT_EQ(back.genre, "Rock");
        // How the year comes back depends on the format, so only an empty text and "0" are ruled
        // out.
        EXPECT_FALSE(back.year.isEmpty());
        EXPECT_NE(back.year, "0");
    }
}

TEST_F(TagEditTest, MutagenTagsReadByUs) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    for (const TFormat& fmt : kFormats) {
        SCOPED_TRACE(fmt.file);
        const QString f = Path(fmt.file);
        ASSERT_TRUE(MakeAudio(f, fmt.ffmpegArgs));
        // The title ends in a character outside the basic plane: four bytes in UTF-8 and two units
        // in UTF-16. Code that treats each unit as a full character would break it.
        const QString title = QString::fromUtf8("\u00c9t\u00e9 \xF0\x9F\x8E\xB5");
        // The last argument is the final digit of the ID3 version: "2.3" gives "3". For the other
        // formats it is empty, and the script then saves without naming a version.
        const auto r = Mutagen(kMutagenWrite, {f, title, "Artist", "Album", "1999", "Jazz", "Comment",
                                               QString(fmt.id3).left(3).right(1)});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        TPlaylistEntry e;
        ASSERT_TRUE(ReadTrackInfo(f, e, 0) & kTagsRead);
        EXPECT_EQ(e.title, title);
        EXPECT_EQ(e.artist, "Artist");
        EXPECT_EQ(e.album, "Album");
        EXPECT_EQ(e.year, "1999");
        EXPECT_EQ(e.genre, "Jazz");
        EXPECT_EQ(e.comment, "Comment");
        // The gain is stored under a different kind of field in each format: a TXXX frame, an
        // iTunes atom or a plain comment field. All have to end up in the same member.
        EXPECT_EQ(e.ReplayGain_T, "-6.50 dB");
    }
}

TEST_F(TagEditTest, PicturesPerFormat) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    // Only the first and last bytes look like a JPEG, the 300 between are filler. The picture must
    // therefore be handed on byte for byte, without being decoded.
    const QByteArray jpeg =
        QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, 'j') + QByteArray("\xFF\xD9", 2);
    ASSERT_TRUE(WriteAll(Path("cover.bin"), jpeg));
    // Each format keeps its cover elsewhere: MP3 in an APIC frame, M4A in the covr atom, FLAC in a
    // picture block, and Ogg and Opus in the same kind of block written as Base64 into a comment
    // field. Type 3 marks the front cover.
    const char* script = R"(
import sys, base64, mutagen
from mutagen.id3 import APIC
from mutagen.flac import Picture
from mutagen.mp4 import MP4Cover
fn, pic, pad = sys.argv[1], open(sys.argv[2], 'rb').read(), sys.argv[3]
f = mutagen.File(fn)
if f.tags is None: f.add_tags()
if fn.endswith('.mp3'):
    f.tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=pic))
elif fn.endswith('.m4a'):
    f.tags['covr'] = [MP4Cover(pic, imageformat=MP4Cover.FORMAT_JPEG)]
else:
    p = Picture(); p.type = 3; p.mime = 'image/jpeg'; p.data = pic
    if fn.endswith('.flac'):
        f.add_picture(p)
    else:
        b = base64.b64encode(p.write()).decode()
        f.tags['METADATA_BLOCK_PICTURE'] = [b if pad == '1' else b.rstrip('=')]
f.save()
)";
    struct TCase {
        const char* file;
        const char* pad;
    };
    // 300 + 6 picture bytes and a 42-byte block head give Base64 with "=" padding.
    for (const TCase& c : {TCase{"p.mp3", "1"}, TCase{"p.flac", "1"}, TCase{"p.m4a", "1"},
                           TCase{"p.ogg", "1"}, TCase{"nopad.ogg", "0"}, TCase{"p.opus", "1"}}) {
        SCOPED_TRACE(c.file);
        const QString f = Path(c.file);
        ASSERT_TRUE(MakeAudio(f));
        const auto r = Mutagen(script, {f, Path("cover.bin"), c.pad});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        TPlaylistEntry e;
        QByteArray picture;
        ReadTrackInfo(f, e, 0, &picture);
        EXPECT_EQ(picture, jpeg);
    }
}

TEST(TaggerUnits, Base64AndPictureBlocks) {
    QByteArray out;
    // Four characters carry three bytes. Three characters without padding carry 18 bits, enough
    // for two bytes. A single character has only 6 bits and cannot make one, so it is refused, as
    // are bytes outside the alphabet.
    EXPECT_TRUE(DecodeBase64Picture("QUJD", out));
    EXPECT_EQ(out, "ABC");
    EXPECT_TRUE(DecodeBase64Picture("QUI", out)); // unpadded
    EXPECT_EQ(out, "AB");
    EXPECT_FALSE(DecodeBase64Picture(QByteArray("\xFF\xD8\xFF", 3), out));
    EXPECT_FALSE(DecodeBase64Picture("Q", out));
    // Seven bytes cannot even hold the picture type and the MIME length, which take four each.
    EXPECT_TRUE(DecodeFlacPictureBlock(QByteArray(7, 0)).isEmpty());
    // The lengths are given explicitly because the texts contain zero bytes and would otherwise
    // end at the first. The block has the type, the MIME length 10, the MIME text, an empty
    // description and five four-byte numbers. The last of these, the data length, is zero here,
    // and the bytes behind it are still returned.
    QByteArray block = QByteArray(4, 0) + QByteArray("\0\0\0\x0A", 4) + "image/jpeg" +
                       QByteArray("\0\0\0\0", 4) + QByteArray(20, 0) + "DATA";
    EXPECT_EQ(DecodeFlacPictureBlock(block), "DATA");
    // Byte 7 is the low end of the MIME length, which now says 127 in a block of 46 bytes. The
    // length has to be checked before it is used to step forward.
    block[7] = char(0x7F); // a MIME length beyond the block
    EXPECT_TRUE(DecodeFlacPictureBlock(block).isEmpty());
    EXPECT_EQ(ChannelsText(1), "Mono");
    EXPECT_EQ(ChannelsText(6), "6 ch");
    TTagData d;
    ReadTagFromFileName("/m/Artist - Song.mp3", false, d);
    EXPECT_EQ(d.Artist, "Artist");
    EXPECT_EQ(d.Title, "Song");
}

TEST_F(TagEditTest, DisabledTagsReadTheFileName) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("Some Artist - Some Title.mp3");
    ASSERT_TRUE(MakeAudio(f, {"-metadata", "album=Hidden"}));
    TTagLoaderOptions o;
    // The album exists only in the tag, so an empty album proves that the tag was not used. Artist
    // and title come from the two sides of the dash in the name.
    o.DisableTags = true;
    InitTagLoader(o);
    TPlaylistEntry e;
    ReadTrackInfo(f, e, 0);
    EXPECT_EQ(e.artist, "Some Artist");
    EXPECT_EQ(e.title, "Some Title");
    EXPECT_TRUE(e.album.isEmpty());
    // The options outlast the test, so the defaults are put back.
    InitTagLoader({});
}

TEST_F(TagEditTest, CodePageForID3v1AndLatin1Frames) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("cp.mp3");
    ASSERT_TRUE(MakeAudio(f));
    // "Привет" in windows-1251, stored as a Latin-1 frame.
    const auto r = Mutagen("import sys\nfrom mutagen.id3 import ID3, TIT2\nt=ID3()\n"
                           "t.add(TIT2(encoding=0, text=bytes.fromhex('cff0e8e2e5f2').decode('latin-1')))\n"
                           "t.save(sys.argv[1])",
                           {f});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The frame claims to be Latin-1, and read that way it would give six accented Latin letters.
    // The code page makes the loader take the same six bytes as windows-1251.
    TTagLoaderOptions o;
    o.AnsiCodePage = 1251;
    InitTagLoader(o);
    TPlaylistEntry e;
    ReadTrackInfo(f, e, 0);
    EXPECT_EQ(e.title, QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442"));
    InitTagLoader({});
}

TEST_F(TagEditTest, StoredParametersInTheFileAndTheStream) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    TPlaylistEntry p = EmptyPlaylistEntry();
    // Each value differs from the -1 that stands for a missing item, so a parameter that was not
    // stored cannot pass as a stored one.
    p.CueIn = 150;
    p.MixPoint = 800;
    p.Level = -1.25;
    p.Rating = 4;
    p.DisableSong = true;
    p.OVField[2] = QString::fromUtf8("dr\u00e9i");
    // The MP3 keeps the parameters in an APE tag in the file itself. WAV and FLAC keep the same
    // tag in a stream beside the content, stored as an extended attribute, so their bytes must not
    // change at all.
    for (const char* name : {"s.mp3", "s.wav", "s.flac"}) {
        SCOPED_TRACE(name);
        const QString f = Path(name);
        ASSERT_TRUE(MakeAudio(f));
        const QByteArray md5 = AudioMd5(f);
        const QByteArray before = ReadAll(f);
        // A failed save is excused only for the files that need extended attributes. For the MP3
        // the condition holds, so the test goes on to the plain failure.
        if (!SaveTrackInfo(f, p, 8)) {
            KX_NEED(QString(name) == "s.mp3", "extended attributes on the temporary folder's file system");
            FAIL();
        }
        EXPECT_EQ(AudioMd5(f), md5);
        TPlaylistEntry back;
        // Flag 2 asks for parameters alone, so the result is compared as a whole: a tag bit would
        // be wrong here.
        EXPECT_EQ(ReadTrackInfo(f, back, 2), kParamsRead);
        EXPECT_EQ(back.CueIn, 150);
        EXPECT_EQ(back.MixPoint, 800);
        EXPECT_DOUBLE_EQ(back.Level, -1.25);
        EXPECT_EQ(back.Rating, 4);
        EXPECT_TRUE(back.DisableSong);
        EXPECT_EQ(back.OVField[2], p.OVField[2]);
        EXPECT_EQ(back.FadeIn, -1) << "missing items read as -1";
        if (QString(name) == "s.mp3") {
            EXPECT_TRUE(ReadAll(f).contains("APETAGEX"));
        } else {
            EXPECT_EQ(ReadAll(f), before) << "the stream holds the parameters, the file is unchanged";
            // The attribute is read with an outside tool, to show that the stream is a real
            // attribute of the file and not just something the library can find again.
            const auto r = RunTool("getfattr", {"--only-values", "-n", "user.orvalisinfo", f});
            EXPECT_TRUE(r.out.startsWith("APETAGEX"));
        }
        // Deleting removes only the parameter items.
        TAPETag extra;
        // GetAddInfoTarget names the place of the parameters, the file or its stream, so the same
        // steps serve all three files. The gain is added as an item that belongs to someone else.
        extra.ReadFromFile(GetAddInfoTarget(f));
        extra.EditField("REPLAYGAIN_TRACK_GAIN", QString("-1 dB"));
        ASSERT_TRUE(extra.WriteToFile(GetAddInfoTarget(f)));
        // Flag 4 deletes. The values in p are not written again: only the foreign item is left,
        // although it shares the tag with the parameters.
        ASSERT_TRUE(SaveTrackInfo(f, p, 4));
        TAPETag left;
        left.ReadFromFile(GetAddInfoTarget(f));
        ASSERT_EQ(left.Fields().size(), 1u);
        EXPECT_EQ(left.SeekField("REPLAYGAIN_TRACK_GAIN"), "-1 dB");
        EXPECT_EQ(AudioMd5(f), md5);
    }
    // A ".wav" without a stream reads every parameter as missing and still reports bit 1.
    ASSERT_TRUE(MakeAudio(Path("plain.wav")));
    TPlaylistEntry plain;
    EXPECT_EQ(ReadTrackInfo(Path("plain.wav"), plain, 2), kParamsRead);
    EXPECT_EQ(plain.CueIn, -1);
}

TEST_F(TagEditTest, FlacParametersMoveToTheStream) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("m.flac");
    ASSERT_TRUE(MakeAudio(f));
    const QByteArray clean = ReadAll(f);
    TAPETag inFile;
    inFile.EditField("CueIn", int32_t(777));
    // Writes the parameter into the FLAC file itself, where it does not belong with the present
    // settings. The read that follows not only returns 777 but also moves it to the stream, so
    // reading parameters can change a file.
    ASSERT_TRUE(inFile.WriteToFile(f));
    TPlaylistEntry e;
    EXPECT_EQ(ReadTrackInfo(f, e, 2), kParamsRead);
    EXPECT_EQ(e.CueIn, 777);
    TStreamName stream;
    ASSERT_TRUE(SplitStreamName(f + ":orvalisinfo", ":orvalisinfo", stream));
    KX_NEED(StreamExists(stream), "extended attributes on the temporary folder's file system");
    EXPECT_EQ(ReadAll(f), clean) << "the file's own copy is removed after the move";
    // The file has no copy any more, so this value can only come from the stream.
    TPlaylistEntry again;
    ReadTrackInfo(f, again, 2);
    EXPECT_EQ(again.CueIn, 777);

    // With ApeForFlac the parameters live in the file.
    Init(TAddInfoStorageType::aiAPE, true);
    // With the other setting the target of a FLAC is its own path. A WAV still uses the stream,
    // and its extension is recognised in capitals.
    EXPECT_EQ(GetAddInfoTarget(f), f);
    EXPECT_EQ(GetAddInfoTarget(Path("x.WAV")), Path("x.WAV") + ":orvalisinfo");
}

TEST_F(TagEditTest, SavesThatWriteNothingFail) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("ro.mp3");
    ASSERT_TRUE(MakeAudio(f));
    const QByteArray before = ReadAll(f);
    // The system call wants the path in the file system's encoding, not as a QString. Both kinds
    // of save must then report the failure and leave every byte as it was.
    chmod(QFile::encodeName(f).constData(), 0444);
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.title = "New";
    EXPECT_FALSE(SaveTrackInfo(f, e, 0));
    EXPECT_FALSE(SaveTrackInfo(f, e, 8));
    EXPECT_EQ(ReadAll(f), before);
    // The file exists, so the refusal is due to its type and not to a missing file. The same goes
    // for the text file below.
    ASSERT_TRUE(WriteAll(Path("clip.mp4"), "x"));
    EXPECT_FALSE(SaveTrackInfo(Path("clip.mp4"), e, 0)); // video: not supported
    ASSERT_TRUE(WriteAll(Path("notes.txt"), "x"));
    EXPECT_FALSE(SaveTrackInfo(Path("notes.txt"), e, 0));
}

TEST_F(TagEditTest, DatabaseStorageAndTagCache) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    // Parameters now go to the database, and tags that have been read are cached there.
    Init(TAddInfoStorageType::aiSQLite, false, true);
    const QString f = Path("db.mp3");
    ASSERT_TRUE(MakeAudio(f, {"-metadata", "title=First", "-metadata", "artist=A"}));
    TPlaylistEntry p = EmptyPlaylistEntry();
    p.CueIn = 42;
    ASSERT_TRUE(SaveTrackInfo(f, p, 8));
    TPlaylistEntry e;
    // Flag 1 asks for both, so both bits are expected: the title from the file and the cue point
    // from the database. The file must not have received an APE tag on the way.
    EXPECT_EQ(ReadTrackInfo(f, e, 1), kTagsRead | kParamsRead);
    EXPECT_EQ(e.CueIn, 42);
    EXPECT_EQ(e.title, "First");
    EXPECT_FALSE(ReadAll(f).contains("APETAGEX"));
    // Second read comes from the cache: the file's tags are not opened.
    TPlaylistEntry cached;
    ASSERT_TRUE(TrackDatabase()->CacheGet(f, cached) & crTag);
    EXPECT_EQ(cached.title, "First");
    // A tag write purges the row.
    e.title = "Second";
    // If the row stayed after the save, the next read would return the old title from the cache.
    // The purge is therefore checked first, and the new read after it.
    ASSERT_TRUE(SaveTrackInfo(f, e, 0));
    EXPECT_EQ(TrackDatabase()->CacheGet(f, cached), 0u);
    ReadTrackInfo(f, e, 0);
    EXPECT_EQ(e.title, "Second");
    // The false returned here does not mean that the length was lost: the next call finds the
    // 1000.
    ASSERT_TRUE(StoreCachedLength(f, 1000) == false);
    int32_t len = 0;
    EXPECT_TRUE(GetCachedLength(f, len));
    EXPECT_EQ(len, 1000);
    // An ".ape" file without a tag reads as tags read, and is cached.
    ASSERT_TRUE(WriteAll(Path("x.ape"), "MAC "));
    TPlaylistEntry ape;
    EXPECT_EQ(ReadTrackInfo(Path("x.ape"), ape, 0), kTagsRead);
    EXPECT_TRUE(TrackDatabase()->CacheGet(Path("x.ape"), ape) & crTag);
}

// A play's write-back (count and date) keeps what is stored when it writes:
// the mix point edited while the track plays is not undone by the values
// read at its start. Both stores; a file that is gone gets nothing.
TEST_F(TagEditTest, APlayWrittenBackKeepsAnEditSavedSinceTheStart) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    for (const auto kind : {TAddInfoStorageType::aiAPE, TAddInfoStorageType::aiSQLite}) {
        SCOPED_TRACE(int(kind));
        Init(kind);
        const QString f = Path(kind == TAddInfoStorageType::aiAPE ? "played.mp3" : "played_db.mp3");
        ASSERT_TRUE(MakeAudio(f));
        // The first save stands for the state when the play begins: mix point 800, two plays. The
        // second moves the mix point to 4200 while the track is running. The write-back then knows
        // only the count and the date, so it must give 4200 with three plays.
        TPlaylistEntry atStart = EmptyPlaylistEntry();
        atStart.CueIn = 150;
        atStart.MixPoint = 800;
        atStart.PlayCount = 2;
        ASSERT_TRUE(SaveTrackInfo(f, atStart, 8));
        TPlaylistEntry edited = atStart;
        edited.MixPoint = 4200;
        ASSERT_TRUE(SaveTrackInfo(f, edited, 8));

        EXPECT_TRUE(SaveTrackPlayed(f, 3, "2026-12-16 10:00:00"));
        TPlaylistEntry back = EmptyPlaylistEntry();
        ASSERT_EQ(ReadTrackInfo(f, back, 2) & kParamsRead, kParamsRead);
        EXPECT_EQ(back.MixPoint, 4200);
        EXPECT_EQ(back.CueIn, 150);
        EXPECT_EQ(back.PlayCount, 3);
        EXPECT_EQ(back.DateLastPlayed, "2026-12-16 10:00:00");
    }
    Init(TAddInfoStorageType::aiAPE);
    // Writing parameters to a path could create the file. For a track that has been deleted the
    // call has to fail and leave nothing behind.
    EXPECT_FALSE(SaveTrackPlayed(Path("gone.mp3"), 1, "2026-12-16 10:00:00"));
    EXPECT_FALSE(QFileInfo::exists(Path("gone.mp3")));
}

TEST_F(TagEditTest, MissingFilesUrlsTechLinesCoversAndLiveInput) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    TPlaylistEntry e;
    // The plus sign is a marker: it must be gone afterwards, which shows that the technical line
    // is cleared even when there is nothing to report. The entry still gets its address as the
    // file name and -1 for missing parameters.
    QString tech = "+";
    EXPECT_EQ(ReadTrackInfoEx("http://example.org/stream", e, tech, nullptr, 1), 0u);
    EXPECT_TRUE(tech.isEmpty());
    EXPECT_EQ(e.filename, "http://example.org/stream");
    EXPECT_EQ(e.CueIn, -1);

    const QString mp3 = Path("album/Track.mp3");
    QDir().mkpath(Path("album"));
    ASSERT_TRUE(MakeAudio(mp3, {}, 3.0));
    tech = "+";
    ReadTrackInfoEx(mp3, e, tech, nullptr, 0);
    EXPECT_TRUE(tech.endsWith("128kbps 44100Hz")) << tech.toStdString();
    const QString flac = Path("album/t.flac");
    ASSERT_TRUE(MakeAudio(flac));
    tech = "+";
    ReadTrackInfoEx(flac, e, tech, nullptr, 0);
    // The bit rate of a FLAC depends on how well the sound packs, so only the parts around the
    // number are checked.
    EXPECT_TRUE(tech.startsWith("Stereo ") && tech.endsWith("kbps 44100Hz")) << tech.toStdString();
    ASSERT_TRUE(WriteAll(Path("album/x.xyz"), "x"));
    tech = "+";
    ReadTrackInfoEx(Path("album/x.xyz"), e, tech, nullptr, 0);
    EXPECT_TRUE(tech.isEmpty());

    // Folder pictures by rank: the track's own picture first, then folder.jpg over "cover".
    ASSERT_TRUE(WriteAll(Path("album/my cover.png"), "cover"));
    QByteArray pic;
    ReadTrackInfo(mp3, e, 0, &pic);
    EXPECT_EQ(pic, "cover");
    ASSERT_TRUE(WriteAll(Path("album/Folder.jpg"), "folder"));
    pic.clear();
    ReadTrackInfo(mp3, e, 0, &pic);
    EXPECT_EQ(pic, "folder");
    ASSERT_TRUE(WriteAll(Path("album/track.JPG"), "own"));
    pic.clear();
    ReadTrackInfo(mp3, e, 0, &pic);
    EXPECT_EQ(pic, "own");

    // Live input: the block of "line.in" in the folder.
    TPlaylistEntry live = EmptyPlaylistEntry();
    live.hastag = true;
    live.title = "Studio";
    live.genre = "speech";
    ASSERT_TRUE(WriteAll(Path("line.in"), ""));
    ASSERT_TRUE(SaveTrackInfo(Path("line.in"), live, 0));
    TPlaylistEntry back;
    EXPECT_EQ(ReadTrackInfo(Path("line.in"), back, 2), 0u) << "flag 2 on live input reads nothing";
    EXPECT_EQ(ReadTrackInfo(Path("line.in"), back, 0), kTagsRead);
    EXPECT_EQ(back.title, "Studio");
    EXPECT_EQ(back.genre, "Speech");
}

// Cover pictures beyond 16 MB, from a picture file or a tag, are reported
// and left out; 16 MB itself is read.
TEST_F(TagEditTest, CoverPicturesAreCappedAt16MB) {
    QStringList errors;
    // The sink writes into a local list, so it has to be taken away again before the test ends.
    SetErrorSink([&](const QString& t) { errors << t; });
    const QString album = Path("capped");
    ASSERT_TRUE(QDir().mkpath(album));
    const QString track = album + "/t.mpc";
    ASSERT_TRUE(WriteAll(track, QByteArray(4096, '\x55')));
    const struct {
        const char* where; // "file": folder.jpg, "tag": the APE tag's front cover
        qint64 size;
        bool read;
    } cases[] = {
        {"file", kMaxCoverPictureBytes, true},
        {"file", kMaxCoverPictureBytes + 1, false},
        {"tag", kMaxCoverPictureBytes, true},
        {"tag", kMaxCoverPictureBytes + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.where << " " << c.size);
        errors.clear();
        // The cases share one track, so both possible sources are removed first. A picture left
        // from the case before would otherwise be found in place of the one under test.
        QFile::remove(album + "/folder.jpg");
        TAPETag tag;
        tag.RemoveTagFromFile(track);
        if (QByteArray(c.where) == "file") {
            QFile f(album + "/folder.jpg");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(c.size)); // sparse
        } else {
            // An APE cover item is a file name, a zero byte and then the picture. The limit counts
            // the picture alone: at exactly the limit the whole item is already ten bytes longer
            // and must still be read.
            tag.EditField("Cover Art (Front)", QByteArray("cover.jpg") + '\0' + QByteArray(c.size, 'p'));
            ASSERT_TRUE(tag.WriteToFile(track)) << tag.LastError().toStdString();
        }
        TPlaylistEntry e;
        QByteArray picture;
        ReadTrackInfo(track, e, 0, &picture);
        // Runs what is waiting for the main thread, so that a queued report reaches the sink
        // before the list is checked.
        ProcessMainThreadQueue();
        EXPECT_EQ(picture.size(), c.read ? c.size : 0);
        if (c.read) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        } else {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains("is larger than 16 MB and is not read")) << errors[0].toStdString();
        }
    }
    SetErrorSink({});
}

TEST_F(TagEditTest, DatabaseErrorsAreKept) {
    Init(TAddInfoStorageType::aiSQLite);
    {
        // The connection is used directly here, so the lock is held by hand. The block ends before
        // the next read, which goes to the same database.
        std::lock_guard lock(TrackDatabase()->Lock());
        QString err;
        // Without its table every later query on tracks fails, which stands in for a damaged
        // database.
        ASSERT_TRUE(TrackDatabase()->Connection()->Exec("DROP TABLE tracks", {}, err));
    }
    TPlaylistEntry e;
    ASSERT_TRUE(WriteAll(Path("a.mp3"), "x"));
    // A track that merely has no parameters still reports kParamsRead and gives -1 values. A
    // result of 0 lets the caller tell a failed query from that.
    EXPECT_EQ(ReadTrackInfo(Path("a.mp3"), e, 2), 0u) << "a failed query reads no parameters";
    EXPECT_TRUE(GetLastDatabaseError().contains("no such table")) << GetLastDatabaseError().toStdString();
    EXPECT_FALSE(SaveTrackInfo(Path("a.mp3"), e, 8)) << "nothing written is a failure";
    EXPECT_TRUE(QFileInfo::exists(Path("Log"))) << "the database log lies under the data folder";
}
