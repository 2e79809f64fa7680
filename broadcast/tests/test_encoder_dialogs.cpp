// The encoder editor, its connection wizard and the custom-encoder dialog:
// the editor's cases run once over its logic and once through the widgets
// (typing, list choice, clicks); the wizard's address forms are written and
// read back; deleting a custom encoder moves the outputs that use it.
#include "broadcast/frm_customencoders.h"
#include "broadcast/frm_encoderedit.h"
#include "broadcast/frm_encoderwizard.h"
#include "foundation/ov_broadcast.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/KxPageControl.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <functional>
#include <memory>

using namespace kx;

namespace {

// Two custom encoders and one output on each listed format.
void AddCustomEncoders(TBroadcastSettings& s, int n) {
    // The index runs through all three fields, so encoder 1 is recognised by "Custom1", "enc1 -"
    // or "audio/x-1".
    for (int i = 0; i < n; ++i) {
        TCustomEncoder& e = s.CustomEncoders->Add();
        e.Name = QStringLiteral("Custom%1").arg(i);
        e.CommandLine = QStringLiteral("enc%1 -").arg(i);
        e.ContentType = QStringLiteral("audio/x-%1").arg(i);
    }
}

// The lock ends with the function, but the reference stays in use: tests set more fields through
// it and read the stored result from it after OK.
TBroadcastOutput& AddOutput(TBroadcastSettings& s, const QString& server, int format = 0, int bitrate = 128) {
    TBroadcastLock lock;
    TBroadcastOutput& o = s.BOutputs->Add();
    o.sServer = server;
    o.iFormat = format;
    o.iBitrate = bitrate;
    o.bEnabled = true;
    return o;
}

// One way of working the editor: its logic directly, or its widgets.
class TEditorDriver {
public:
    // Cases own their driver through a pointer to this base, so deleting it has to reach the
    // derived destructor.
    virtual ~TEditorDriver() = default;
    // An idx of -1 opens the editor for a new output.
    virtual void Open(TBroadcastSettings& s, int idx) = 0;
    // Replaces the server text by typing; Backspaces(n) deletes at its end.
    virtual void TypeServer(const QString& text) = 0;
    virtual void Backspaces(int n) = 0;
    // Takes a position in the shown list, which differs from the stored format number from
    // position 6 on.
    virtual void ChooseFormat(int pos) = 0;
    virtual void TypeDisplayName(const QString& text) = 0;
    // OK on an output whose encoder runs or not; the restarts asked for
    // (and answered Yes).
    virtual QList<int> Ok(bool running) = 0;
    virtual QStringList Formats() const = 0;
    virtual int FormatPos() const = 0;
    virtual bool FormatEnabled() const = 0;
};

// Calls the logic the way the form's controls would, so that a case gives the same results without
// any window.
class TLogicDriver : public TEditorDriver {
public:
    void Open(TBroadcastSettings& s, int idx) override { L.Load(&s, idx); }
    void TypeServer(const QString& text) override {
        // Goes through the empty text and every prefix, as typing does. "WMA=" arrives as W, WM,
        // WMA and WMA=, so the logic also meets the stages before the prefix is complete.
        L.SetServer({});
        for (qsizetype i = 1; i <= text.size(); ++i) L.SetServer(text.left(i));
    }
    void Backspaces(int n) override {
        for (int i = 0; i < n; ++i) L.SetServer(L.F.Server.chopped(1));
    }
    void ChooseFormat(int pos) override { L.SetFormat(pos); }
    void TypeDisplayName(const QString& text) override {
        // The value is put in place directly, so the logic has to be told which field changed;
        // that decides whether a restart is due.
        L.F.DisplayName = text;
        L.Edited(TEncoderEditLogic::TField::DisplayName);
    }
    QList<int> Ok(bool running) override {
        // Save tells whether the encoder should restart. Turned into a list holding the index, the
        // answer compares directly with the restarts collected by the widget driver.
        const bool restart = L.Save([running](int) { return running; });
        return restart ? QList<int>{L.Idx()} : QList<int>{};
    }
    QStringList Formats() const override { return L.FormatList(); }
    int FormatPos() const override { return L.F.FormatPos; }
    bool FormatEnabled() const override { return L.FormatListEnabled(); }
    TEncoderEditLogic L;
};

// Works the real form with keys and clicks, and replaces its question and its restart with
// recorders, so no message box opens.
class TWidgetDriver : public TEditorDriver {
public:
    void Open(TBroadcastSettings& s, int idx) override {
        F = std::make_unique<TEncoderEditFrm>();
        F->BroadcastSettings = &s;
        F->Idx = idx;
        // Reads Running when the form asks, not when the form is opened; so Ok can still set it
        // just before the click.
        F->IsRunning = [this](int) { return Running; };
        F->AskRestart = [this](const QString& text) {
            Asked << text;
            return true;
        };
        F->RestartEncoder = [this](int index) { Started << index; };
        F->show();
    }
    void TypeServer(const QString& text) override {
        F->ed_server->setFocus();
        F->ed_server->selectAll();
        // Deleting first lets the form see the empty text too, as the logic driver does.
        QTest::keyClick(F->ed_server, Qt::Key_Delete);
        QTest::keyClicks(F->ed_server, text);
    }
    void Backspaces(int n) override {
        F->ed_server->setFocus();
        // Moves the cursor to the end and drops the selection; with text still selected the first
        // Backspace would delete all of it.
        F->ed_server->end(false);
        for (int i = 0; i < n; ++i) QTest::keyClick(F->ed_server, Qt::Key_Backspace);
    }
    void ChooseFormat(int pos) override {
        // the list opened with the keyboard and walked to the entry
        F->cbFormat->setFocus();
        const int from = F->cbFormat->currentIndex();
        // Only one of the two loops runs. From position 0 to 6 it presses Down six times, so each
        // entry on the way is selected in passing.
        for (int i = from; i < pos; ++i) QTest::keyClick(F->cbFormat, Qt::Key_Down);
        for (int i = from; i > pos; --i) QTest::keyClick(F->cbFormat, Qt::Key_Up);
    }
    void TypeDisplayName(const QString& text) override {
        F->edDisplayName->setFocus();
        QTest::keyClicks(F->edDisplayName, text);
    }
    QList<int> Ok(bool running) override {
        Running = running;
        QTest::mouseClick(F->Button1, Qt::LeftButton);
        EXPECT_EQ(F->result(), QDialog::Accepted);
        // Every question is answered Yes, so there must be as many restarts as questions.
        EXPECT_EQ(Asked.size(), Started.size());
        return Started;
    }
    QStringList Formats() const override {
        QStringList out;
        for (int i = 0; i < F->cbFormat->count(); ++i) out << F->cbFormat->itemText(i);
        return out;
    }
    int FormatPos() const override { return F->cbFormat->currentIndex(); }
    bool FormatEnabled() const override { return F->cbFormat->isEnabled(); }
    std::unique_ptr<TEncoderEditFrm> F;
    bool Running = false;
    QStringList Asked;
    QList<int> Started;
};

// A case receives a factory instead of a finished driver, because some open the editor a second
// time to read back what was stored.
struct TEditorCase {
    const char* Name;
    std::function<void(TBroadcastSettings& s, std::function<std::unique_ptr<TEditorDriver>()> make)> Run;
};

// A radio button takes clicks on its circle and caption only.
void ClickRadio(QRadioButton* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2)); }

