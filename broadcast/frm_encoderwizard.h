#pragma once
// The "Connection" wizard of the encoder editor: asks for the kind of
// streaming server and its few values and writes the editor's server
// address and password in the forms the stream outputs understand:
// "host:port" (SHOUTcast v1), "host:port,sid" (SHOUTcast v2),
// "host:port/mount" (Icecast), "[IA]:port[:limit]" or "[IL]:port[:limit]"
// (the built-in server), "WMA=server/point" (Windows Media push) and
// "WMA=port;limit" (Windows Media pull). For the hosted service it fetches
// the values with the user's login (thrd_cloud.h).
//
// TEncoderWizardLogic holds the pages, their fields and the flow and needs
// no display; TEncoderWizardFrm shows it. It changes only the editor's
// fields, never an output. Modal, made by the editor. Main thread only.

#include "broadcast/thrd_cloud.h"

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kx {

class TEncoderEditLogic;
class TEncoderEditFrm;
class TKxPageControl;
class TKxURLLabel;

// "user:pass" → user and pass; without ":" the user is empty.
void SplitUserPassword(const QString& field, QString& user, QString& password);
// "host:port/mount" or "host:port,sid" → host and port text.
void SplitHostPort(const QString& server, QString& host, QString& port);
// Icecast (kind 1): "/" and what follows the first "/"; SHOUTcast v2
// (kind 2): what follows the first ","; else empty.
QString GetMountOrSid(const QString& server, int kind);

class TEncoderWizardLogic {
public:
    // The server kinds of page 0, in their order.
    enum TChoice { chNone = -1, chShoutcast1, chShoutcast2, chIcecast, chWindowsMedia, chBuiltIn, chCloud };
    enum TPage { pgKind, pgServer, pgBuiltIn, pgWmMethod, pgWmPush, pgWmPull, pgCloud };
    static constexpr int kMinPort = 1, kMaxPort = 65535;
    static constexpr int kMaxBuiltInListeners = 1000, kMaxWmListeners = 50;

    // The editor's address and password: preselects the server kind and
    // fills the pages.
    void Preselect(const QString& server, const QString& password);
    void Choose(TChoice choice);

    enum class TStep { Stay, Close, Cloud };
    // "Next >" / "Finish" on the current page. Stay with message set: an
    // input error to show. Close: ResultServer and ResultPassword hold what
    // the editor gets. Cloud: the cloud request is to start.
    TStep Next(QString& message);
    void Prev();

    // Writes the results into the editor's fields (its server text runs the
    // format list and the change mark as typing does).
    void WriteTo(TEncoderEditLogic& editor) const;
    // Fills the editor from the service's XML answer; false when it holds no
    // values.
    static bool ApplyCloudSettings(const QString& xml, TEncoderEditLogic& editor);

    // The current state.
    TChoice Choice = chNone;
    int Page = pgKind;
    int Kind = 0;
    bool PrevEnabled = false;
    bool NextEnabled = false;
    bool Finish = false; // "Next >" reads "Finish"
    // page 1
    QString Address, User, Password, Last;
    int Port = 8000;
    bool LastVisible = false;
    QString LastLabel;
    // page 2
    int BIPort = 8000, BIMaxListeners = 50;
    bool BILocal = false;
    // page 3 to 5
    bool WmPush = true;
    QString WmAddress, WmUser, WmPassword, WmPoint;
    int WmPort = 80, WmMaxListeners = 1;
    // page 6
    QString CloudUser, CloudPassword;
    // the result
    QString ResultServer, ResultPassword;
};

class TEncoderWizardFrm : public QDialog {
public:
    explicit TEncoderWizardFrm(QWidget* owner = nullptr);
    ~TEncoderWizardFrm() override;

    // Set by the opener before showing.
    TEncoderEditFrm* Ref_E = nullptr;
    QString LangFilePath;
    std::function<void(QDialog* form)> InitFunction; // as the editor's
    // Where the hosted service lives (tests point it elsewhere).
    TCloudService CloudService;

    bool CloudInProgress() const { return FCloud != nullptr; }
    TEncoderWizardLogic& Logic() { return FLogic; }

    // The boxes it shows (tests answer without a window): information
    // (input errors), error (cloud) and warning ("Request in progress.").
    std::function<void(const QString& text, const QString& caption)> ShowInfo;
    std::function<void(const QString& text, const QString& caption)> ShowError;
    std::function<void(const QString& text, const QString& caption)> ShowWarning;

    void Button1Click(); // "< Prev"
    void Button2Click(); // "Next >" / "Finish"
    void CloudThreadDone();

    TKxPageControl* pcWizard;
    // page 0
    QLabel* lbChoose;
    QRadioButton* rbShoutcast1;
    QRadioButton* rbShoutcast2;
    QRadioButton* rbIcecast;
    QRadioButton* rbWindowsMedia;
    QRadioButton* rbBuiltIn;
    QRadioButton* rbCloud;
    // page 1
    QLineEdit* edAddress;
    QSpinBox* sePort;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QLabel* lbLast;
    QLineEdit* edLast;
    // page 2
    QSpinBox* seBIPort;
    QSpinBox* seBIMax;
    QRadioButton* rbBIAny;
    QRadioButton* rbBILocal;
    // page 3
    QRadioButton* rbPush;
    QRadioButton* rbPull;
    // page 4
    QLineEdit* edWmAddress;
    QLineEdit* edWmUser;
    QLineEdit* edWmPassword;
    QLineEdit* edWmPoint;
    // page 5
    QSpinBox* seWmPort;
    QSpinBox* seWmMax;
    // page 6
    QLineEdit* edCloudUser;
    QLineEdit* edCloudPassword;
    TKxURLLabel* lbCloudLink;
    QLabel* lbActivity;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Build();
    // The radio buttons of page 0 and the kinds they choose.
    std::array<std::pair<QRadioButton*, TEncoderWizardLogic::TChoice>, 6> KindButtons() const;
    void ReadPages();
    void ShowPages();
    TEncoderWizardLogic FLogic;
    std::unique_ptr<TCloudThread> FCloud;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    QString FNextCaption;
    bool FShown = false;
};

// Opens the wizard over the editor (the system dialog font, the editor's
// language file and init function), modally, and frees it.
void RunEncoderWizard(TEncoderEditFrm* editor);

} // namespace kx
