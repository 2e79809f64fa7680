#pragma once
// The "Encoder" editor: edits one stream output (connection, format, station
// information, metadata options and where its listener statistics come
// from) and, when a running output was changed in a way that needs it,
// offers to restart it.
//
// TEncoderEditLogic holds the fields, the format list, the change tracking
// and what OK writes; it needs no display. TEncoderEditFrm shows it. The
// outputs are the live ones: they are read and written under the broadcast
// lock. Made for each call, modal, freed afterwards. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace kx {

class TBroadcastSettings;
class TEncoderEditFrm;

// Called with the editor (and its wizard) when shown: the opener's own
// adjustments.
using TEncoderFrmInit = std::function<void(QDialog* form)>;

// The values of the editor's controls. List choices are list positions,
// -1 for no selection.
struct TEncoderFields {
    QString Server, Password;
    bool Public = false;
    int FormatPos = 0;
    int BitratePos = -1;    // into kBitrates
    int SampleRatePos = -1; // into kSampleRates
    int ChannelsPos = 1;    // 0 mono, 1 stereo
    QString DisplayName;
    int ReconnectSec = 10;
    bool OverrideInfo = false;
    QString Title, Url, Genre, Description, ICQ, AIM, IRC;
    int MetaEncoding = 0; // 0 Auto, 1 ANSI, 2 UTF-8
    bool DoNotSendMetadata = false;
    bool UseCustomTitleFormat = false;
    QString CustomTitleFormat = QStringLiteral("%artist - %title");
    bool UseRelay = false;
    QString RelayAddress, RelayPort;
    int RelayType = 0; // 0 Shoutcast, 1 Icecast
    QString RelayMount;
    QString AdminPassword;
};

class TEncoderEditLogic {
public:
    static const QList<int>& Bitrates();    // kbit/s, the list's order
    static const QList<int>& SampleRates(); // Hz
    static constexpr int kDefaultBitrate = 128;
    static constexpr int kDefaultSampleRate = 44100;
    static constexpr int kMinReconnectSec = 1, kMaxReconnectSec = 300;
    static constexpr int kFlacPos = 4;

    // The fields that need a restart of a running output when changed.
    enum class TField {
        Server, Password, Public, Format, Bitrate, SampleRate, Channels, MetaEncoding, OverrideInfo,
        Title, Url, Genre, Description, ICQ, AIM, IRC, // the seven station fields
        DisplayName, DoNotSendMetadata, UseCustomTitleFormat, CustomTitleFormat, Reconnect, Statistics
    };

    // Builds the format list (fixed formats and the custom encoders) and,
    // for an existing output (idx >= 0), loads its fields under the lock;
    // for -1 (a new output) the defaults stand. Clears EncoderChanged.
    void Load(TBroadcastSettings* settings, int idx);

    TEncoderFields F;
    const QStringList& FormatList() const { return FFormats; }
    bool FormatListEnabled() const { return FFormatEnabled; }
    bool BitrateEnabled() const { return F.FormatPos != kFlacPos; }
    bool EncoderChanged() const { return FEncoderChanged; }
    int Idx() const { return FIdx; }

    // Notes that a field was edited (its value already in F): the restart
    // fields set EncoderChanged.
    void Edited(TField field);
    // A new server text: stored, the format list follows it
    // (UpdateFormatListForServer), and EncoderChanged is set.
    void SetServer(const QString& text);
    // A format chosen from the list.
    void SetFormat(int pos);
    // "WMA" is in the list, selected and locked while the address begins
    // with "WMA"; otherwise it is removed and the output's stored format
    // selected again.
    void UpdateFormatListForServer();

    // The list position of a stored iFormat, and back (-1: none).
    int FormatPosOf(int stored) const;
    int StoredFormatOf(int pos) const;