// Positions 0 to 5 are also the stored numbers. 6 is stored for WMA, so custom encoders are stored
// from 7 on though they start at list position 6.
const QStringList kFixed{"MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS"};

const TEditorCase kEditorCases[] = {
    {"a bit rate not in the list is stored as 128",
     [](TBroadcastSettings& s, auto make) {
         // 100 is not among the rates the list offers, so saving without touching anything already
         // changes the stored value.
         AddOutput(s, "host:8000", 0, 100);
         auto d = make();
         d->Open(s, 0);
         EXPECT_TRUE(d->Ok(false).isEmpty());
         EXPECT_EQ(s.BOutputs->GetItem(0).iBitrate(), 128);
     }},
    {"the first custom encoder is list position 6 and stored as 7",
     [](TBroadcastSettings& s, auto make) {
         AddCustomEncoders(s, 2);
         AddOutput(s, "host:8000");
         auto d = make();
         d->Open(s, 0);
         EXPECT_EQ(d->Formats(), (kFixed + QStringList{"Custom0", "Custom1"}));
         d->ChooseFormat(6);
         d->Ok(false);
         EXPECT_EQ(s.BOutputs->GetItem(0).iFormat(), 7);
         auto again = make();
         // The way back: the stored 7 has to select position 6 again.
         again->Open(s, 0);
         EXPECT_EQ(again->FormatPos(), 6);
     }},
    {"a WMA address adds, selects and locks WMA; deleting it restores the format",
     [](TBroadcastSettings& s, auto make) {
         AddCustomEncoders(s, 1);
         AddOutput(s, "host:8000", 7 + 0);
         auto d = make();
         d->Open(s, 0);
         EXPECT_EQ(d->FormatPos(), 6);
         // WMA goes behind the custom encoders: six fixed formats and one custom make its position
         // 7. This is a place in the list and not the custom encoder stored as 7.
         d->TypeServer("WMA=");
         EXPECT_EQ(d->Formats(), (kFixed + QStringList{"Custom0", "WMA"}));
         EXPECT_EQ(d->FormatPos(), 7);
         EXPECT_FALSE(d->FormatEnabled());
         // The first Backspace already breaks the prefix and the rest empties the field. The
         // custom encoder chosen before must return by itself, as nobody picks a format here.
         d->Backspaces(4);
         EXPECT_EQ(d->Formats(), (kFixed + QStringList{"Custom0"}));
         EXPECT_EQ(d->FormatPos(), 6);
         EXPECT_TRUE(d->FormatEnabled());
         // WMA kept is stored as 6, whatever its place in the list
         d->TypeServer("WMA=80;5");
         d->Ok(false);
         EXPECT_EQ(s.BOutputs->GetItem(0).iFormat(), 6);
     }},
    {"only the display name of a running output changed: no question",
     [](TBroadcastSettings& s, auto make) {
         AddOutput(s, "host:8000");
         auto d = make();
         d->Open(s, 0);
         d->TypeDisplayName("Main");
         // The encoder does run, so the empty list comes from the kind of field and not from an
         // idle output.
         EXPECT_TRUE(d->Ok(true).isEmpty());
         EXPECT_EQ(s.BOutputs->GetItem(0).sDisplayName(), "Main");
     }},
    {"a changed server of a running output asks, and Yes restarts it",
     [](TBroadcastSettings& s, auto make) {
         AddOutput(s, "host:8000");
         AddOutput(s, "other:8000");
         auto d = make();
         // Opens the second output, so that a restart of index 1 cannot be mistaken for a default
         // of 0.
         d->Open(s, 1);
         d->TypeServer("newhost:8000");
         EXPECT_EQ(d->Ok(true), QList<int>{1});
         EXPECT_EQ(s.BOutputs->GetItem(1).sServer(), "newhost:8000");
     }},
    {"a changed server of an output that is not running: no question",
     [](TBroadcastSettings& s, auto make) {
         AddOutput(s, "host:8000");
         auto d = make();
         d->Open(s, 0);
         d->TypeServer("newhost:8000");
         EXPECT_TRUE(d->Ok(false).isEmpty());
     }},
    {"a new output is appended with the form's defaults",
     [](TBroadcastSettings& s, auto make) {
         AddOutput(s, "host:8000");
         auto d = make();
         // Nothing is loaded from an output here, so the values checked below are the form's own.
         // The relay address ":" is an empty host and an empty port joined.
         d->Open(s, -1);
         d->TypeServer("new:9000");
         d->Ok(true);
         ASSERT_EQ(s.BOutputs->Count(), 2);
         const TBroadcastOutput& o = s.BOutputs->GetItem(1);
         EXPECT_EQ(o.sServer(), "new:9000");
         EXPECT_EQ(o.ReconnectMS(), 10000);
         EXPECT_EQ(o.iBitrate(), 128);
         EXPECT_EQ(o.iSampleRate(), 44100);
         EXPECT_EQ(o.sCustomTitleFormat(), "%artist - %title");
         EXPECT_EQ(o.sRelayAddress(), ":");
     }},
};

