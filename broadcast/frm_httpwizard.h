#pragma once
// The request "Wizard": builds a ready notification URL for two services
// that take the current song title, TuneIn's air-time update and a status
// relay that posts to Twitter. Entries go into the URL as typed; the title
// macros stay for the sender to expand when the request goes out.
// TRequestWizardLogic is the page flow and the URL without a display;
// TRequestWizardFrm shows it. Modal, freed afterwards. Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kx {

class TKxPageControl;
class TKxURLLabel;

// The services the wizard writes for, in one place. The keys travel in the
// query, so both are reached over https.
inline constexpr const char* kTuneInAirTimeBase = "https://air.radiotime.com";
inline constexpr const char* kStatusRelayBase = "https://status.orvalis.example.org";
inline constexpr const char* kTwitterHelpForumUrl = "https://orvalis.example.org/forum/twitter/";

class TRequestWizardLogic {
public:
    enum TPage { pgWhere, pgTuneIn, pgTwitter };
    enum TService { svNone, svTuneIn, svTwitter };

    TPage Page = pgWhere;
    TService Service = svNone;
    QString PartnerID, PartnerKey, StationID;
    QString Api, ApiSecret, Token, TokenSecret;
    QString TweetText = QStringLiteral("%casttitle");
    // The URL built by the last page.
    QString Res;

    // "Next >" can be pressed once a service is chosen.
    bool NextEnabled() const { return Page != pgWhere || Service != svNone; }
    // The button reads "Finish" on the service pages.
    bool OnLastPage() const { return Page != pgWhere; }
    // "Next >": from the first page to the chosen service's page (false);
    // on a service page builds Res and answers true (the wizard ends OK).
    bool Next();

    static QString TuneInUrl(const QString& partnerId, const QString& partnerKey, const QString& stationId);
    // Every blank of the tweet text becomes "%20"; nothing else is encoded.
    static QString TwitterUrl(const QString& api, const QString& apiSecret, const QString& token,
                              const QString& tokenSecret, const QString& text);
};

class TRequestWizardFrm : public QDialog {
public:
    explicit TRequestWizardFrm(QWidget* owner = nullptr);

    TRequestWizardLogic& Logic() { return FLogic; }
    QString Res() const { return FLogic.Res; }

    TKxPageControl* pcWiz;
    QWidget* where;
    QLabel* lbWhere;
    QRadioButton* rbTuneIn;
    QRadioButton* rbTwitter;
    QWidget* tunein;
    QLabel* lbTIPartnerID;
    QLineEdit* edTIPartnerID;
    QLabel* lbTIPartnerKey;
    QLineEdit* edTIPartnerKey;
    QLabel* lbTIStationID;
    QLineEdit* edTIStationID;
    QWidget* twitter;
    QLabel* lbTWApi;
    QLineEdit* edTWApi;
    QLabel* lbTWApiSecret;
    QLineEdit* edTWApiSecret;
    QLabel* lbTWToken;
    QLineEdit* edTWToken;
    QLabel* lbTWTokenSecret;
    QLineEdit* edTWTokenSecret;
    QLabel* lbTWText;
    QLineEdit* edTWText;
    TKxURLLabel* lbTWRegister;
    QPushButton* Button1; // "< Prev": the wizard never goes back
    QPushButton* Button2;
    QPushButton* Button3;
    QLabel* sFinish;
    QLabel* sNext;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowState();
    void NextClick();
    TRequestWizardLogic FLogic;
    bool FTranslated = false;
};

// Shows the wizard; true with the built URL when it ends with OK.
bool RunRequestWizard(QString& url, QWidget* owner);

} // namespace kx
