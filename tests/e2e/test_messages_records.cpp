// The messages and copy-data records other programs send the running player
// over the message layer, each with the effect the player gives it: a
// library update scheduled (and one carrying any other command refused), the
// track editor's next file (also when the editor could not be reached), and
// a crossfade result for the playing row, seen as the next row starting at
// the new mix point.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"

#include <QtCore/QDateTime>
#include <QtCore/QtEndian>

#include <csignal>
#include <cstring>

using namespace kx;
using namespace kx::e2e;

namespace {

// UTF-16 little-endian characters of text at the offset, at most chars.
void PutText(QByteArray& out, int at, const QString& text, int chars) {
    for (qsizetype i = 0; i < text.size() && i < chars; ++i)
        qToLittleEndian<uint16_t>(text[i].unicode(), out.data() + at + 2 * i);
}

// The library program's record 0x80D0: weekday flags, start time, command.
QByteArray LibraryUpdateRecord(const QByteArray& days, double time, const QString& command) {
    QByteArray out(4120, '\0');
    std::memcpy(out.data(), days.constData(), 7);
    qToLittleEndian<double>(time, out.data() + 8);
    PutText(out, 16, command, 2049);
    return out;
}

// The crossfade editor's record 0x8087 for one row: its mix point and
// fade-out, nothing else set.
QByteArray CrossfadeRecord(const QString& file, int mixMs, int fadeOutMs) {
    QByteArray out(1884, '\0');
    qToLittleEndian<int32_t>(1, out.data());
    qToLittleEndian<int32_t>(fadeOutMs, out.data() + 28);
    qToLittleEndian<int32_t>(mixMs, out.data() + 52);
    PutText(out, 76, file, 301);
    return out;
}

// The track editor: asks the player (endpoint argv[1]) with a step
// (argv[2]) from an endpoint of its own and writes what it was answered to
// argv[3]: "file <path>" or "nofile".
const char* kTrackEditor = R"PY(
import os, socket, struct, sys
MAGIC = 0x314D584B
H = struct.Struct('<IB3xIIiiII')
base = os.environ.get('XDG_RUNTIME_DIR', '')
run = base + '/orvalis' if base.startswith('/') else '/tmp/orvalis-%d' % os.geteuid()
me = os.getpid()
path = '%s/%d.sock' % (run, me)
srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
srv.bind(path)
srv.listen(4)
c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
c.connect('%s/%s.sock' % (run, sys.argv[1]))
if len(sys.argv) > 4:
    # asks in the name of an endpoint that does not exist; the ping after
    # it on the same connection is answered once the request was handled
    c.sendall(H.pack(MAGIC, 2, 0, 0x80D4, int(sys.argv[2]), int(sys.argv[4]), 0, 0))
    c.sendall(H.pack(MAGIC, 1, 1, 0x806A, 0, 0, 0, 0))
    c.settimeout(30)
    c.recv(32)
    open(sys.argv[3], 'w').write('asked')
    os.unlink(path)
    raise SystemExit(0)
c.sendall(H.pack(MAGIC, 2, 0, 0x80D4, int(sys.argv[2]), me, 0, 0))
srv.settimeout(30)
conn, _ = srv.accept()
def exact(n):
    b = b''
    while len(b) < n:
        chunk = conn.recv(n - len(b))
        if not chunk: raise SystemExit('closed')
        b += chunk
    return b
magic, kind, seq, msg, w, l, dw, n = H.unpack(exact(H.size))
data = exact(n)
with open(sys.argv[3], 'w') as f:
    if kind == 4 and dw == 1:
        conn.sendall(H.pack(MAGIC, 3, seq, 0, 0, 1, 0, 0))
        f.write('file ' + data.decode('utf-16-le').split('\0')[0])
    elif msg == 0x80E4:
        f.write('nofile')
    else:
        f.write('other %x' % msg)
conn.close()
os.unlink(path)
)PY";

// Start time (ms of the day) of the report row that plays this file, -1
// when it has not started. Fields: time, kind, title, file, …
int64_t StartedAt(const QStringList& report, const QString& file) {
    for (const QString& line : report) {
        const QStringList f = line.split('|');
        if (f.size() > 3 && f[3].endsWith('/' + file)) {
            const QTime t = QTime::fromString(f[0], "HH:mm:ss");
            if (t.isValid()) return t.msecsSinceStartOfDay();
        }
    }
    return -1;
}

} // namespace

