/*
 * Checks picture decoding and scaling, a ring buffer and the search for media files, each without
 * any window. Pictures are built in memory by the helpers, encoded, and passed to the code under
 * test; converted ones are decoded again to check their size. The GIF needs the ffmpeg tool on the
 * machine. The file search runs on a real temporary folder. The tests share no state and can run
 * in any order.
 */
#include "toolkit/KxQueue.h"
#include "toolkit/kx_mediafiles.h"
#include "toolkit/kx_picture.h"
#include "toolkit/kx_threads.h"

#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace kx;
using kx::test::WriteAll;

namespace {
// The fill colour is red unless given, and the ResizeToBitmap test relies on that.
QByteArray Encode(int w, int h, const char* format, QColor color = Qt::red) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}
// Qt writes no GIF: ffmpeg makes one.
QByteArray GifFromFfmpeg(int w, int h) {
    QTemporaryDir dir;
    const QString out = dir.filePath("p.gif");
    // The colour source has no end of its own, so the limit of one frame is what makes ffmpeg
    // finish.
    kx::test::RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                 QStringLiteral("color=red:s=%1x%2").arg(w).arg(h), "-frames:v", "1", out});
    return kx::test::ReadAll(out);
}
// A GIF header announcing the given size with nothing decodable after it.
QByteArray GifHeader(uint16_t w, uint16_t h) {
    QByteArray b("GIF89a");
    // Sizes are stored low byte first: a width of 300 becomes 0x2C, 0x01.
    b += char(w & 0xFF), b += char(w >> 8), b += char(h & 0xFF), b += char(h >> 8);
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    b += QByteArray("\x00\x00\x00\x3B", 4);
    return b;
}
} // namespace

TEST(Picture, LoadByMagic) {
    struct {
        const char* what;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"png", Encode(20, 10, "png"), true},
        {"jpeg", Encode(20, 10, "jpg"), true},
        {"bmp", Encode(20, 10, "bmp"), true},
        {"gif", GifFromFfmpeg(20, 10), true},
        {"png bytes, 8 only", Encode(20, 10, "png").left(8), false},
        {"gif with width 0", GifHeader(0, 10), false},
        {"unknown magic", "RIFF....WEBPVP8 more bytes here", false},
        {"truncated png", Encode(20, 10, "png").left(40), false},
        {"huge announced png",
         [] {
             QByteArray b = Encode(20, 10, "png");
             // A PNG keeps its width in bytes 16 to 19, high byte first, so 00 01 00 00 reads as
             // 65536.
             b[16] = 0x00, b[17] = 0x01, b[18] = 0x00, b[19] = 0x00; // width 65536
             return b;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto img = LoadPictureByMagic(c.bytes);
        EXPECT_EQ(img.has_value(), c.loads);
        // EXPECT_EQ does not stop the test, so an empty result must not be dereferenced.
        if (img) {
            EXPECT_EQ(img->size(), QSize(20, 10));
        }
    }
    QBuffer stream;
    // QBuffer accepts new data only while closed, so this comes before open.
    stream.setData(Encode(7, 9, "png"));
    stream.open(QIODevice::ReadOnly);
    stream.seek(5); // read from the start whatever the position
    ASSERT_TRUE(LoadPictureByMagic(stream));
}

// The longer side becomes the given size and the other follows in proportion, enlarging if needed:
// 100x300 at 600 gives 200x600. The short side never drops below 1, as 1000x1 at 100 shows.
TEST(Picture, ConvertToPngSizesAndWorkerThread) {
    struct {
        QSize source;
        int size;
        QSize want;
    } cases[] = {{{400, 100}, 200, {200, 50}},
                 {{100, 300}, 600, {200, 600}},
                 {{50, 50}, 120, {120, 120}},
                 {{1000, 1}, 100, {100, 1}}};
    for (const auto& c : cases) {
        const auto png = ConvertToPNG(Encode(c.source.width(), c.source.height(), "jpg"), c.size);
        ASSERT_TRUE(png);
        ASSERT_TRUE(png->startsWith("\x89PNG"));
        const auto back = LoadPictureByMagic(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), c.want);
    }
    EXPECT_FALSE(ConvertToPNG("not a picture at all", 100));
    EXPECT_FALSE(ConvertToPNG(Encode(10, 10, "png"), 0));

    // Decoding runs on the calling thread: a worker converts while the main
    // thread serves nothing.
    std::optional<QByteArray> fromWorker;
    std::thread worker([&] { fromWorker = ConvertToPNG(Encode(64, 32, "png"), 32); });
    // The result is read only after the join, so it needs no lock.
    worker.join();
    ASSERT_TRUE(fromWorker);
    EXPECT_EQ(LoadPictureByMagic(*fromWorker)->size(), QSize(32, 16));
}

