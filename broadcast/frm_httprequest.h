#pragma once
// "HTTP GET Request": edits one target of the player's request list (a URL
// or comma-separated mail addresses), its text encoding and the events it
// receives. The settings' request list opens it with the index of the entry,
// -1 for a new one. THttpRequestLogic turns a list entry into the dialog's
// fields and back and needs no display; TFrmHttpRequest shows the fields.
// Modal, freed afterwards. Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kx {

class THTTPRequests;
class TKxURLLabel;

class THttpRequestLogic {
public:
    struct TFields {
        QString Target;
        bool Utf8 = true;
        bool Playback = true;
        bool Server = false;
        bool Silence = false;
        bool Errors = false;
        bool operator==(const TFields&) const = default;
    };

    static inline const QString kNotSpecified = QStringLiteral("URL or email is not specified!");
    static inline const QString kHelpTopic = QStringLiteral("::/http_request.htm");

    // A target with no ":" and an "@" gets mail, never the playing title.
    static bool IsMailTarget(const QString& target);
    // The fields of entry idx; a new entry's (only the playing title
    // checked) when idx is not an entry of the list.
    static TFields Load(const THTTPRequests& list, int idx);
    // The refusal OK gives the fields, empty when they can be stored.
    static QString Check(const TFields& fields);
    // Writes the fields into entry idx, or into a new entry appended when
    // idx is not an entry; the target as typed. The entry's index.
    static int Store(const TFields& fields, THTTPRequests& list, int idx);
    // What the configuration wizard's URL makes of the fields: that target,
    // UTF-8, the playing title only.
    static TFields FromWizard(const QString& url);
};

class TFrmHttpRequest : public QDialog {
public:
    explicit TFrmHttpRequest(THTTPRequests& list, QWidget* owner = nullptr);

    // The entry edited; -1 makes a new one on OK.
    int Idx = -1;

    THttpRequestLogic::TFields Fields() const;
    void SetFields(const THttpRequestLogic::TFields& fields);
    // Fills the controls from entry Idx (or a new entry's defaults).
    void LoadRequest();

    QLabel* lbUrl;
    QLineEdit* edHttpUrl;
    QLabel* lbEncoding;
    QRadioButton* rbUTF8;
    QRadioButton* rbANSI;
    QLabel* lbNotifications;
    QCheckBox* chNPlayback;
    QCheckBox* CheckBox1; // blank and disabled, over chNPlayback for mail targets
    QCheckBox* chNConnect;
    QCheckBox* chNSilence;
    QCheckBox* chNErrors;
    QPushButton* Button1;
    QPushButton* Button3;
    QPushButton* Button3333;
    TKxURLLabel* lbEncoderWizard;

    // The message box of a refused OK, the help and the wizard (tests answer
    // them without a window or a browser).
    std::function<void(const QString&)> ShowError;
    std::function<void(const QString& topic)> ShowHelp;
    std::function<bool(QString& url)> RunWizard;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TargetChanged();
    void Accept();
    THTTPRequests& FList;
    bool FLoaded = false;
    bool FTranslated = false;
};

// Edits entry idx of the player's request list (-1: a new entry); true when
// OK changed the list.
bool ShowHttpRequestDialog(int idx, QWidget* owner);

} // namespace kx
