// The main window over its files: presets (the advertisement pieces, the
// rules of loading), Listsmith.ini, preset names, the saved copy, the
// messages with a player on the message layer, and the screenshots.
#include "listsmith/tests/listsmith_fixture.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "listsmith/LSMMain.h"
#include "listsmith/frmLsmLog.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_instance.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_ini.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

using namespace kx;
using namespace kx::test;

namespace {

// Drives the main window through its controls and handlers and checks the files, texts and
// messages that result. SetUp builds separate program and data folders under the fixture's folder
// and points the program at them, which has to happen before a window exists. Make then creates
// the log window and the main window and collects error texts in Errors instead of showing them; a
// test goes on with FormShow. Settings files that a window should read are written before its
// Make, and results are read back from disk or from the controls.
class ListsmithWindow : public TListsmithFixture {
protected:
    // Both end in a slash, so file names are appended directly.
    QString Prog, Data;
    // Grows over the whole test; clear it before counting the errors of a later step.
    QStringList Errors;
    std::unique_ptr<TForm3> LogWnd;
    std::unique_ptr<TListsmithWnd> W;

    void SetUp() override {
        TListsmithFixture::SetUp();
        Prog = Path("prog/");
        Data = Path("data/");
        QDir().mkpath(Prog + "Lang/En");
        QDir().mkpath(Prog + "Presets/Generator");
        QDir().mkpath(Data + "Presets/Generator");
        const QString src = QStringLiteral(KX_SOURCE_DIR) + "/data/";
        QFile::copy(src + "Lang/En/lang_g.ini", Prog + "Lang/En/lang_g.ini");
        QFile::copy(src + "Presets/Generator/Default.prs.1", Prog + "Presets/Generator/Default.prs.1");
        QFile::copy(src + "Presets/Generator/Default.prs.1", Data + "Presets/Generator/Default.prs.1");
        SetDataFolders(Prog, Data);
    }
    void TearDown() override {
        // The main window was given a plain pointer to the log window, so it goes first.
        W.reset();
        LogWnd.reset();
    }

    // A further call destroys the window made before, so a reference from an earlier call must not
    // be used afterwards.
    TListsmithWnd& Make(const QStringList& args = {}) {
        LogWnd = std::make_unique<TForm3>();
        W = std::make_unique<TListsmithWnd>(ListsmithCommandLine(args), LogWnd.get());
        // Set before FormCreate, so that an error during creation is collected too and no box
        // waits for an answer.
        W->Ports.ErrorBox = [this](const QString& text, const QString&) { Errors << text; };
        W->FormCreate();
        return *W;
    }

