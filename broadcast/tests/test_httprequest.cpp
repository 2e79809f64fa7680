// The request dialogs: which targets count as mail (and lose the playing
// title), what a new or stored entry shows and what OK writes back (the
// target as typed, blanks refused with the message), the wizard's pages and
// the URLs it builds, its Cancel, the player settings file after OK, the
// captions from the language file, and the windows' pictures.
#include "broadcast/frm_httprequest.h"
#include "broadcast/frm_httpwizard.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_translate.h"
#include "tests/support/kx_answerwindow.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxURLLabel.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabBar>

#include <algorithm>
#include <memory>

using namespace kx;
using namespace kx::test;

namespace {

using TFields = THttpRequestLogic::TFields;

// A left click near the left end of the widget (where a check box's box
// is), as the mouse gives it.
void Click(QWidget* w) {
    const QPointF at(std::min(10, w->width() / 2), w->height() / 2);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, w->mapToGlobal(at), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}
void Key(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}
// Typed key by key at the cursor.
void KeyClicks(QWidget* w, const QString& text) {
    for (QChar c : text)
        Key(w, c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode()), QString(c));
}
// The edit emptied (all selected, Delete), then the text typed.
void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    Key(e, Qt::Key_Delete);
    KeyClicks(e, text);
}

// ---------------------------------------------------------------- logic

TEST(HttpRequestLogic, MailTargetsAreThoseWithAnAtAndNoColon) {
    const struct {
        const char* Target;
        bool Mail;
    } cases[] = {
        {"ops@station.org", true},
        {"ops@station.org, chief@station.org", true},
        {"https:ops@station.org, chief@station.org", false},
        {"mailto:ops@station.org", false}, // requested as a URL
        {"http://user@host/np?t=%title", false},
        {"http://host/np", false},
        {"", false},
        {"   ", false},
        {"@", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        EXPECT_EQ(THttpRequestLogic::IsMailTarget(c.Target), c.Mail);
    }
}

TEST(HttpRequestLogic, NewAndStoredEntriesAndWhatOkWrites) {
    THTTPRequests list;
    const TFields fresh = THttpRequestLogic::Load(list, -1);
    EXPECT_EQ(fresh, TFields{});
    EXPECT_TRUE(fresh.Playback && fresh.Utf8);
    EXPECT_FALSE(fresh.Server || fresh.Silence || fresh.Errors);
    EXPECT_TRUE(fresh.Target.isEmpty());

    // OK on a new entry appends it; the target stays as typed.
    TFields f{"  https://h.example/np?a=%artist&t=%title  ", false, false, true, false, true};
    EXPECT_EQ(THttpRequestLogic::Check(f), "");
    EXPECT_EQ(THttpRequestLogic::Store(f, list, -1), 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].URL(), f.Target);
    EXPECT_EQ(list[0].HttpEncoding(), 1);
    EXPECT_FALSE(list[0].NotifyPlayback());
    EXPECT_TRUE(list[0].NotifyServer());
    EXPECT_FALSE(list[0].NotifySilence());
    EXPECT_TRUE(list[0].NotifyErrors());
    EXPECT_TRUE(list[0].Enabled()) << "the dialog leaves the playback switch alone";
    EXPECT_EQ(THttpRequestLogic::Load(list, 0), f);

    // Editing entry 0 rewrites it in place; Enabled is kept.
    list[0].Enabled = false;
    TFields g = f;
    g.Target = "a@b.org";
    g.Utf8 = true;
    g.Silence = true;
    EXPECT_EQ(THttpRequestLogic::Store(g, list, 0), 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(THttpRequestLogic::Load(list, 0), g);
    EXPECT_FALSE(list[0].Enabled());

    // An index that is no entry is a new entry, for loading and storing.
    EXPECT_EQ(THttpRequestLogic::Load(list, 5), TFields{});
    EXPECT_EQ(THttpRequestLogic::Store(f, list, 5), 1);
    EXPECT_EQ(list.Count(), 2);

    // Every stored encoding but 0 is ANSI, as the sender reads it.
    for (int enc : {0, 1, 2, -1}) {
        list[1].HttpEncoding = enc;
        EXPECT_EQ(THttpRequestLogic::Load(list, 1).Utf8, enc == 0) << enc;
    }

    for (const char* blank : {"", " ", "\t  "})
        EXPECT_EQ(THttpRequestLogic::Check(TFields{blank}), "URL or email is not specified!");

    const TFields w = THttpRequestLogic::FromWizard("https://x/y?z=%title");
    EXPECT_EQ(w, (TFields{"https://x/y?z=%title", true, true, false, false, false}));
}

TEST(RequestWizardLogic, PagesAndTheUrlsTheyBuild) {
    TRequestWizardLogic w;
    EXPECT_FALSE(w.NextEnabled());
    EXPECT_FALSE(w.OnLastPage());
    w.Service = TRequestWizardLogic::svTuneIn;
    EXPECT_TRUE(w.NextEnabled());
    EXPECT_FALSE(w.Next());
    EXPECT_EQ(w.Page, TRequestWizardLogic::pgTuneIn);
    EXPECT_TRUE(w.OnLastPage());
    w.PartnerID = "p1";
    w.PartnerKey = "k&2";
    w.StationID = "s 3";
    EXPECT_TRUE(w.Next());
    EXPECT_EQ(w.Res, QString(kTuneInAirTimeBase) +
                         "/Playing.ashx?partnerId=p1&partnerKey=k&2&id=s 3&artist=%artist&title=%title")
        << "entries go in as typed";

    TRequestWizardLogic t;
    EXPECT_EQ(t.TweetText, "%casttitle");
    t.Service = TRequestWizardLogic::svTwitter;
    EXPECT_FALSE(t.Next());
    EXPECT_EQ(t.Page, TRequestWizardLogic::pgTwitter);
    t.Api = "A";
    t.ApiSecret = "B";
    t.Token = "C";
    t.TokenSecret = "D";
    t.TweetText = " Now on air:  %casttitle %1 ";
    EXPECT_TRUE(t.Next());
    EXPECT_EQ(t.Res, QString(kStatusRelayBase) +
                         "/twitter/status.php?apikey=A&apisecret=B&token=C"
                         "&tokensecret=D&status=%20Now%20on%20air:%20%20%casttitle%20%1%20");
}

// ---------------------------------------------------------------- the windows

class HttpRequestDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        QDir().mkpath(Dir.filePath("prog/Lang/En"));
        InitSettingsModule({Dir.filePath("prog") + "/", "player", Dir.filePath("xdg"), Dir.filePath("all")});
        THostSettings host;
        host.ProgramFolder = Dir.filePath("prog") + "/";
        SetHostSettings(host);
    }
    void TearDown() override {
        SetHostSettings({});
        FinalizeSettingsModule();
    }
    // A dialog on the player's request list, shown so that visibility and
    // the loading on show are real.
    std::unique_ptr<TFrmHttpRequest> Open(int idx) {
        auto d = std::make_unique<TFrmHttpRequest>(*PlayerIni().HTTPReq);
        d->Idx = idx;
        d->ShowError = [this](const QString& t) { Errors << t; };
        d->ShowHelp = [this](const QString& t) { Help << t; };
        d->show();
        return d;
    }

    QTemporaryDir Dir;
    QStringList Errors, Help;
};