TEST(MessagesAndRecords, EachReachesThePlayerWithItsEffect) {
    KX_NEED_TOOL("sox");
    TStation st;
    st.Tone("long.wav", 220, 40);
    for (const char* f : {"b.wav", "c.wav", "d.wav", "e.wav"})
        st.Tone(f, 440, 3);
    QStringList rows;
    for (const char* f : {"long.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
        rows << st.Media + "/" + f;
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", ("#EXTM3U\n" + rows.join('\n') + '\n').toUtf8()));
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();
    const QString pid = QString::number(player->processId());
    QStringList report;
    ASSERT_TRUE(st.WaitForReport("long.wav", int(test::RealTimeMs(30000)), report))
        << st.Errors(0).constData();

    // The crossfade editor's result for the playing row: its mix point now
    // lies 30 s before its end, so the next row starts some 10 s after it
    // began instead of after 40 s.
    {
        const QString record = st.Root.filePath("xfade.bin");
        ASSERT_TRUE(test::WriteAll(record, CrossfadeRecord(rows[0], 30000, 1000)));
        const auto sent = st.Peer({pid, "copydata", "4242", "0x8087", record});
        ASSERT_EQ(sent.exitCode, 0) << sent.err.constData();
        EXPECT_EQ(sent.out.trimmed(), "0");
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return StartedAt(report, "b.wav") >= 0;
        },
        int(test::RealTimeMs(60000))))
        << report.join('\n').toStdString();
    const int64_t a = StartedAt(report, "long.wav"), b = StartedAt(report, "b.wav");
    ASSERT_GE(a, 0) << report.join('\n').toStdString();
    ASSERT_GE(b, 0) << report.join('\n').toStdString();
    const int64_t after = (b - a + 86400000) % 86400000; // over midnight too
    EXPECT_GE(after, 9000) << report.join('\n').toStdString();
    EXPECT_LE(after, 20000) << report.join('\n').toStdString();

    // The track editor asks for the next file; the row it is given becomes
    // the selected one, so each step goes on from there. A step whose answer
    // cannot be delivered (the editor is gone) counts as handed over too.
    const auto ask = [&](const QString& endpoint, int step) -> QString {
        const QString out = st.Root.filePath("editor.txt");
        QFile::remove(out);
        QStringList args{"-c", kTrackEditor, pid, QString::number(step), out};
        if (endpoint != "editor") args << endpoint;
        QProcess p;
        p.setProcessEnvironment(st.Env);
        p.start("python3", args);
        EXPECT_TRUE(p.waitForFinished(int(test::RealTimeMs(40000))));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return QString::fromUtf8(test::ReadAll(out));
    };
    const struct {
        const char* Endpoint; // "editor", or the endpoint named as the asker
        int Step;
        QString Answer; // what the editor is given
    } steps[] = {
        {"editor", 0, "nofile"},          {"editor", 1, "file " + rows[1]},
        {"2147480000", 1, "asked"}, // an endpoint that does not exist: c counts as handed over
        {"editor", 1, "file " + rows[3]}, {"editor", -2, "file " + rows[1]},
        {"editor", 9, "nofile"},
    };
    // The selection starts on the first row, where playing began.
    for (const auto& s : steps) {
        SCOPED_TRACE(QString("%1 %2").arg(s.Endpoint).arg(s.Step).toStdString());
        EXPECT_EQ(ask(s.Endpoint, s.Step), s.Answer);
    }

    // Library updates scheduled by the library program: a makelibrary
    // command becomes an event (answered 1); any other command would let a
    // local program schedule whatever it likes, and is refused (answered 0).
    const QString command = R"(makelibrary "/srv/lib/main.xml"|"/srv/music")";
    const struct {
        QString Command;
        QByteArray Answer;
    } updates[] = {
        {command, "1"},
        {"run /bin/sh -c 'touch /tmp/owned'", "0"},
        {"poweroff", "0"},
        {st.Media + "/b.wav", "0"},
    };
    for (const auto& u : updates) {
        const QString record = st.Root.filePath("update.bin");
        ASSERT_TRUE(test::WriteAll(record, LibraryUpdateRecord("0101010", 0.25, u.Command)));
        const auto sent = st.Peer({pid, "copydata", "4242", "0x80D0", record});
        ASSERT_EQ(sent.exitCode, 0) << sent.err.constData();
        EXPECT_EQ(sent.out.trimmed(), u.Answer) << u.Command.toStdString();
    }
    // A record of the right code but the wrong size is ignored.
    {
        const QString record = st.Root.filePath("short.bin");
        ASSERT_TRUE(test::WriteAll(record, LibraryUpdateRecord("1111111", 0.5, command).left(4119)));
        EXPECT_EQ(st.Peer({pid, "copydata", "4242", "0x80D0", record}).out.trimmed(), "0");
    }

    ASSERT_EQ(::kill(player->processId(), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(60000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();

    // The scheduled update is kept with the events: its task name from the
    // library file, the whole command as what it runs, on the marked days.
    const QString events = QString::fromUtf8(test::ReadAll(st.Data() + "Presets/Schedule/Default.sdl"));
    EXPECT_TRUE(events.contains("TaskName=LibraryUpdate-main.xml")) << events.toStdString();
    EXPECT_TRUE(events.contains("FileName=" + command)) << events.toStdString();
    EXPECT_EQ(events.count("TaskName="), 1) << events.toStdString();
    const QString log = st.Report().join('\n');
    EXPECT_EQ(log.count("Library update refused"), 3) << log.toStdString();
}