    QString Preset(const QString& name) const { return Data + "Presets/Generator/" + name + ".prs"; }
    // Replaces the whole file. A failed open ends only this helper; the test goes on, marked as
    // failed.
    void WriteText(const QString& file, const QString& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
};

TEST_F(ListsmithWindow, AdvertisementListsArePiecesOf2000CharactersWithoutStalePieces) {
    TListsmithWnd& w = Make();
    w.FormShow();
    // Three lines, 4500 characters with their "?"; the first piece ends in
    // the blank of a path.
    const QStringList lines{"/ads/first" + QString(1989, 'a') + " ", "/ads/second " + QString(1986, 'b'),
                            QString(498, 'c') + " "};
    // With its "?" the first line has 2001 characters, the second 1999, the third 500. The cuts at
    // 2000 and 4000 thus put the first "?" at the start of the second piece and end that piece
    // with the second "?"; 500 characters remain for the third.
    ASSERT_EQ(JoinAdLists(lines).size(), 4500);
    w.Memo1->setPlainText(lines.join('\n'));
    w.ComboBox1->setEditText("Long");
    w.Button1Click();
    TKxIniFile ini(Preset("Long"));
    EXPECT_EQ(ini.ReadSection("Step6"), QStringList({"IsAds", "Lists", "Lists1", "Lists2"}));
    // The comparison includes the blanks at the ends of lines, so neither a cut nor the reading
    // may trim them.
    EXPECT_EQ(ReadPresetFile(Preset("Long")).AdLists, lines);
    // A later, shorter list: the old pieces go.
    w.Memo1->setPlainText("/ads/one.m3u8");
    w.Button1Click();
    EXPECT_EQ(TKxIniFile(Preset("Long")).ReadSection("Step6"), QStringList({"IsAds", "Lists"}));
    EXPECT_EQ(ReadPresetFile(Preset("Long")).AdLists, QStringList{"/ads/one.m3u8"});
    // Keys the save does not write stay.
    TKxIniFile more(Preset("Long"));
    more.WriteString("Extra", "Note", "kept");
    // The extra key has to be on disk before the next save, which must leave it there.
    more.UpdateFile();
    w.Button1Click();
    EXPECT_EQ(TKxIniFile(Preset("Long")).ReadString("Extra", "Note"), "kept");
    // A saved preset stands first in the box.
    EXPECT_EQ(w.ComboBox1->findText("Long"), 0);
}

TEST_F(ListsmithWindow, LoadingAPresetRunsTheRulesAndHoldsValuesToTheControls) {
    TListsmithWnd& w = Make();
    w.FormShow();
    // Values beyond the controls on purpose: 5000 minutes become 1440, hour 30 becomes 23,
    // rotation interval 0 becomes 1 and jingle interval 500 becomes 100.
    WriteText(Preset("Both"),
              "[Step1]\nType=2\nCount=5000\nStartTime=30\nIsStartTime=1\nTrackSrc=1\nBasePath=/lib.xml\n"
              "[Step2]\nDontRepeat=1\nNoRepeatArtists=1\nType=2\nComment=rock\n"
              "[Step3]\nIsRotation=1\nType=2\nNumTrack=0\n[Step4]\nIsJingles=0\nNumTrack=500\n"
              "[Step5]\nIsClock=1\n[Step6]\nIsAds=1\nLists=a?b?c\n");
    w.ComboBox1->addItem("Both");
    w.ComboBox1->setCurrentText("Both");
    w.ComboBox1Select();
    // The file sets both repeat rules, which exclude each other; the artist rule wins.
    EXPECT_FALSE(w.CheckBox2->isChecked());
    EXPECT_TRUE(w.CheckBox3->isChecked());
    EXPECT_TRUE(w.cbTime->isChecked());
    EXPECT_EQ(w.UpDown4->value(), 1440);
    EXPECT_EQ(w.udBegTime->value(), 23);
    EXPECT_EQ(w.UpDown1->value(), 1);
    // Limited although the jingle step is switched off in the preset.
    EXPECT_EQ(w.UpDown2->value(), 100);
    EXPECT_TRUE(w.RadioButton2->isChecked());
    EXPECT_TRUE(w.edComment->isEnabled());
    EXPECT_TRUE(w.cbList_r->isEnabled());
    EXPECT_FALSE(w.Edit5->isEnabled());
    EXPECT_TRUE(w.cbClock->isEnabled());
    EXPECT_TRUE(w.Edit6->isEnabled());
    EXPECT_EQ(w.Memo1->toPlainText(), "a\nb"); // text after the last "?" is dropped
    EXPECT_EQ(w.Label15->text(), w.Strings().s2);
    // Count mode: the start hour and the two time-only steps are disabled,
    // their checked states kept.
    w.cbTrack->setChecked(true);
    EXPECT_FALSE(w.udBegTime->isEnabled());
    EXPECT_FALSE(w.cbClock->isEnabled());
    EXPECT_TRUE(w.cbClock->isChecked());
    const TGeneratorSettings s = w.ReadSettingsFromForm();
    // The settings follow the check mark, not whether the box is enabled, so count mode still
    // reports the time signal as chosen.
    EXPECT_TRUE(s.TimeSignal);
    EXPECT_EQ(s.SourcePath, "/lib.xml");
    EXPECT_EQ(s.RotationInterval, 1);
    // Clicking one repeat rule unchecks the other.
    w.CheckBox2->click();
    EXPECT_TRUE(w.CheckBox2->isChecked());
    EXPECT_FALSE(w.CheckBox3->isChecked());
}

TEST_F(ListsmithWindow, OptionsAreLimitedAndWrittenAtClose) {
    WriteText(Data + "Listsmith.ini",
              "[Options]\nMinTime=9\nFindTime=-3\nTryCount=70000\nFindTry=3\nCfadeLen=4\n");
    TListsmithWnd& w = Make();
    w.FormShow();
    // Each option is held to its own range: 9 comes down to 5, -3 up to 0, 70000 down to 50000 and
    // 3 up to 10, while 4 is kept.
    EXPECT_EQ(w.ReadSettingsFromForm().Options.MinTime, 5);
    EXPECT_EQ(w.ReadSettingsFromForm().Options.FindTime, 0);
    EXPECT_EQ(w.ReadSettingsFromForm().Options.TryCount, 50000);
    EXPECT_EQ(w.ReadSettingsFromForm().Options.FindTry, 10);
    EXPECT_EQ(w.ReadSettingsFromForm().Options.CfadeLen, 4);
    EXPECT_EQ(w.TrackLabel3->text(), "50.0K");
    EXPECT_FALSE(w.PageControl1->isTabVisible(6));
    w.ComboBox1->setEditText("Evening");
    w.FormClose();
    TKxIniFile ini(Data + "Listsmith.ini");
    EXPECT_EQ(ini.ReadSection("Options"),
              QStringList({"MinTime", "FindTime", "TryCount", "FindTry", "CfadeLen", "LastPreset"}));
    // The limited value is written back, not the 9 read at the start.
    EXPECT_EQ(ini.ReadInteger("Options", "MinTime"), 5);
    // The name comes from the edit text; no preset called Evening was saved.
    EXPECT_EQ(ini.ReadString("Options", "LastPreset"), "Evening");
}

TEST_F(ListsmithWindow, PresetNamesStayInThePresetFolder) {
    // Both slashes are refused, as are a blank and an empty name, while a dot inside a name is
    // allowed.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"Evening", true}, {"../x", false}, {"a/b", false}, {"a\\b", false},
                 {"..", false},     {" ", false},    {"", false},    {"ok.name", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsValidPresetName(c.name), c.valid) << c.name;
    TListsmithWnd& w = Make();
    w.FormShow();
    w.ComboBox1->setEditText("../x");
    w.Button1Click();
    EXPECT_EQ(Errors.size(), 1);
    // This is where "../x" would lead from the Generator folder.
    EXPECT_FALSE(QFile::exists(Data + "Presets/x.prs"));
    w.Button2Click();
    // A last preset that names a file elsewhere is not loaded.
    WriteText(Data + "Presets/x.prs", "[Step1]\nCount=77\n");
    WriteText(Data + "Listsmith.ini", "[Options]\nLastPreset=../x\n");
    Errors.clear();
    Make().FormShow();
    // Reads through W, since the call to Make has replaced the window behind w.
    EXPECT_NE(W->UpDown3->value(), 77);

    const struct {
        QStringList args;
        bool unattended;
        const char* preset;
    } lines[] = {{{}, false, ""},
                 {{" ", "hidden", "Night"}, true, "Night"},
                 {{" ", "Hidden", "Night"}, false, "Night"}};
    // The word "hidden" must match in case. A different spelling leaves the run attended, but the
    // preset name after it is still taken.
    for (const auto& l : lines) {
        const TListsmithCommandLine c = ListsmithCommandLine(l.args);
        EXPECT_EQ(c.Unattended, l.unattended);
        EXPECT_EQ(c.PresetName, l.preset);
    }
}

TEST_F(ListsmithWindow, GeneratesAndSavesTheOutputsBytes) {
    const QString lib = WriteLibrary("lib.xml", Music(3));
    TListsmithWnd& w = Make();
    w.FormShow();
    w.RadioButton2->setChecked(true);
    w.Edit1->setText(lib);
    // Five tracks without repeats cannot come from a library of three, so the first run must fail;
    // asking for three then succeeds.
    w.UpDown3->setValue(5);
    w.CheckBox2->setChecked(true);
    w.Button8Click();
    EXPECT_EQ(w.Label15->text(), "error");
    EXPECT_EQ(w.ExitCode(), 1);
    EXPECT_EQ(Errors, QStringList{w.Strings().s0});
    EXPECT_EQ(w.Label13->text(), w.Strings().SourceSize(3));
    EXPECT_TRUE(LogWnd->Lines().contains("Tracks source: 3 tracks loaded"));
    w.UpDown3->setValue(3);
    w.Button8Click();
    EXPECT_EQ(w.Label15->text(), "OK");
    EXPECT_EQ(w.ExitCode(), 1); // never set back
    for (const char* name : {"copy.m3u8", "copy.m3u"}) {
        const QString target = Path(name);
        // Old content shows that the copy replaces an existing file.
        WriteText(target, "old");
        w.Ports.SaveFileName = [&](const QString&, const QString&) { return target; };
        w.Button9Click();
        QFile a(w.OutputFile()), b(target);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytes = b.readAll();
        // The copy equals the output under either extension; the name does not change the
        // encoding.
        EXPECT_EQ(bytes, a.readAll());
        // The two bytes are the byte order mark of little-endian UTF-16.
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    }
}

// The messages over the message layer, with a fake player endpoint.
TEST_F(ListsmithWindow, MessagesWithAPlayer) {
    ipc::UseToolkitMainThread();
    // Declared before the player endpoint, whose handler writes to it, so it outlives that
    // endpoint.
    QList<QList<int32_t>> got;
    auto player = ipc::TIpcEndpoint::Open(-1, [&got](const ipc::TIpcMessage& m) {
        got << QList<int32_t>{int32_t(m.Msg), m.WParam, m.LParam};
        return 1;
    });
    ASSERT_TRUE(player);
    TListsmithWnd& w = Make();
    auto endpoint = ConnectWindow(w, -1);
    ASSERT_TRUE(endpoint);
    bool closed = false;
    w.OnClosed = [&closed] { closed = true; };
    w.FormShow();

    // No player yet: said so, nothing sent.
    Errors.clear();
    w.Button11Click();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("No player runs")) << Errors[0].toStdString();
    int32_t answer = 0;
    ASSERT_TRUE(player->Send(endpoint->Id(), WM_PING, 0, 0, 5000, &answer));
    EXPECT_EQ(answer, kListsmithPingAnswer);
    // The message carries the player's endpoint id first and the check value second.
    ASSERT_TRUE(
        player->Send(endpoint->Id(), WM_PLAYER_HANDLE, player->Id(), kListsmithCheckValue, 5000, &answer));
    EXPECT_EQ(w.PlayerHandle(), player->Id());
    EXPECT_FALSE(closed);
    // Neither the ping nor the handle makes the window send anything to the player, so the list
    // below holds the button's message alone.
    EXPECT_TRUE(got.isEmpty());
    w.Button11Click();
    EXPECT_EQ(got, (QList<QList<int32_t>>{{int32_t(WM_LOAD_PLAYLIST_FILE), 0, 0}}));