TEST_F(HttpRequestDialog, MailTargetsHideThePlayingTitleAndAUrlSchemeBringsItBack) {
    auto d = Open(-1);
    EXPECT_FALSE(d->CheckBox1->isVisible());
    EXPECT_FALSE(d->CheckBox1->isEnabled());
    EXPECT_TRUE(d->CheckBox1->text().isEmpty());

    Type(d->edHttpUrl, "ops@station.org,chief@station.org");
    EXPECT_FALSE(d->chNPlayback->isEnabled());
    EXPECT_TRUE(d->CheckBox1->isVisible());
    EXPECT_FALSE(d->CheckBox1->isChecked());
    // The blank box covers the playing title's box.
    QApplication::processEvents();
    const QRect blank = d->CheckBox1->geometry(), title = d->chNPlayback->geometry();
    EXPECT_EQ(blank.left(), title.left());
    EXPECT_NEAR(blank.center().y(), title.center().y(), 1);

    Key(d->edHttpUrl, Qt::Key_Home);
    KeyClicks(d->edHttpUrl, "https:");
    EXPECT_EQ(d->edHttpUrl->text(), "https:ops@station.org,chief@station.org");
    EXPECT_TRUE(d->chNPlayback->isEnabled());
    EXPECT_FALSE(d->CheckBox1->isVisible());
}