// The parameter selects the driver: true for the widgets, false for the logic.
class EncoderEditCases : public ::testing::TestWithParam<bool> {};

TEST_P(EncoderEditCases, EveryCaseHolds) {
    const bool widgets = GetParam();
    for (const TEditorCase& c : kEditorCases) {
        SCOPED_TRACE(c.Name);
        // Fresh settings for each case, since the cases count outputs and address them by index.
        TBroadcastSettings s;
        // A case may call this more than once, and every call gives a new driver of the same kind.
        c.Run(s, [widgets]() -> std::unique_ptr<TEditorDriver> {
            if (widgets) return std::make_unique<TWidgetDriver>();
            return std::make_unique<TLogicDriver>();
        });
    }
}

INSTANTIATE_TEST_SUITE_P(LogicAndWidgets, EncoderEditCases, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Widgets" : "Logic"; });

TEST(EncoderEdit, RestartFieldsAreExactlyTheListedOnes) {
    using TF = TEncoderEditLogic::TField;
    // True marks a field that makes a restart due. A field added to the logic needs an entry here,
    // as the test covers only what the table lists.
    const std::pair<TF, bool> fields[] = {
        {TF::Server, true},      {TF::Password, true},          {TF::Public, true},
        {TF::Format, true},      {TF::Bitrate, true},           {TF::SampleRate, true},
        {TF::Channels, true},    {TF::MetaEncoding, true},      {TF::OverrideInfo, true},
        {TF::Title, true},       {TF::Url, true},               {TF::Genre, true},
        {TF::Description, true}, {TF::ICQ, true},               {TF::AIM, true},
        {TF::IRC, true},         {TF::DisplayName, false},      {TF::DoNotSendMetadata, false},
        {TF::UseCustomTitleFormat, false}, {TF::CustomTitleFormat, false}, {TF::Reconnect, false},
        {TF::Statistics, false}};
    TBroadcastSettings s;
    AddOutput(s, "host:8000");
    for (auto [f, restarts] : fields) {
        // A new logic for each field, so that a change noted for one cannot count for the next.
        TEncoderEditLogic l;
        l.Load(&s, 0);
        l.Edited(f);
        EXPECT_EQ(l.EncoderChanged(), restarts) << int(f);
    }
}

TEST(EncoderEdit, EveryFieldRoundTripsAndFlacLocksTheBitRate) {
    TBroadcastSettings s;
    // Format 4 is FLAC. The stored 192 is still shown, but the bit rate list is locked.
    TBroadcastOutput& o = AddOutput(s, "host:8000/live", 4, 192);
    o.sPassword = "src:pw";
    o.iSampleRate = 48000;
    o.iChannels = 1;
    // Stored in milliseconds and shown in seconds: 25000 appears as 25 and must come back as
    // 25000.
    o.ReconnectMS = 25000;
    o.sRelayAddress = "stats.example.org:8080";
    o.iRelayType = 1;
    o.bUseRelay = true;
    o.sRelayMount = "/autodj";
    o.iEncoding = 2;
    TEncoderEditFrm f;
    f.BroadcastSettings = &s;
    f.Idx = 0;
    f.show();
    EXPECT_FALSE(f.cb_Bitrate->isEnabled());
    EXPECT_EQ(f.cb_Bitrate->currentText(), "192");
    EXPECT_EQ(f.cbSampleFreq->currentText(), "48000");
    EXPECT_EQ(f.cbChans->currentText(), "mono");
    EXPECT_EQ(f.uAutoReconnect->value(), 25);
    EXPECT_EQ(f.edRelayServerAddress->text(), "stats.example.org");
    EXPECT_EQ(f.edRelayPort->text(), "8080");
    // The label goes with relay type 1, for which the mount field is open as well.
    EXPECT_EQ(f.lbRelayMount->text(), "Mount Point");
    EXPECT_TRUE(f.lbRelayMount->font().bold());
    EXPECT_TRUE(f.edRelayMount->isEnabled());
    EXPECT_EQ(f.ed_Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.ed_adminpass->echoMode(), QLineEdit::Password);
    // the statistics controls follow the choice
    f.PageControl1->setCurrentIndex(3);
    ClickRadio(f.rbStatsFromServer);
    EXPECT_FALSE(f.edRelayMount->isEnabled());
    ClickRadio(f.rbStatsFromRelay);
    f.edRelayPort->setFocus();
    f.edRelayPort->selectAll();
    // The blanks are typed on purpose; they must be gone once host and port are joined to
    // "stats.example.org:9000".
    QTest::keyClicks(f.edRelayPort, " 9000 ");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(o.sRelayAddress(), "stats.example.org:9000");
    // These fields were not touched, so loading and saving must have carried them through
    // unchanged.
    EXPECT_EQ(o.iSampleRate(), 48000);
    EXPECT_EQ(o.iChannels(), 1);
    EXPECT_EQ(o.ReconnectMS(), 25000);
    EXPECT_EQ(o.iEncoding(), 2);
    EXPECT_EQ(o.sPassword(), "src:pw");
}

TEST(EncoderEdit, TitleFormatHelpOpensItsTopic) {
    TEncoderEditFrm f;
    TBroadcastSettings s;
    f.BroadcastSettings = &s;
    f.HelpFilePath = "/usr/share/doc/help.html";
    QString topic;
    f.OpenHelp = [&](const QString& t) { topic = t; };
    f.show();
    QTest::mouseClick(f.btTitleFormatHelp, Qt::LeftButton);
    // The topic is the help file's path and the page inside it, joined by "::/".
    EXPECT_EQ(topic, "/usr/share/doc/help.html::/title-format-variables.htm");
}

// ---------------------------------------------------------------- wizard

struct TWizardCase {
    const char* Name;
    // May run twice in one pass, so it should only assign values and not build on what is there.
    std::function<void(TEncoderWizardLogic& w)> Fill; // from page 0 on, choice made
    TEncoderWizardLogic::TChoice Choice;
    QString Message; // an input error, or the results below
    QString Server, Password;
};

// Fields that a case leaves alone keep the logic's defaults, which is why port 8000 appears in
// results that never set it. Last holds the stream ID for SHOUTcast v2 and the mount point for
// Icecast.
const TWizardCase kWizardCases[] = {
    {"SHOUTcast v2 with an empty SID",
     [](auto& w) {
         w.Address = "host";
         w.Last = "";
     },
     TEncoderWizardLogic::chShoutcast2, "Please enter Stream ID (SID).", "", ""},
    {"SHOUTcast v2 with SID 2", [](auto& w) { w.Address = " host "; w.Last = "2"; },
     TEncoderWizardLogic::chShoutcast2, "", "host:8000,2", ""},
    {"SHOUTcast v1 with no address", [](auto& w) { w.Address = "  "; }, TEncoderWizardLogic::chShoutcast1,
     "Please enter server address.", "", ""},
    {"SHOUTcast v1", [](auto& w) { w.Address = "host"; w.Port = 8010; w.Password = " pw "; },
     TEncoderWizardLogic::chShoutcast1, "", "host:8010", "pw"},
    {"Icecast, mount typed without a slash, with a user",
     [](auto& w) {
         w.Address = "host";
         // The missing slash is added, and user and password are joined by a colon.
         w.Last = "mount";
         w.User = "user";
         w.Password = "pass";
     },
     TEncoderWizardLogic::chIcecast, "", "host:8000/mount", "user:pass"},
    {"Icecast with an empty mount", [](auto& w) { w.Address = "host"; w.Last = " "; },
     TEncoderWizardLogic::chIcecast, "Please enter mount point.", "", ""},
    {"built-in, local only, 8010, no limit",
     [](auto& w) {
         w.BILocal = true;
         w.BIPort = 8010;
         // A limit of 0 means none and is left out of the address; 25 in the next case is appended
         // as ":25".
         w.BIMaxListeners = 0;
     },
     TEncoderWizardLogic::chBuiltIn, "", "[IL]:8010", ""},
    {"built-in, any client, 8000, 25", [](auto& w) { w.BIMaxListeners = 25; }, TEncoderWizardLogic::chBuiltIn,
     "", "[IA]:8000:25", ""},
    {"Windows Media push",
     [](auto& w) {
         // Push gives an address with the publishing point behind a slash, whereas pull gives only
         // a port and a limit, as in "WMA=8080;20".
         w.WmPush = true;
         w.WmAddress = "media.example.org:8080";
         w.WmPoint = "live";
         w.WmUser = "u";
         w.WmPassword = "p";
     },
     TEncoderWizardLogic::chWindowsMedia, "", "WMA=media.example.org:8080/live", "u:p"},
    {"Windows Media pull",
     [](auto& w) {
         w.WmPush = false;
         w.WmPort = 8080;
         w.WmMaxListeners = 20;
     },
     TEncoderWizardLogic::chWindowsMedia, "", "WMA=8080;20", ""},
};

// Runs the wizard from page 0 to its end; the message of the last step.
QString RunWizard(TEncoderWizardLogic& w, const TWizardCase& c) {
    w.Choose(c.Choice);
    QString message;
    // The first Next only turns the page, so the wizard must stay open whatever the case expects
    // later.
    EXPECT_EQ(w.Next(message), TEncoderWizardLogic::TStep::Stay);
    // Windows Media has one page more. WmPush has to be set before Next, which chooses the push or
    // the pull page by it; the other fields are filled again on that page.
    if (w.Page == TEncoderWizardLogic::pgWmMethod) {
        c.Fill(w);
        EXPECT_EQ(w.Next(message), TEncoderWizardLogic::TStep::Stay);
        EXPECT_TRUE(w.Finish);
    }
    c.Fill(w);
    const auto step = w.Next(message);
    // A step without a message must close the wizard, and one with a message must keep it open.
    EXPECT_EQ(step, message.isEmpty() ? TEncoderWizardLogic::TStep::Close : TEncoderWizardLogic::TStep::Stay);
    return message;
}

TEST(EncoderWizard, AddressFormsAndTheirPreselection) {
    for (const TWizardCase& c : kWizardCases) {
        SCOPED_TRACE(c.Name);
        TEncoderWizardLogic w;
        const QString message = RunWizard(w, c);
        EXPECT_EQ(message, c.Message);
        // A rejected input leaves no address to compare or to read back.
        if (!c.Message.isEmpty()) continue;
        EXPECT_EQ(w.ResultServer, c.Server);
        EXPECT_EQ(w.ResultPassword, c.Password);
        // read back: the same kind and values are preselected
        TEncoderWizardLogic back;
        // Starts from the finished text alone, as when the wizard is opened on an existing output.
        // "host:8000,2" must lead back to SHOUTcast v2.
        back.Preselect(w.ResultServer, w.ResultPassword);
        EXPECT_EQ(back.Choice, c.Choice);
        EXPECT_TRUE(back.NextEnabled);
        TEncoderWizardLogic again;
        // The third pass feeds the values read back into a new wizard and must end in the same
        // text. RunWizard uses only the choice and the fill function of this case, so its last
        // three strings stay empty.
        EXPECT_EQ(RunWizard(again, TWizardCase{c.Name, [&](auto& x) {
                                                  // the preselected values, untouched
                                                  x.Address = back.Address;
                                                  x.Port = back.Port;
                                                  x.User = back.User;
                                                  x.Password = back.Password;
                                                  x.Last = back.Last;
                                                  x.BIPort = back.BIPort;
                                                  x.BIMaxListeners = back.BIMaxListeners;
                                                  x.BILocal = c.Server.startsWith("[IL]");
                                                  x.WmPush = back.WmPush;
                                                  x.WmAddress = back.WmAddress;
                                                  x.WmPoint = back.WmPoint;
                                                  x.WmUser = back.WmUser;
                                                  x.WmPassword = back.WmPassword;
                                                  x.WmPort = back.WmPort;
                                                  x.WmMaxListeners = back.WmMaxListeners;
                                              },
                                              c.Choice, "", "", ""}),
                  "");
        EXPECT_EQ(again.ResultServer, c.Server);
        EXPECT_EQ(again.ResultPassword, c.Password);
    }
}

TEST(EncoderWizard, SplittersAndPortDefaults) {
    QString user, pass, host, port;
    // Without a colon the whole text is the password.
    SplitUserPassword("secret", user, pass);
    EXPECT_EQ(user, "");
    EXPECT_EQ(pass, "secret");
    // Only the first colon separates, so a password may contain more of them.
    SplitUserPassword("dj:se:cret", user, pass);
    EXPECT_EQ(user, "dj");
    EXPECT_EQ(pass, "se:cret");
    // The port ends at a comma or a slash, so neither a stream ID nor a mount point gets into it.
    SplitHostPort("host:8000,3", host, port);
    EXPECT_EQ(host, "host");
    EXPECT_EQ(port, "8000");
    SplitHostPort("host:8000/a/b", host, port);
    EXPECT_EQ(port, "8000");
    // The second argument selects the part: with 1 the mount comes back with its slashes, with 2
    // the stream ID comes without the comma.
    EXPECT_EQ(GetMountOrSid("host:8000/a/b", 1), "/a/b");
    EXPECT_EQ(GetMountOrSid("host:8000,3", 2), "3");
    TEncoderWizardLogic w;
    // "abc" is no number, so the port falls back to 8000, and without comma or slash the kind is
    // SHOUTcast v1.
    w.Preselect("host:abc", "");
    EXPECT_EQ(w.Choice, TEncoderWizardLogic::chShoutcast1);
    EXPECT_EQ(w.Port, 8000);
    // The same object is used again, so Preselect has to replace what the call before left. The
    // bare "[IA]" gives port 8000 and no limit.
    w.Preselect("[IA]", "");
    EXPECT_EQ(w.Choice, TEncoderWizardLogic::chBuiltIn);
    EXPECT_EQ(w.BIPort, 8000);
    EXPECT_EQ(w.BIMaxListeners, 0);
}

TEST(EncoderWizard, PrevReturnsToTheMethodPageOrTheFirst) {
    // Both branches behind the method page must lead back to it and not straight to the first
    // page.
    for (bool push : {true, false}) {
        TEncoderWizardLogic w;
        w.Choose(TEncoderWizardLogic::chWindowsMedia);
        QString m;
        w.Next(m);
        EXPECT_EQ(w.Page, TEncoderWizardLogic::pgWmMethod);
        // The method page still has an input page behind it, so the button must not offer to
        // finish yet.
        EXPECT_FALSE(w.Finish);
        w.WmPush = push;
        w.Next(m);
        EXPECT_EQ(w.Page, push ? TEncoderWizardLogic::pgWmPush : TEncoderWizardLogic::pgWmPull);
        w.Prev();
        EXPECT_EQ(w.Page, TEncoderWizardLogic::pgWmMethod);
        EXPECT_TRUE(w.PrevEnabled);
        EXPECT_FALSE(w.Finish);
        w.Prev();
        EXPECT_EQ(w.Page, TEncoderWizardLogic::pgKind);
        EXPECT_FALSE(w.PrevEnabled);
    }
}

TEST(EncoderWizard, ThroughTheWidgetsIntoTheEditor) {
    TBroadcastSettings s;
    // The ",1" is a stream ID, and it makes the wizard start on SHOUTcast v2.
    AddOutput(s, "old:8000,1", 0);
    TEncoderEditFrm editor;
    editor.BroadcastSettings = &s;
    editor.Idx = 0;
    editor.show();
    // The editor is the parent and is declared first, so the wizard is destroyed before it and has
    // already left the list of children the editor deletes.
    TEncoderWizardFrm w(&editor);
    QStringList infos;
    w.ShowInfo = [&](const QString& text, const QString&) { infos << text; };
    // Must be set before show, because the wizard takes its preselection from this editor.
    w.Ref_E = &editor;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // preselected from the editor: SHOUTcast v2
    EXPECT_TRUE(w.rbShoutcast2->isChecked());
    // On the first page there is nothing to go back to.
    EXPECT_FALSE(w.Button1->isEnabled());
    ClickRadio(w.rbIcecast);
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(w.pcWizard->ActivePageIndex(), 1);
    EXPECT_EQ(w.Button2->text(), "Finish");
    EXPECT_EQ(w.lbLast->text(), "Mount point");
    EXPECT_EQ(w.edAddress->text(), "old");
    // Empties the field first, so that the next click meets a missing mount point and must report
    // it instead of closing.
    w.edLast->selectAll();
    w.edLast->setFocus();
    QTest::keyClick(w.edLast, Qt::Key_Delete);
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(infos, QStringList{"Please enter mount point."});
    // Typing goes on in the same field, since the refused step left the wizard on its page.
    QTest::keyClicks(w.edLast, "stream");
    w.edUser->setFocus();
    QTest::keyClicks(w.edUser, "dj");
    w.edPassword->setFocus();
    QTest::keyClicks(w.edPassword, "pw");
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // Host and port come from the old address, while the mount typed as "stream" gains its slash.
    EXPECT_EQ(editor.ed_server->text(), "old:8000/stream");
    EXPECT_EQ(editor.ed_Password->text(), "dj:pw");
    // Values written by the wizard must count as edits, or a running encoder would keep its old
    // server without a question.
    EXPECT_TRUE(editor.Logic().EncoderChanged());
}

TEST(EncoderWizard, CancelLeavesTheEditorAlone) {
    TBroadcastSettings s;
    AddOutput(s, "old:8000", 0);
    TEncoderEditFrm editor;
    editor.BroadcastSettings = &s;
    editor.Idx = 0;
    editor.show();
    TEncoderWizardFrm w(&editor);
    w.Ref_E = &editor;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ClickRadio(w.rbBuiltIn);
    // Turns to the second page, so that the cancel comes after a choice was made and not on an
    // untouched wizard.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    QTest::mouseClick(w.Button3, Qt::LeftButton);
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(editor.ed_server->text(), "old:8000");
    // The editor must not even be marked as changed, since that alone could bring up the restart
    // question on OK.
    EXPECT_FALSE(editor.Logic().EncoderChanged());
}

// ---------------------------------------------------------------- custom encoders

TEST(CustomEncoders, DeleteMovesTheOutputsEditsWriteAllAddRepeatsNames) {
    TBroadcastSettings s;
    AddCustomEncoders(s, 3);
    // 7, 8 and 9 are the custom encoders 0, 1 and 2; format 2 is a fixed one that no deletion may
    // move.
    AddOutput(s, "a:1", 7);
    AddOutput(s, "b:1", 8);
    AddOutput(s, "c:1", 9);
    AddOutput(s, "d:1", 2);
    TCustomEncodersLogic l(s);
    EXPECT_EQ(l.FillEncoderList(), (QStringList{"Custom0", "Custom1", "Custom2"}));
    EXPECT_FALSE(l.FieldsEnabled());
    l.Select(1);
    EXPECT_EQ(l.CommandLine, "enc1 -");
    // A refused confirmation must leave the list and the outputs as they are.
    EXPECT_FALSE(l.Delete([] { return false; }));
    EXPECT_EQ(s.CustomEncoders->Count(), 3);
    // Removes encoder 1, stored as 8. Its output falls back to format 0, the 9 behind it moves
    // down to 8, and 7 and 2 stay.
    EXPECT_TRUE(l.Delete([] { return true; }));
    EXPECT_EQ(l.Names(), (QStringList{"Custom0", "Custom2"}));
    EXPECT_EQ(l.Selected(), -1);
    EXPECT_EQ(s.BOutputs->GetItem(0).iFormat(), 7);
    EXPECT_EQ(s.BOutputs->GetItem(1).iFormat(), 0);
    EXPECT_EQ(s.BOutputs->GetItem(2).iFormat(), 8);
    EXPECT_EQ(s.BOutputs->GetItem(3).iFormat(), 2);
    // an edit writes all three fields
    l.Select(0);
    l.Name = "Opus low";
    l.CommandLine = "opusenc --bitrate 32 - -";
    l.ContentType = "audio/ogg";
    // Nothing reaches the settings until this call, which writes to the selected encoder.
    l.FieldsEdited();
    EXPECT_EQ(s.CustomEncoders->GetItem(0).Name(), "Opus low");
    EXPECT_EQ(s.CustomEncoders->GetItem(0).CommandLine(), "opusenc --bitrate 32 - -");
    EXPECT_EQ(s.CustomEncoders->GetItem(0).ContentType(), "audio/ogg");
    EXPECT_EQ(l.Names()[0], "Opus low");
    // a name from the count: "ENC3" twice once one is gone
    l.Add();
    EXPECT_EQ(l.Names().last(), "ENC3");
    // Deletes the first entry and leaves two, so the next name is again made from 2 + 1. Names may
    // repeat; an encoder is known by its position.
    l.Select(0);
    l.Delete([] { return true; });
    l.Add();
    EXPECT_EQ(l.Names(), (QStringList{"Custom2", "ENC3", "ENC3"}));
}

TEST(CustomEncoders, TheWidgetsEditTheSettingsAtOnce) {
    TBroadcastSettings s;
    AddCustomEncoders(s, 1);
    TCustomEncodersFrm f(s);
    int asked = 0;
    // Answers Yes and counts, so the test can tell a deletion that asked from a click that did
    // nothing.
    f.ConfirmDelete = [&] {
        ++asked;
        return true;
    };
    f.show();
    EXPECT_FALSE(f.edName->isEnabled());
    // The name comes from the count, here 1 + 1 for "ENC2". The test selects the new row itself
    // before it types.
    QTest::mouseClick(f.btAdd, Qt::LeftButton);
    ASSERT_EQ(f.lbEncoders->count(), 2);
    EXPECT_EQ(f.lbEncoders->item(1)->text(), "ENC2");
    f.lbEncoders->setCurrentRow(1);
    EXPECT_TRUE(f.edName->isEnabled());
    f.edMime->setFocus();
    QTest::keyClicks(f.edMime, "audio/mpeg");
    // There is no OK step here: each keystroke goes to the settings, and a new name goes to the
    // list as well.
    EXPECT_EQ(s.CustomEncoders->GetItem(1).ContentType(), "audio/mpeg");
    f.edName->setFocus();
    // Focus alone selects nothing here, so the X is added to the end of the name.
    QTest::keyClicks(f.edName, "X");
    EXPECT_EQ(f.lbEncoders->item(1)->text(), "ENC2X");
    EXPECT_EQ(s.CustomEncoders->GetItem(1).Name(), "ENC2X");
    QTest::mouseClick(f.btDelete, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.CustomEncoders->Count(), 1);
    EXPECT_EQ(f.lbEncoders->count(), 1);
    // nothing selected: delete asks nothing
    QTest::mouseClick(f.btDelete, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

// ---------------------------------------------------------------- screenshots

// Screenshots of frm_encoderedit, frm_encoderwizard and frm_customencoders.
TEST(EncoderDialogScreenshots, EncoderEditFrmEncoderWizardFrmCustomEncodersFrm) {
    // Uses made-up station data, so that the pages show filled fields. Nothing is compared; the
    // pictures are only saved.
    TBroadcastSettings s;
    AddCustomEncoders(s, 2);
    TBroadcastOutput& o = AddOutput(s, "stream.example.org:8000/live", 0, 192);
    o.sPassword = "source:hackme";
    o.sDisplayName = "Main stream";
    o.sStreamTitle = "Radio Example";
    o.sStreamGenre = "Pop";
    o.bUseRelay = true;
    o.sRelayAddress = "stream.example.org:8000";
    o.iRelayType = 1;
    o.sRelayMount = "/live";
    TEncoderEditFrm f;
    f.BroadcastSettings = &s;
    f.Idx = 0;
    f.show();
    const char* pages[] = {"EncoderEditFrm_Connection", "EncoderEditFrm_StationInfo", "EncoderEditFrm_Metadata",
                           "EncoderEditFrm_Statistics"};
    // The array follows the order of the tabs, so a tab that moves needs its name moved too.
    for (int i = 0; i < 4; ++i) {
        f.PageControl1->setCurrentIndex(i);
        test::SaveScreenshot(f.grab().toImage(), pages[i]);
    }
    TEncoderWizardFrm w(&f);
    w.Ref_E = &f;
    w.show();
    for (int i = 0; i < 7; ++i) {
        // Sets the page directly and goes past the wizard's logic, so the last label and field are
        // shown by hand in case the current choice hides them.
        w.pcWizard->SetPageIndex(i);
        w.lbLast->show();
        w.edLast->show();
        test::SaveScreenshot(w.grab().toImage(), QStringLiteral("EncoderWizardFrm_page%1").arg(i));
    }
    TCustomEncodersFrm c(s);
    c.show();
    // Selects an encoder so that the fields are enabled and filled in the picture.
    c.lbEncoders->setCurrentRow(0);
    test::SaveScreenshot(c.grab().toImage(), "CustomEncodersFrm");
}

} // namespace
