#pragma once
// The "Stream Archive" settings dialog. TStreamArchiveLogic holds what it
// does (no display): the fields loaded from the player settings, the
// example file name, which fields the format allows, and what OK stores;
// TStreamArchiveFrm shows it. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kx {

class TStreamArchiveLogic {
public:
    static const QStringList& Formats();     // "MP3" … "OPUS"
    static const QStringList& Bitrates();    // "16" … "320"
    static const QStringList& SampleRates(); // "8000" … "192000"

    bool StreamArchive = false;
    bool MicOnly = false;
    int Source = 0; // 0 audio mix, 1 input 1, 2 input 2
    int Format = 0;
    QString Bitrate = QStringLiteral("64");
    int Channels = 1; // 1 mono, 2 stereo
    QString SampleRate = QStringLiteral("22050");
    QString Path;
    bool SplitOn = false;
    int SplitInterval = 2; // minutes, 1…600

    // From the player settings; overrideState opens with "Save stream to a
    // file" ticked and "Record only when the mic is on." unticked.
    void Load(bool overrideState);
    // A new format: OPUS records at 48000 Hz only.
    void SetFormat(int format);
    bool BitrateVisible() const { return Format != 3; }
    bool SampleRateLocked() const { return Format == 4; }
    // The path expanded for now, with the format's extension.
    QString Example() const;
    // The path with its folder part replaced by folder (its file-name part kept).
    QString WithFolder(const QString& folder) const;
    // The expanded file that recording would write now, when it exists and
    // recording is on ("" otherwise): OK asks before overwriting it.
    QString ExistingTarget() const;
    // Stores the fields in the player settings.
    void Save() const;
};

class TStreamArchiveFrm : public QDialog {
public:
    explicit TStreamArchiveFrm(bool overrideSAState = false, QWidget* owner = nullptr);

    // The question before an existing file is overwritten (true for Yes) and
    // the folder chooser ("" when cancelled); replaceable, so tests answer.
    std::function<bool(QWidget* parent, const QString& text, const QString& caption)> Confirm;
    std::function<QString(QWidget* parent, const QString& start)> ChooseFolder;

    QCheckBox* chStreamArchive;
    QCheckBox* chSAMicOnly;
    QComboBox* cbEncSrc;
    QGroupBox* gbCodec;
    QComboBox* cbFormat;
    QComboBox* cbBitrate;
    QLabel* lbKbps;
    QComboBox* cbChannels;
    QComboBox* cbSampleFreq;
    QGroupBox* gbSave;
    QLineEdit* edFolder;
    QPushButton* btBrowse;
    QLabel* lbExample;
    QCheckBox* chSplitRecs;
    QSpinBox* edSplitInterval;
    QLabel* lbInfo;
    QPushButton* btOK;
    QPushButton* btCancel;

    const TStreamArchiveLogic& Logic() const { return FLogic; }
    // OK: stores the fields unless an existing file is not to be overwritten
    // (then the dialog stays open).
    void OKClick();
    void BrowseClick();

private:
    void Show();
    void Take();
    void FormatChanged();
    void RefreshExample();

    TStreamArchiveLogic FLogic;
};

// Shows the dialog modally; true on OK.
bool ShowStreamArchiveDialog(bool overrideSAState, QWidget* owner = nullptr);

} // namespace kx