TEST_F(HttpRequestDialog, NewRequestOkWithBlanksAndOkWithATarget) {
    auto d = Open(-1);
    EXPECT_TRUE(d->chNPlayback->isChecked());
    EXPECT_FALSE(d->chNConnect->isChecked() || d->chNSilence->isChecked() || d->chNErrors->isChecked());
    EXPECT_TRUE(d->rbUTF8->isChecked());
    EXPECT_EQ(d->windowTitle(), "HTTP GET Request");

    // The real message box, answered; the dialog stays and nothing is added.
    d->ShowError = [w = d.get()](const QString& t) { QMessageBox::warning(w, "Error", t, QMessageBox::Ok); };
    Type(d->edHttpUrl, "   ");
    QString asked;
    EXPECT_TRUE(AnswerModal<QMessageBox>([&] { Click(d->Button1); },
                                         [&](QMessageBox& m) {
                                             asked = m.windowTitle() + "|" + m.text();
                                             EXPECT_EQ(m.icon(), QMessageBox::Warning);
                                             m.accept();
                                         }));
    EXPECT_EQ(asked, "Error|URL or email is not specified!");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->result(), 0);
    EXPECT_EQ(PlayerIni().HTTPReq->Count(), 0);

    Type(d->edHttpUrl, " http://127.0.0.1:9/np?t=%title ");
    Click(d->rbANSI);
    Click(d->chNErrors);
    Click(d->Button1);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Idx, 0);
    ASSERT_EQ(PlayerIni().HTTPReq->Count(), 1);
    const THTTPRequest& r = (*PlayerIni().HTTPReq)[0];
    EXPECT_EQ(r.URL(), " http://127.0.0.1:9/np?t=%title ");
    EXPECT_EQ(r.HttpEncoding(), 1);
    EXPECT_TRUE(r.NotifyPlayback());
    EXPECT_TRUE(r.NotifyErrors());
    EXPECT_FALSE(r.NotifyServer() || r.NotifySilence());

    Click(d->Button3333);
    EXPECT_EQ(Help, QStringList{"::/http_request.htm"});
}

TEST_F(HttpRequestDialog, CancelAndAStoredEntryShownAsStored) {
    THTTPRequest& r = PlayerIni().HTTPReq->Add();
    r.URL = "ops@station.org";
    r.HttpEncoding = 1;
    r.NotifyPlayback = true;
    r.NotifySilence = true;
    auto d = Open(0);
    EXPECT_EQ(d->Fields(), (TFields{"ops@station.org", false, true, false, true, false}));
    EXPECT_FALSE(d->chNPlayback->isEnabled()) << "a stored mail target opens with the title out of reach";
    EXPECT_TRUE(d->CheckBox1->isVisible());
    Type(d->edHttpUrl, "other@station.org");
    Click(d->Button3);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(r.URL(), "ops@station.org");
}

// The wizard run from the dialog's link: Cancel leaves every field, Finish
// puts the URL in with UTF-8 and the playing title only.
TEST_F(HttpRequestDialog, WizardFromTheDialogTuneInTwitterAndCancel) {
    auto d = Open(-1);
    const TFields before{"ops@station.org", false, false, true, true, true};
    d->SetFields(before);

    auto runWizard = [&](const std::function<void(TRequestWizardFrm&)>& answer) {
        return AnswerModal<TRequestWizardFrm>([&] { Click(d->lbEncoderWizard); }, answer);
    };
    EXPECT_TRUE(runWizard([](TRequestWizardFrm& w) {
        Click(w.rbTwitter);
        Click(w.Button2);
        Type(w.edTWApi, "key");
        Click(w.Button3);
    }));
    EXPECT_EQ(d->Fields(), before);

    QString pages;
    EXPECT_TRUE(runWizard([&](TRequestWizardFrm& w) {
        EXPECT_FALSE(w.Button2->isEnabled());
        EXPECT_FALSE(w.Button1->isVisible());
        EXPECT_FALSE(w.pcWiz->tabBar()->isVisible());
        pages += w.pcWiz->currentWidget()->objectName() + "/" + w.Button2->text();
        Click(w.rbTuneIn);
        EXPECT_TRUE(w.Button2->isEnabled());
        Click(w.Button2);
        pages += " " + w.pcWiz->currentWidget()->objectName() + "/" + w.Button2->text();
        Type(w.edTIPartnerID, "P1");
        Type(w.edTIPartnerKey, "K2");
        Type(w.edTIStationID, "s123");
        Click(w.Button2);
    }));
    EXPECT_EQ(pages, "where/Next > tunein/Finish");
    EXPECT_EQ(d->Fields(),
              (TFields{QString(kTuneInAirTimeBase) +
                           "/Playing.ashx?partnerId=P1&partnerKey=K2&id=s123&artist=%artist&title=%title",
                       true, true, false, false, false}));
    EXPECT_TRUE(d->chNPlayback->isEnabled());

    EXPECT_TRUE(runWizard([](TRequestWizardFrm& w) {
        Click(w.rbTwitter);
        Click(w.Button2);
        EXPECT_EQ(w.pcWiz->currentWidget(), w.twitter);
        EXPECT_EQ(w.edTWText->text(), "%casttitle");
        Type(w.edTWApi, "a");
        Type(w.edTWApiSecret, "b");
        Type(w.edTWToken, "c");
        Type(w.edTWTokenSecret, "d");
        Key(w.edTWText, Qt::Key_Home);
        KeyClicks(w.edTWText, "On air: ");
        Click(w.Button2);
    }));
    EXPECT_EQ(d->edHttpUrl->text(), QString(kStatusRelayBase) +
                                        "/twitter/status.php?apikey=a&apisecret=b"
                                        "&token=c&tokensecret=d&status=On%20air:%20%casttitle");
}