    // WM_CLOSE_REQUEST closes and writes the options.
    w.ComboBox1->setEditText("Closing");
    ASSERT_TRUE(player->Send(endpoint->Id(), ipc::WM_CLOSE_REQUEST, 0, 0, 5000, &answer));
    EXPECT_TRUE(closed);
    EXPECT_EQ(TKxIniFile(Data + "Listsmith.ini").ReadString("Options", "LastPreset"), "Closing");

    // A wrong check value ends the program; the handle is kept all the same.
    TListsmithWnd& other = Make();
    bool otherClosed = false;
    other.OnClosed = [&otherClosed] { otherClosed = true; };
    other.FormShow();
    // Calls the handler directly, so this window needs no endpoint and 4321 need not belong to
    // one.
    other.WndProc(WM_PLAYER_HANDLE, 4321, kListsmithCheckValue + 1);
    EXPECT_TRUE(otherClosed);
    EXPECT_EQ(other.PlayerHandle(), 4321);

    // Started by hand (no handle): the player is the endpoint the data
    // folder's alias names; an alias naming no endpoint is no player.
    TListsmithWnd& byHand = Make();
    auto byHandEndpoint = ConnectWindow(byHand, -1);
    ASSERT_TRUE(byHandEndpoint);
    byHand.FormShow();
    // Emptied because the earlier button press left the same message, which would hide a missing
    // one.
    got.clear();
    Errors.clear();
    ASSERT_TRUE(ipc::PublishDataFolderAlias(DataFolder(), player->Id()));
    byHand.Button11Click();
    EXPECT_EQ(got, (QList<QList<int32_t>>{{int32_t(WM_LOAD_PLAYLIST_FILE), 0, 0}}));
    EXPECT_TRUE(Errors.isEmpty());
    ASSERT_TRUE(ipc::PublishDataFolderAlias(DataFolder(), 999999));
    byHand.Button11Click();
    // Withdrawn under the id it was published with, before the last check, so the alias does not
    // remain when that check fails.
    ipc::WithdrawDataFolderAlias(DataFolder(), 999999);
    EXPECT_EQ(Errors.size(), 1);
}

TEST_F(ListsmithWindow, Screenshots) {
    TListsmithWnd& w = Make();
    w.FormShow();
    w.show();
    // Covers the first six pages; the page at index 6 is left out, being hidden in the options
    // test.
    for (int i = 0; i < 6; ++i) {
        w.PageControl1->setCurrentIndex(i);
        SaveScreenshot(w.grab().toImage(), QString("LSMMain_step%1").arg(i + 1));
    }
    EXPECT_EQ(w.cbTrack->text(), "Number of tracks"); // translated from lang_g.ini
    EXPECT_EQ(w.RadioButton3->text(), w.cbRand_r->text());
    LogWnd->Log("Started");
    LogWnd->Log("Tracks source: 3 tracks loaded");
    LogWnd->show();
    SaveScreenshot(LogWnd->grab().toImage(), "frmLsmLog");
}

} // namespace
