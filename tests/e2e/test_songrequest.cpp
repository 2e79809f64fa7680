// A listener's song request handed to the real player over the message
// layer (copy-data record 0x80E8: the file and the message, 1025 UTF-16
// characters each) waits until a "playrequestedsong" item comes up, and is
// played there, in its turn; a request for a file outside the music folders
// is answered 0 and logged.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"

#include <QtCore/QtEndian>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// The record as another program writes it.
QByteArray SongRequestRecord(const QString& file, const QString& message) {
    constexpr int chars = 1025;
    QByteArray out(4 * chars, '\0');
    auto put = [&](int at, const QString& text) {
        for (qsizetype i = 0; i < text.size() && i < chars; ++i)
            qToLittleEndian<uint16_t>(text[i].unicode(), out.data() + at + 2 * i);
    };
    put(0, file);
    put(2 * chars, message);
    return out;
}

int LineOf(const QStringList& lines, const QString& part, int from = 0) {
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(part)) return i;
    return -1;
}

} // namespace

TEST(SongRequest, ARequestSentByAnotherProgramIsPlayedInItsTurn) {
    KX_NEED_TOOL("sox");
    TStation st;
    // Long enough that the requests and the hand-over come while it plays, even on a busy machine.
    st.Tone("t220.wav", 220, 25);
    const QString t880 = st.Tone("t880.wav", 880, 1.5);
    auto player = st.Start({"file", "t220.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    const QString pid = QString::number(player->processId());

    // The requested file lies in the music library folder of the data folder.
    QDir().mkpath(st.Data() + "Database");
    const QString wanted = st.Tone("requested.wav", 550, 1.5);
    const QString inLibrary = st.Data() + "Database/requested.wav";
    ASSERT_TRUE(QFile::rename(wanted, inLibrary));
    const struct {
        QString File;
        QByteArray Answer;
    } requests[] = {
        {inLibrary, "1"},
        {"/etc/passwd", "0"},
        {"stop", "0"},
        {st.Data() + "Database/../../../../../../etc/hostname", "0"},
    };
    for (const auto& r : requests) {
        const QString record = st.Root.filePath("request.bin");
        ASSERT_TRUE(test::WriteAll(record, SongRequestRecord(r.File, "for the\r\nmorning show")));
        const auto sent = st.Peer({pid, "copydata", "4242", "0x80E8", record});
        ASSERT_EQ(sent.exitCode, 0) << sent.err.constData();
        EXPECT_EQ(sent.out.trimmed(), r.Answer) << r.File.toStdString();
    }

    // The request's turn comes after the playing track; the track after it
    // follows. A command stands in a playlist as a ".command" item, as the
    // library program writes it.
    const auto base = st.Peer({pid, "base", st.Data(), "1", "playrequestedsong 0.command", t880});
    ASSERT_EQ(base.exitCode, 0) << base.err.constData();
    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return LineOf(report, "t880.wav") >= 0;
        },
        int(test::RealTimeMs(90000))))
        << report.join('\n').toStdString();
    // The played request is logged under its row (the command) with the
    // title read from the file the command chose.
    const int l220 = LineOf(report, "t220.wav"), command = LineOf(report, "Command: playrequestedsong 0"),
              requested = LineOf(report, "|requested|playrequestedsong 0.command|"),
              l880 = LineOf(report, "t880.wav");
    EXPECT_GE(l220, 0);
    EXPECT_GT(command, l220) << report.join('\n').toStdString();
    EXPECT_GT(requested, command) << report.join('\n').toStdString();
    EXPECT_GT(l880, requested);
    EXPECT_FALSE(report.join('\n').contains("Unable to play")) << report.join('\n').toStdString();
    EXPECT_TRUE(report.join('\n').contains("Song request refused")) << report.join('\n').toStdString();

    ASSERT_EQ(::kill(player->processId(), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(60000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