TEST_F(HttpRequestDialog, OkReachesThePlayerSettingsFileUntrimmed) {
    PlayerIni().HTTPReq->Add().URL = "http://first.example/";
    const QString target = "  https://np.example/set?t=%title&x=1  ";
    QString result;
    EXPECT_TRUE(
        AnswerModal<TFrmHttpRequest>([&] { result = ShowHttpRequestDialog(-1, nullptr) ? "ok" : "no"; },
                                     [&](TFrmHttpRequest& d) {
                                         Type(d.edHttpUrl, target);
                                         Click(d.chNSilence);
                                         Click(d.Button1);
                                     }));
    EXPECT_EQ(result, "ok");
    ASSERT_TRUE(PlayerIni().Save());

    TPlayerIni back;
    back.Read();
    ASSERT_EQ(back.HTTPReq->Count(), 2);
    EXPECT_EQ(back.HTTPReq->GetItem(0).URL(), "http://first.example/");
    EXPECT_EQ(back.HTTPReq->GetItem(1).URL(), target);
    EXPECT_TRUE(back.HTTPReq->GetItem(1).NotifySilence());
    EXPECT_TRUE(back.HTTPReq->GetItem(1).NotifyPlayback());

    // Cancel on an existing entry: false, nothing changed.
    EXPECT_TRUE(
        AnswerModal<TFrmHttpRequest>([&] { result = ShowHttpRequestDialog(1, nullptr) ? "ok" : "no"; },
                                     [&](TFrmHttpRequest& d) {
                                         EXPECT_EQ(d.edHttpUrl->text(), target);
                                         Type(d.edHttpUrl, "x");
                                         Click(d.Button3);
                                     }));
    EXPECT_EQ(result, "no");
    EXPECT_EQ((*PlayerIni().HTTPReq)[1].URL(), target);
}

TEST_F(HttpRequestDialog, CaptionsComeFromTheLanguageFile) {
    QFile lang(Dir.filePath("prog/Lang/En/lang.ini"));
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    lang.write("[Settings.Captions]\r\nchNPlayback='Titel'\r\nButton3='Abbrechen'\r\n"
               "[NotificationWizard.Captions]\r\nButton2='Weiter >'\r\nsFinish='Fertig'\r\n");
    lang.close();
    auto d = Open(-1);
    EXPECT_EQ(d->chNPlayback->text(), "Titel");
    EXPECT_EQ(d->Button3->text(), "Abbrechen");

    TRequestWizardFrm w;
    w.show();
    EXPECT_EQ(w.Button2->text(), "Weiter >");
    Click(w.rbTuneIn);
    Click(w.Button2);
    EXPECT_EQ(w.Button2->text(), "Fertig");
}

// Screenshots of frm_httprequest and frm_httpwizard.
TEST_F(HttpRequestDialog, Screenshots) {
    auto d = Open(-1);
    d->SetFields(TFields{"ops@station.org, chief@station.org", true, true, true, false, true});
    d->adjustSize();
    test::SaveScreenshot(d->grab().toImage(), "FrmHttpRequest");

    TRequestWizardFrm w;
    w.show();
    Click(w.rbTwitter);
    test::SaveScreenshot(w.grab().toImage(), "RequestWizardFrm_where");
    Click(w.Button2);
    w.edTWApi->setText("api-key");
    w.edTWToken->setText("token");
    test::SaveScreenshot(w.grab().toImage(), "RequestWizardFrm_twitter");

    TRequestWizardFrm t;
    t.show();
    Click(t.rbTuneIn);
    Click(t.Button2);
    t.edTIPartnerID->setText("P12345");
    t.edTIPartnerKey->setText("k-67890");
    t.edTIStationID->setText("s123456");
    test::SaveScreenshot(t.grab().toImage(), "RequestWizardFrm_tunein");
}

} // namespace
