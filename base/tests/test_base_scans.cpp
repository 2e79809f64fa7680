// The library window's track scans as the user runs them from the Tools
// menu, on files made by sox and compared with ffmpeg's silencedetect and
// bpm-tools' bpm: cue and mix points stored in SQLite, MariaDB and the
// file's APE tag; the BPM; the share, skip and remove rules.
#include "base/base_helpers.h"
#include "base/frm_basemain.h"
#include "base/frm_scans.h"
#include "base_maintfixture.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "tests/support/kx_mariadb.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listview.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QPushButton>

#include <deque>

using namespace kx;
using basetest::TAnswers;

namespace {

void Sox(const QStringList& args) {
    const auto r = test::RunTool("sox", args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// silencedetect's silence_end (first) or silence_start (last) in ms.
double SilenceDetect(const QString& file, double db, const char* key, bool reversed = false, bool last = false) {
    QStringList af = {QStringLiteral("silencedetect=n=%1dB:d=0.05").arg(db)};
    if (reversed) af.prepend(QStringLiteral("areverse"));
    const auto r = test::RunTool("ffmpeg", {"-hide_banner", "-nostats", "-i", file, "-af", af.join(','), "-f", "null", "-"});
    const QRegularExpression re(QStringLiteral("%1: ([0-9.]+)").arg(QLatin1String(key)));
    double v = -1;
    auto it = re.globalMatch(QString::fromUtf8(r.err));
    while (it.hasNext()) {
        v = it.next().captured(1).toDouble() * 1000;
        if (!last) break;
    }
    return v;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        basetest::SettingsOnce();
        basetest::OpenTrackStore(Dir.filePath("tracks.db"));
        BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
        W.Open(TBaseAnswer::No);
        Dlg = W.Dlg;
    }
    void TearDown() override { W.Close(); }
    void AddRows(const QStringList& files) { W.AddRows(files); }
    // Runs the dialog of the menu command: options, Start, then the timer
    // until the completion message (or only as far as `stopAfterStart`).
    void RunScan(const char* action, const std::function<void(TScanFormBase&)>& setup = {}) {
        Form->ExecDialog = [&](QDialog* d) {
            auto& f = *static_cast<TScanFormBase*>(d);
            if (setup) setup(f);
            const int before = int(Dlg->Messages.size());
            f.Button1->click();
            MainThreadWaitFor([&] { return f.Job().ScanProgressCount() >= f.Job().ScanTotal(); },
                              test::RealTimeMs(60000));
            for (int i = 0; i < 5 && Dlg->Messages.size() == before; ++i)
                Clock.Advance(300);
            f.reject();
        };
        Form->Action(QString::fromLatin1(action))->trigger();
    }
    TPlaylistEntry Stored(const QString& file) {
        TPlaylistEntry e = EmptyPlaylistEntry();
        ReadTrackInfo(file, e, 2);
        return e;
    }
    QString File(const QString& name) { return Dir.filePath(name); }
    // 0.6 s silence, 2 s of a full tone, 1 s of the tone at -25 dB, 0.8 s silence.
    QString MakeTrack(const QString& name) {
        const QString loud = File(name + "_a.wav"), quiet = File(name + "_b.wav"), out = File(name);
        Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", loud, "synth", "2", "sine", "440", "vol", "0.9"});
        Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", quiet, "synth", "1", "sine", "440", "vol", "-25dB"});
        Sox({loud, quiet, out, "pad", "0.6", "0.8"});
        return out;
    }

    TVirtualClock Clock;
    TScopedClock UseClock{Clock};
    QTemporaryDir Dir;
    basetest::TMaintWindow W;
    TAnswers* Dlg = nullptr;
    std::unique_ptr<TMainFrm>& Form = W.Form;
    TBaseIni& Ini = W.Ini;
};

TEST(ScanShares, OneThreadUnderFiftyFilesElseOnePerProcessor) {
    const struct {
        int files, processors;
        std::vector<int> shares;
    } cases[] = {{0, 4, {0}}, {49, 4, {49}}, {50, 4, {12, 12, 12, 14}}, {50, 1, {50}}, {7, 16, {7}}};
    for (const auto& c : cases)
        EXPECT_EQ(ScanShares(c.files, c.processors), c.shares) << c.files << " files";
}

// The cue points and the mix point agree with silencedetect at the same
// thresholds (the cue-in keeps the scanner's 25 ms lead before the sound),
// in each of the three stores.
TEST_F(ScanTest, CueAndMixPointsAgreeWithSilencedetectInEveryStore) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("ffmpeg");
    test::TMariaDbServer server;
    const QString why = server.Start();
    KX_NEED(why != "mariadbd is not installed", "mariadbd (mariadb-server)");
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const QString track = MakeTrack("t.wav");
    const double startMs = SilenceDetect(track, -35, "silence_end");
    const double endMs = SilenceDetect(track, -43, "silence_start", false, true);
    const double mixMs = SilenceDetect(track, -14, "silence_end", true);
    ASSERT_GT(startMs, 0);
    ASSERT_GT(endMs, 0);
    ASSERT_GT(mixMs, 0);
    AddRows({track});
    for (TAddInfoStorageType store :
         {TAddInfoStorageType::aiSQLite, TAddInfoStorageType::aiMySQL, TAddInfoStorageType::aiAPE}) {
        SCOPED_TRACE(int(store));
        CloseTrackInfoStorage();
        TDatabaseParams p;
        p.DBPath = File("tracks.db");
        p.Host = "127.0.0.1";
        p.User = "root";
        p.Database = "kxscan";
        p.Port = server.Port();
        InitTrackInfoStorage(store, p);
        RunScan("ScanSilence1");
        RunScan("ScanMix1");
        ASSERT_TRUE(Dlg->Messages.back().contains("Operation completed. 1 file(s) processed.")) << Dlg->Messages.back().toStdString();
        const TPlaylistEntry e = Stored(track);
        EXPECT_NEAR(e.CueIn, startMs - 25, 10);
        EXPECT_NEAR(e.CueOut, endMs, 10);
        EXPECT_NEAR(e.MixPoint, mixMs, 10);
        if (store == TAddInfoStorageType::aiSQLite) {
            const auto r = test::RunTool("sqlite3", {File("tracks.db"), "SELECT cuein, cueout, mixpoint FROM tracks"});
            EXPECT_EQ(QString::fromUtf8(r.out).trimmed(),
                      QStringLiteral("%1|%2|%3").arg(e.CueIn).arg(e.CueOut).arg(e.MixPoint));
        } else if (store == TAddInfoStorageType::aiAPE) {
            const auto r = test::RunTool("getfattr", {"--only-values", "-n", "user.orvalisinfo", track});
            EXPECT_TRUE(r.out.contains(QByteArray("CueIn") + '\0' + QByteArray::number(e.CueIn)));
            EXPECT_TRUE(r.out.contains(QByteArray("MixPoint") + '\0' + QByteArray::number(e.MixPoint)));
        }
    }
}

// Click tracks at three tempi: the BPM stored is bpm-tools' within 1; a
// silent file stores none and is counted as failed in the message.
TEST_F(ScanTest, BpmOfClickTracksAgreesWithBpmTools) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("bpm");
    QStringList files;
    std::vector<double> expected;
    for (int bpm : {90, 120, 150}) {
        const QString beat = File(QStringLiteral("beat%1.wav").arg(bpm));
        const QString out = File(QStringLiteral("click%1.wav").arg(bpm));
        Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", beat, "synth", "0.03", "square", "900", "pad", "0",
             QString::number(60.0 / bpm - 0.03, 'f', 6)});
        Sox({beat, out, "repeat", QString::number(bpm * 90 / 60)});
        const auto raw = test::RunTool("sox", {out, "-t", "raw", "-r", "44100", "-e", "float", "-b", "32", "-c", "1", "-"});
        const auto r = test::RunTool("bpm", {"-m", "50", "-x", "200"}, raw.out);
        expected.push_back(QString::fromUtf8(r.out).trimmed().toDouble());
        ASSERT_NEAR(expected.back(), bpm, 2) << "bpm-tools";
        files << out;
    }
    const QString silent = File("silent.wav");
    Sox({"-n", "-r", "44100", "-c", "1", silent, "trim", "0", "30"});
    AddRows(files + QStringList{silent});
    RunScan("ScanBPM1");
    ASSERT_FALSE(Dlg->Messages.isEmpty());
    EXPECT_TRUE(Dlg->Messages.back().startsWith("Finished|Operation completed. 4 files processed."));
    EXPECT_TRUE(Dlg->Messages.back().contains("1 file(s) could not be handled"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Stored(files[i]).BPM.toDouble(), expected[size_t(i)], 1) << files[i].toStdString();
        // The row's library entry shows it.
        EXPECT_EQ(Form->Library().Row(i)->E.BPM, Stored(files[i]).BPM);
    }
    const auto r = test::RunTool("sqlite3", {File("tracks.db"), "SELECT count(*) FROM tracks WHERE fn LIKE '%silent%'"});
    EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), "0");
}