    // OK: under the lock adds the output when new (Idx becomes its index)
    // and writes every field. True when a restart is due: EncoderChanged and
    // the output is enabled and running (isRunning of its index).
    bool Save(const std::function<bool(int index)>& isRunning);

    // The statistics address "%s:%s" of the trimmed address and port.
    static QString JoinRelayAddress(const QString& address, const QString& port);
    static void SplitRelayAddress(const QString& stored, QString& address, QString& port);

private:
    TBroadcastSettings* FSettings = nullptr;
    int FIdx = -1;
    int FCustomCount = 0;
    QStringList FFormats;
    bool FFormatEnabled = true;
    bool FEncoderChanged = false;
    bool FLoading = false;
};

class TEncoderEditFrm : public QDialog {
public:
    explicit TEncoderEditFrm(QWidget* owner = nullptr);
    ~TEncoderEditFrm() override;

    // Set by the opener before showing.
    int Idx = -1;
    TBroadcastSettings* BroadcastSettings = nullptr;
    QString HelpFilePath;
    QString LangFilePath;
    QString LangFileSect;
    TEncoderFrmInit InitFunction;

    TEncoderEditLogic& Logic() { return FLogic; }
    // Shows the logic's fields in the controls (after a change from outside,
    // e.g. the connection wizard).
    void ShowFields();

    // What the editor asks and opens (tests answer without a window): the
    // restart question (true: Yes), the output's state, the restart, the
    // help topic and the connection wizard.
    std::function<bool(const QString& text)> AskRestart;
    std::function<bool(int index)> IsRunning;
    std::function<void(int index)> RestartEncoder;
    std::function<void(const QString& topic)> OpenHelp;
    std::function<void()> OpenWizard;

    // "OK": saves, closes, and asks for the restart when due.
    void Button1Click();
    void lbEncoderWizardClick();

    QTabWidget* PageControl1;
    // "Connection"
    QLabel* lbServer;
    QLineEdit* ed_server;
    QLabel* lbPassword;
    QLineEdit* ed_Password;
    QCheckBox* chk_public;
    QLabel* lbFormat;
    QComboBox* cbFormat;
    QLabel* lbBitrate;
    QComboBox* cb_Bitrate;
    QLabel* lbSampleFreq;
    QComboBox* cbSampleFreq;
    QLabel* lbChans;
    QComboBox* cbChans;
    QLabel* lbDisplayName;
    QLineEdit* edDisplayName;
    QLabel* lbAutoReconnect;
    QSpinBox* uAutoReconnect;
    QLabel* lbSec;
    QPushButton* lbEncoderWizard;
    // "Station Info"
    QCheckBox* chOverrideInfo;
    QLineEdit* ed_title;
    QLineEdit* ed_url;
    QLineEdit* ed_genre;
    QLineEdit* ed_desc;
    QLineEdit* ed_ICQ;
    QLineEdit* ed_AIM;
    QLineEdit* ed_IRC;
    // "Metadata"
    QComboBox* cbMetaEnc;
    QCheckBox* chDoNotSendMetadata;
    QCheckBox* chCustomTitleFormat;
    QLineEdit* edCustomTitleFormat;
    QPushButton* btTitleFormatHelp;
    // "Statistics"
    QRadioButton* rbStatsFromServer;
    QRadioButton* rbStatsFromRelay;
    QLabel* lbRelayServerAddress;
    QLineEdit* edRelayServerAddress;
    QLabel* lbRelayPort;
    QLineEdit* edRelayPort;
    QLabel* lbRelayServerType;
    QComboBox* cbRelayServerType;
    QLabel* lbRelayMount;
    QLineEdit* edRelayMount;
    QLabel* lbAdminPass;
    QLineEdit* ed_adminpass;
    // the restart question, translated with the form
    QLabel* sConfirm;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    void Connect();
    void ShowFormatList();
    void UpdateRelayControls();
    TEncoderEditLogic FLogic;
    bool FShown = false;
    bool FFilling = false;
};

} // namespace kx