TEST(Picture, ResizeToBitmap) {
    // With no picture the bitmap is still made, filled with grey.
    const auto grey = ResizePictureToBitmap(std::nullopt, 40, 30);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->size(), QSize(40, 30));
    EXPECT_EQ(QColor(grey->pixel(20, 15)), QColor(0x78, 0x78, 0x78));
    const auto red = ResizePictureToBitmap(LoadPictureByMagic(Encode(10, 10, "png")), 5, 50);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->size(), QSize(5, 50));
    EXPECT_EQ(QColor(red->pixel(2, 25)), QColor(Qt::red));
    EXPECT_FALSE(ResizePictureToBitmap(std::nullopt, 0, 10));
}

// Index 0 is the oldest entry, and adding to a full queue drops it. A new queue has size zero and
// refuses entries until SetSize is called.
TEST(KxQueue, RingBuffer) {
    TKxQueue<int> q;
    EXPECT_EQ(q.Size(), 0);
    EXPECT_EQ(q.Count(), 0);
    try {
        q.Add(1);
        ADD_FAILURE();
    } catch (const EKxQueueError& e) {
        EXPECT_STREQ(e.what(), "Queue size is zero.");
    }
    q.SetSize(3);
    // Four values go into three places, so 1 is pushed out and 2, 3, 4 remain.
    for (int v : {1, 2, 3, 4})
        q.Add(v);
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q[0], 2);
    EXPECT_EQ(q[1], 3);
    EXPECT_EQ(q[2], 4);
    q[0] = 20;
    EXPECT_EQ(q[0], 20);
    for (int v = 5; v < 100; ++v)
        q.Add(v); // wraps many times
    EXPECT_EQ(q.Count(), 3);
    // The last three values added were 97, 98 and 99.
    EXPECT_EQ(q[0], 97);
    EXPECT_EQ(q[2], 99);
    try {
        (void)q[3];
        ADD_FAILURE();
    } catch (const EKxQueueError& e) {
        // Only the start of the message is compared; rfind from position 0 returns 0 exactly when
        // the text begins with it.
        EXPECT_EQ(std::string(e.what()).rfind("Index out of range (", 0), 0u) << e.what();
    }
    q.SetSize(3); // same size: kept
    EXPECT_EQ(q.Count(), 3);
    // A different size empties the queue, even when it grows.
    q.SetSize(5);
    EXPECT_EQ(q.Count(), 0);
    q.Add(7);
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q[0], 7);
    EXPECT_THROW((void)q[1], EKxQueueError); // beyond the count: no stale entry
}

TEST(MediaFiles, CollectsPlayableFilesDepthFirstAndStopsOnCancel) {
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/a/b"));
    for (const char* f :
         {"/x.mp3", "/y.TXT", "/clip.MKV", "/a/z.Flac", "/a/b/w.ogg", "/a/b/part.mp", "/a/noext"})
        ASSERT_TRUE(WriteAll(root + f, "x"));
    // Points back to /a, so a scan that followed it would go round in circles.
    ASSERT_EQ(symlink("..", QFile::encodeName(root + "/a/b/loop").constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/a/fifo.mp3").constData(), 0600), 0);

    // An entry already in the list shows that results are appended and nothing is cleared.
    QStringList list{"kept.mp3"};
    QStringList folders;
    CollectMediaFiles(root, list, {nullptr, [&](const QString& f) { folders << f; }, {}});
    QStringList found = list.mid(1);
    // Sorted because the order in which a folder returns its entries is not fixed.
    found.sort();
    EXPECT_EQ(list.first(), "kept.mp3");
    EXPECT_EQ(found,
              QStringList({root + "/a/b/w.ogg", root + "/a/z.Flac", root + "/clip.MKV", root + "/x.mp3"}));
    folders.sort();
    // Each folder is reported once, the root included and the looping link left out.
    EXPECT_EQ(folders, QStringList({root, root + "/a", root + "/a/b"}));

    // Cancel from inside the scan (as the Escape key would between entries):
    // the scan stops and keeps what it found.
    std::atomic<bool> cancel{false};
    QStringList partial;
    TCollectOptions options;
    options.cancel = &cancel;
    options.isPlayable = [&](const QString& f) {
        // The first file asked about sets the flag and is still accepted, so exactly one file is
        // kept.
        cancel = true;
        return true;
    };
    CollectMediaFiles(root, partial, options);
    EXPECT_EQ(partial.size(), 1);

    EXPECT_TRUE(IsPlayableMediaFile("/m/a.MP3"));
    EXPECT_TRUE(IsPlayableMediaFile("/m/run.cmd"));
    EXPECT_FALSE(IsPlayableMediaFile("/m/a.mp"));
    // Only the file name's own extension counts, not one in a folder name.
    EXPECT_FALSE(IsPlayableMediaFile("/m.mp3/noext"));
}
