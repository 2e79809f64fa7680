/*
 * Builds the URL of a song title notification for Tune In or Twitter from a few typed values; it
 * sends nothing itself. The first page picks the service, and the service's own page collects the
 * values. Each click on Button2 copies the edits into FLogic and calls Next, which either changes
 * Page or fills Res and ends the dialog. ShowState then draws the page and the button from FLogic,
 * so it must run after each change of Page or Service. RunRequestWizard hands the finished URL to
 * the caller.
 */
#include "broadcast/frm_httpwizard.h"

#include "foundation/ov_translate.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxURLLabel.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace kx {

// ---------------------------------------------------------------- logic

bool TRequestWizardLogic::Next() {
    // True means Res is complete and the dialog can close; false means the wizard goes on, on a
    // new page or the same one. The two service pages are both last pages, so neither leads to the
    // other.
    switch (Page) {
    case pgWhere:
        // Both tests look at Service and not at Page, so at most one applies. With neither service
        // chosen the page stays.
        if (Service == svTuneIn) Page = pgTuneIn;
        if (Service == svTwitter) Page = pgTwitter;
        return false;
    case pgTuneIn:
        Res = TuneInUrl(PartnerID, PartnerKey, StationID);
        return true;
    case pgTwitter:
        Res = TwitterUrl(Api, ApiSecret, Token, TokenSecret, TweetText);
        return true;
    }
    return false;
}

QString TRequestWizardLogic::TuneInUrl(const QString& partnerId, const QString& partnerKey,
                                       const QString& stationId) {
    // The three values go into one arg() call, which replaces in a single pass: a "%2" inside the
    // partner ID stays as typed. Values 7, k and s1 give "partnerId=7&partnerKey=k&id=s1",
    // followed by %artist and %title as literal placeholders.
    return QLatin1String(kTuneInAirTimeBase) +
           QStringLiteral("/Playing.ashx?partnerId=%1&partnerKey=%2&id=%3")
               .arg(partnerId, partnerKey, stationId) +
           QStringLiteral("&artist=%artist&title=%title");
}

QString TRequestWizardLogic::TwitterUrl(const QString& api, const QString& apiSecret, const QString& token,
                                        const QString& tokenSecret, const QString& text) {
    QString status = text;
    // Only blanks are replaced, so a "%" in the text survives: "Now: %title" becomes
    // "Now:%20%title". Encoding the whole text would turn the "%" into "%25" and break such a
    // placeholder.
    status.replace(u' ', QStringLiteral("%20"));
    // The tweet is appended after arg() has run. Inside the template, a "%1" typed by the user
    // would be taken for a place to fill.
    return QLatin1String(kStatusRelayBase) +
           QStringLiteral("/twitter/status.php?apikey=%1&apisecret=%2&token=%3&tokensecret=%4")
               .arg(api, apiSecret, token, tokenSecret) +
           QStringLiteral("&status=") + status;
}

// ---------------------------------------------------------------- the window

