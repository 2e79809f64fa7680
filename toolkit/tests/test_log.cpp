#include "toolkit/kx_log.h"

#include "tests/support/kx_testutil.h"
#include "toolkit/kx_clock.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

using namespace kx;
using kx::test::ReadAll;
using kx::test::WriteAll;

namespace {
QByteArray Utf16(const char* ascii) {
    QByteArray out;
    for (const char* p = ascii; *p; ++p) {
        out += *p;
        out += '\0';
    }
    return out;
}
} // namespace

TEST(Log, ByteOrderMarksAndCrLf) {
    QTemporaryDir dir;
    const QString u8 = dir.filePath("a.txt"), u16 = dir.filePath("b.txt");
    {
        TLog a(u8, TLogEncoding::Utf8, 0);
        TLog b(u16, TLogEncoding::Utf16LE, 0);
        EXPECT_FALSE(QFileInfo::exists(u8)); // not touched before the first line
        a.Log("one");
        a.Log(QString::fromUtf8("zwei \xC3\xBC"));
        b.Log("one");
    }
    EXPECT_EQ(ReadAll(u8), QByteArray("\xEF\xBB\xBF" "one\r\nzwei \xC3\xBC\r\n"));
    EXPECT_EQ(ReadAll(u16), QByteArray("\xFF\xFE", 2) + Utf16("one\r\n"));

    {
        TLog a(u8, TLogEncoding::Utf8, 0); // appending: no second mark
        a.Log("three");
    }
    EXPECT_EQ(ReadAll(u8), QByteArray("\xEF\xBB\xBF" "one\r\nzwei \xC3\xBC\r\nthree\r\n"));
}

TEST(Log, LinesQueuedBeforeDestroyAreWrittenAndFolderIsCreated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Log/deeper/events.txt");
    {
        TLog log(path, TLogEncoding::Utf8, 3);
        for (int i = 0; i < 5000; ++i) log.Log(QString::number(i));
    }
    const QList<QByteArray> lines = ReadAll(path).mid(3).split('\n');
    ASSERT_EQ(lines.size(), 5001); // last split is empty
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(lines[i], QByteArray::number(i) + "\r");
}

TEST(Log, RotationIsStrictlyAboveTheLimit) {
    const qint64 limit = 3 * 1048576; // 3145728
    struct TCase {
        qint64 finalSize;
        bool rotated;
    } cases[] = {{limit, false}, {limit + 1, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.finalSize);
        QTemporaryDir dir;
        const QString path = dir.filePath("databaselog.txt");
        const QString prv = dir.filePath("databaselog_prv.txt");
        ASSERT_TRUE(WriteAll(prv, "older generation"));
        const QByteArray line = "last line"; // + CR LF
        ASSERT_TRUE(WriteAll(path, "\xEF\xBB\xBF" + QByteArray(c.finalSize - 3 - line.size() - 2, 'x')));
        {
            TLog log(path, TLogEncoding::Utf8, 3);
            log.Log(QString::fromLatin1(line));
        }
        if (c.rotated) {
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_EQ(QFileInfo(prv).size(), c.finalSize); // replaced the older one
        } else {
            EXPECT_EQ(QFileInfo(path).size(), c.finalSize);
            EXPECT_EQ(ReadAll(prv), "older generation");
        }
    }
}

TEST(Log, PreviousGenerationNames) {
    EXPECT_EQ(TLogWriter::PreviousGenerationName("/a/databaselog.txt"), "/a/databaselog_prv.txt");
    EXPECT_EQ(TLogWriter::PreviousGenerationName("/a/noext"), "/a/noext_prv");
    EXPECT_EQ(TLogWriter::PreviousGenerationName("/a.b/log.1.txt"), "/a.b/log.1_prv.txt");
}

TEST(Log, DateTimePrefixIsTheTimeOfQueuing) {
    TVirtualClock clock;
    TScopedClock scope(clock);
    clock.SetWallMs(QDateTime(QDate(2019, 1, 25), QTime(14, 3, 7)).toMSecsSinceEpoch());
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    {
        TLog log(path, TLogEncoding::Utf8, 0);
        log.Log("text", true);
        clock.Advance(3600 * 1000);
    }
    EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF[2019-01-25 14:03:07] text\r\n"));
}

TEST(Log, ClosedLogThrows) {
    QTemporaryDir dir;
    TLog log(dir.filePath("x.txt"), TLogEncoding::Utf8, 0);
    log.Close();
    try {
        log.Log("late");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Log writer not initialized.");
    }
}

TEST(Log, FailedBatchIsRetriedNotLost) {
    QTemporaryDir dir;
    // The log's folder is a plain file: nothing can be written.
    const QString blocker = dir.filePath("Log");
    ASSERT_TRUE(WriteAll(blocker, "in the way"));
    const QString path = blocker + "/x.txt";
    TLog log(path, TLogEncoding::Utf8, 0);
    log.Log("first");
    ASSERT_TRUE(MainThreadWaitFor([&] { return log.Writer()->WriteFailures() > 0; }, 60000));
    // The disk recovers; the next batch carries the failed one too.
    ASSERT_TRUE(QFile::remove(blocker));
    log.Log("second");
    log.Close();
    EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF" "first\r\nsecond\r\n"));
}

TEST(Log, FullQueueDropsAndSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("q.txt");
    int64_t dropped = 0;
    {
        TLog log(path, TLogEncoding::Utf8, 0, 4);
        for (int i = 0; i < 2000; ++i) log.Log(QString("line %1").arg(i));
        dropped = log.Writer()->DroppedLines();
    }
    const QByteArray text = ReadAll(path);
    const QByteArray note = "line(s) dropped: the queue was full";
    int noted = 0;
    for (const QByteArray& l : text.split('\n'))
        if (l.contains(note)) noted += l.mid(l.indexOf(']') + 2).split(' ').first().toInt();
    // Every line is either in the file or counted by a note in the file.
    EXPECT_EQ(text.count("line ") + noted, 2000);
    EXPECT_EQ(noted, dropped);
}