// Skip rules (mix point 0 counts as stored, a BPM of one blank does not)
// and removing with No and Yes.
TEST_F(ScanTest, SkipAndRemoveRules) {
    KX_NEED_TOOL("sox");
    const QString track = MakeTrack("s.wav");
    AddRows({track});
    TPlaylistEntry e = Stored(track);
    e.MixPoint = 0;
    e.BPM = " ";
    e.CueIn = 5;
    ASSERT_TRUE(SaveTrackInfo(track, e, 8));
    RunScan("ScanMix1"); // skip checked: 0 is a stored mix point
    EXPECT_EQ(Stored(track).MixPoint, 0);
    RunScan("ScanSilence1"); // a cue-in is stored: skipped
    EXPECT_EQ(Stored(track).CueIn, 5);
    RunScan("ScanSilence1", [](TScanFormBase& f) { f.cbSkip->setChecked(false); });
    EXPECT_NEAR(Stored(track).CueIn, 575, 15);
    // Remove, answered No: nothing changes, no thread starts.
    Dlg->Answers = {TBaseAnswer::No};
    Form->ExecDialog = [&](QDialog* d) {
        auto& f = *static_cast<TScanFormBase*>(d);
        f.cbRemove->setChecked(true);
        f.Button1->click();
        EXPECT_TRUE(f.Button1->isEnabled());
        EXPECT_TRUE(f.Job().Threads().empty());
    };
    Form->Action("ScanMix1")->trigger();
    EXPECT_EQ(Stored(track).MixPoint, 0);
    EXPECT_TRUE(Dlg->Messages.back().startsWith("Delete|This operation will delete Mix markers"));
    Dlg->Answers = {TBaseAnswer::Yes};
    RunScan("ScanMix1", [](TScanFormBase& f) { f.cbRemove->setChecked(true); });
    EXPECT_EQ(Stored(track).MixPoint, -1);
    Dlg->Answers = {TBaseAnswer::Yes};
    RunScan("ScanBPM1", [](TScanFormBase& f) {
        f.cbRemove->setChecked(true);
        f.cbSkip->setChecked(false);
    });
    EXPECT_EQ(Stored(track).BPM, " ");
    EXPECT_EQ(Form->Library().Row(0)->E.BPM, " ");
}