TRequestWizardFrm::TRequestWizardFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("RequestWizardFrm"));
    setWindowTitle(QStringLiteral("Wizard"));

    auto label = [](QWidget* parent, const char* name, const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    // One labelled edit row of a page's form.
    auto row = [&label](QFormLayout* form, QLabel*& l, const char* labelName, const QString& text,
                        QLineEdit*& e, const char* editName) {
        // The layout must have been created on its page, or there is no parent widget to find. The
        // label and the edit are returned through the reference parameters, straight into the
        // window's members.
        QWidget* parent = form->parentWidget();
        l = label(parent, labelName, text);
        e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(editName));
        e->setMinimumWidth(260);
        form->addRow(l, e);
    };
    // Pages start without a parent and are handed to pcWiz by addTab further down.
    auto page = [](const char* name) {
        auto* p = new QWidget;
        p->setObjectName(QLatin1String(name));
        return p;
    };

    pcWiz = new TKxPageControl(this);
    pcWiz->setObjectName(QStringLiteral("pcWiz"));

    where = page("where");
    lbWhere = label(where, "lbWhere", QStringLiteral("Send current song title"));
    rbTuneIn = new QRadioButton(QStringLiteral("Tune In"), where);
    rbTuneIn->setObjectName(QStringLiteral("rbTuneIn"));
    rbTwitter = new QRadioButton(QStringLiteral("Twitter"), where);
    rbTwitter->setObjectName(QStringLiteral("rbTwitter"));
    auto* whereLayout = new QVBoxLayout(where);
    whereLayout->addWidget(lbWhere);
    whereLayout->addWidget(rbTuneIn);
    whereLayout->addWidget(rbTwitter);
    whereLayout->addStretch();

    tunein = page("tunein");
    auto* tuneinLayout = new QFormLayout(tunein);
    row(tuneinLayout, lbTIPartnerID, "lbTIPartnerID", QStringLiteral("Partner ID"), edTIPartnerID,
        "edTIPartnerID");
    row(tuneinLayout, lbTIPartnerKey, "lbTIPartnerKey", QStringLiteral("Partner Key"), edTIPartnerKey,
        "edTIPartnerKey");
    row(tuneinLayout, lbTIStationID, "lbTIStationID", QStringLiteral("Station ID"), edTIStationID,
        "edTIStationID");

    twitter = page("twitter");
    auto* twitterLayout = new QFormLayout(twitter);
    row(twitterLayout, lbTWApi, "lbTWApi", QStringLiteral("API Key"), edTWApi, "edTWApi");
    row(twitterLayout, lbTWApiSecret, "lbTWApiSecret", QStringLiteral("API Secret"), edTWApiSecret,
        "edTWApiSecret");
    row(twitterLayout, lbTWToken, "lbTWToken", QStringLiteral("Token"), edTWToken, "edTWToken");
    row(twitterLayout, lbTWTokenSecret, "lbTWTokenSecret", QStringLiteral("Token Secret"), edTWTokenSecret,
        "edTWTokenSecret");
    row(twitterLayout, lbTWText, "lbTWText", QStringLiteral("Tweet text"), edTWText, "edTWText");
    // Shows the logic's preset text. It must be in the edit from the start, as NextClick copies
    // every edit back and an empty one would wipe the preset.
    edTWText->setText(FLogic.TweetText);
    lbTWRegister = new TKxURLLabel(twitter);
    lbTWRegister->setObjectName(QStringLiteral("lbTWRegister"));
    lbTWRegister->setText(QStringLiteral("Register Twitter application to get API details"));
    lbTWRegister->URL = QLatin1String(kTwitterHelpForumUrl);
    twitterLayout->addRow(lbTWRegister);

    // The order of the tabs must match the logic's page numbers, because ShowState uses the number
    // as the tab index.
    pcWiz->addTab(where, QStringLiteral("where"));
    pcWiz->addTab(tunein, QStringLiteral("tunein"));
    pcWiz->addTab(twitter, QStringLiteral("twitter"));

    Button1 = new QPushButton(QStringLiteral("< Prev"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // The button stays disabled and hidden and gets no handler, so the wizard runs forward only;
    // another service means cancelling and starting again.
    Button1->setEnabled(false);
    Button1->hide();
    Button2 = new QPushButton(QStringLiteral("Next >"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setAutoDefault(false);
    // sFinish and sNext are never seen. They hold the two captions of Button2, and ShowState reads
    // them each time, so a changed label text reaches the button at its next call.
    sFinish = new QLabel(QStringLiteral("Finish"), this);
    sFinish->setObjectName(QStringLiteral("sFinish"));
    sFinish->hide();
    sNext = new QLabel(QStringLiteral("Next >"), this);
    sNext->setObjectName(QStringLiteral("sNext"));
    sNext->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcWiz, 1);
    layout->addLayout(buttons);
    pcWiz->Loaded();

    // Choosing a service only records it and refreshes Button2; the page changes with the next
    // click. The clicked signal answers the user alone, so checking a radio button from code would
    // not set Service.
    auto choose = [this](TRequestWizardLogic::TService s) {
        FLogic.Service = s;
        ShowState();
    };
    connect(rbTuneIn, &QRadioButton::clicked, this, [choose] { choose(TRequestWizardLogic::svTuneIn); });
    connect(rbTwitter, &QRadioButton::clicked, this, [choose] { choose(TRequestWizardLogic::svTwitter); });
    connect(Button2, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    // Brings the page and Button2 in line with the logic's starting state before anything is
    // shown.
    ShowState();
    if (owner) move(owner->geometry().center() - rect().center());
}

void TRequestWizardFrm::ShowState() {
    pcWiz->setCurrentIndex(int(FLogic.Page));
    Button2->setEnabled(FLogic.NextEnabled());
    Button2->setText(FLogic.OnLastPage() ? sFinish->text() : sNext->text());
}

void TRequestWizardFrm::NextClick() {
    // All edits are copied whatever the page, so no case per service is needed. This has to happen
    // before Next, which builds Res from these values on a last page.
    FLogic.PartnerID = edTIPartnerID->text();
    FLogic.PartnerKey = edTIPartnerKey->text();
    FLogic.StationID = edTIStationID->text();
    FLogic.Api = edTWApi->text();
    FLogic.ApiSecret = edTWApiSecret->text();
    FLogic.Token = edTWToken->text();
    FLogic.TokenSecret = edTWTokenSecret->text();
    FLogic.TweetText = edTWText->text();
    if (FLogic.Next()) {
        accept();
        return;
    }
    ShowState();
}

void TRequestWizardFrm::showEvent(QShowEvent* event) {
    // The block must run once only. On a last page Button2 reads "Finish", and a second run could
    // copy that into sNext and throw the user back to the first page.
    if (!FTranslated) {
        FTranslated = true;
        TranslateWindow(this, QStringLiteral("NotificationWizard.Captions"));
        ApplySystemDialogFont(this);
        // The button's own translated caption is the "Next >" text.
        sNext->setText(Button2->text());
        // Must follow the copy into sNext: ShowState writes sNext's text onto Button2, so an
        // earlier call would replace the translated caption with the old one.
        FLogic.Page = TRequestWizardLogic::pgWhere;
        ShowState();
    }
    QDialog::showEvent(event);
}

bool RunRequestWizard(QString& url, QWidget* owner) {
    TModalDialog<TRequestWizardFrm> d(owner);
    // After a cancel, url keeps what the caller had in it. The dialog is also tested itself,
    // because Res is read from it next.
    if (d.exec() != QDialog::Accepted || !d) return false;
    // Copied out while d still holds the dialog, which does not outlast this function.
    url = d->Res();
    return true;
}

} // namespace kx
