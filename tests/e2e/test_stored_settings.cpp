// Stored choices the running player acts on: the silence detector's
// auxiliary playlist goes on air in random order when the profile asks for it.
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

// A silent row on air: after the detector's interval it loads the
// auxiliary playlist, shuffled, and plays it from the top; the day's report
// shows the rows in the order they went on air.
TEST(StoredSettings, SilenceLoadsTheAuxiliaryPlaylistShuffled) {
    KX_NEED_TOOL("sox");
    TStation st;
    const QString silent = st.Media + "/silent.wav";
    test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", silent, "trim", "0", "120"});
    ASSERT_TRUE(QFileInfo::exists(silent));
    QStringList order;
    QByteArray aux = "#EXTM3U\n";
    for (int i = 0; i < 7; ++i) {
        order << QStringLiteral("aux%1").arg(i);
        st.Tone(order.back() + ".wav", 500 + 100 * i, 1.5);
        aux += (st.Media + "/" + order.back() + ".wav\n").toUtf8();
    }
    ASSERT_TRUE(test::WriteAll(st.Media + "/aux.m3u8", aux));
    QDir().mkpath(st.Data() + "Profile");
    {
        TProfileStd p;
        p.QOn = true;
        p.QInterval = 2;
        p.QAction = 3;
        p.QLoadAuxWhenEmpty = false;
        p.QList = st.Media + "/aux.m3u8";
        p.QShuffleAux = true;
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(test::WriteAll(st.Media + "/silent.m3u8", "silent.wav\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    auto player = st.Start({"list", st.Media + "/silent.m3u8"});

    // The aux rows as the report lists them, in the order they started.
    const QRegularExpression row(QStringLiteral("\\baux(\\d)\\b"));
    auto played = [&] {
        QStringList out;
        for (const QString& line : st.Report())
            if (const auto m = row.match(line); m.hasMatch() && !out.contains("aux" + m.captured(1)))
                out << "aux" + m.captured(1);
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return played().size() == order.size(); }, int(test::RealTimeMs(90000))))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    QStringList got = played();
    EXPECT_NE(got, order) << "seven rows in file order by chance: 1 in 5040";
    got.sort();
    EXPECT_EQ(got, order);

    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