// A track that stays under the threshold everywhere, or after a short loud
// start, has its last sound at or near its start: such a point would start
// the next item at once, so the scan stores no mix point (the category's mix
// applies), also over one stored before. A track quiet only in its second
// half keeps its point.
TEST_F(ScanTest, APointInTheFirstHalfIsNoMixPoint) {
    KX_NEED_TOOL("sox");
    const struct {
        const char* name;
        QStringList fx;
        int mixMs; // -1: none stored
    } cases[] = {
        {"quiet.wav", {"synth", "4", "sine", "440", "vol", "-20dB"}, -1},
        {"loud_start.wav",
         {"synth", "1", "sine", "440", "vol", "0.9", ":", "synth", "3", "sine", "440", "vol", "-25dB"},
         -1},
        {"quiet_end.wav",
         {"synth", "3", "sine", "440", "vol", "0.9", ":", "synth", "1", "sine", "440", "vol", "-25dB"},
         1000},
    };
    QStringList files;
    for (const auto& c : cases) {
        files << File(c.name);
        Sox(QStringList{"-n", "-r", "44100", "-c", "2", "-b", "16", files.back()} + c.fx);
        TPlaylistEntry e = Stored(files.back());
        e.MixPoint = 700;
        ASSERT_TRUE(SaveTrackInfo(files.back(), e, 8));
    }
    AddRows(files);
    RunScan("ScanMix1", [](TScanFormBase& f) { f.cbSkip->setChecked(false); });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].mixMs < 0) {
            EXPECT_EQ(Stored(files[qsizetype(i)]).MixPoint, -1);
        } else {
            EXPECT_NEAR(Stored(files[qsizetype(i)]).MixPoint, cases[i].mixMs, 10);
        }
    }
}

// No row selected: the first tick completes with 0 files. Stop then Start
// again starts from 0; the threshold is written back at close.
TEST_F(ScanTest, EmptySelectionStopThenStartAndThreshold) {
    Form->ExecDialog = [&](QDialog* d) {
        auto& f = *static_cast<TScanFormBase*>(d);
        EXPECT_DOUBLE_EQ(f.uMixThreshold->value(), -14.0);
        f.Button1->click();
        EXPECT_EQ(f.Job().Threads().size(), 1u);
        Clock.Advance(300);
        EXPECT_EQ(Dlg->Messages.back(), "Finished|Operation completed. 0 file(s) processed.");
        EXPECT_TRUE(f.Button1->isEnabled());
        f.Button1->click();
        f.Button2->click();
        EXPECT_TRUE(f.Button1->isEnabled());
        EXPECT_FALSE(f.Button2->isEnabled());
        f.Button1->click();
        EXPECT_EQ(f.Job().ScanProgressCount(), f.Job().ScanTotal());
        f.uMixThreshold->setValue(-20.5);
        // screenshot of the dialog as the Tools menu (frm_basemain_scans) opens it
        test::SaveScreenshot(f.grab().toImage(), "base_frm_scans");
        f.reject();
    };
    Form->Action("ScanMix1")->trigger();
    EXPECT_DOUBLE_EQ(Ini.MixThreshold(), -20.5);
}

// The BPM dialog closes while its threads run and the row is deleted
// meanwhile: the result finds no entry and nothing faults; closing the
// window awaits the threads.
TEST_F(ScanTest, BpmDialogClosedAndRowDeletedMidRun) {
    KX_NEED_TOOL("sox");
    QStringList files;
    const QString base = File("b0.wav");
    Sox({"-n", "-r", "44100", "-c", "1", base, "synth", "0.03", "square", "900", "pad", "0", "0.47", "repeat", "120"});
    for (int i = 0; i < 6; ++i) {
        files << File(QStringLiteral("b%1x.wav").arg(i));
        ASSERT_TRUE(QFile::copy(base, files.back()));
    }
    AddRows(files);
    Form->ExecDialog = [&](QDialog* d) {
        auto& f = *static_cast<TScanFormBase*>(d);
        f.Button1->click();
        f.reject();
    };
    Form->Action("ScanBPM1")->trigger();
    Form->DeleteClick();
    Form->close();
    Form.reset(); // awaits the threads; later results find no window
    ProcessMainThreadQueue();
}

} // namespace
