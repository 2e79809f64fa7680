#pragma once
// The playlist generator's main window: the preset name box with save and
// delete, six step tabs holding the preset's controls, a hidden options tab,
// and the buttons that generate, save the result, show the log and hand the
// playlist to the player. The window only mirrors its controls: presets,
// options and names are ls_preset, the generation is ls_generator.
//
// Interactive: shown and driven by the operator. Unattended (argument 2
// "hidden"): never shown; FormShow loads the preset, generates once and
// closes, and ExitCode tells whether the playlist was complete.

#include "listsmith/ls_generator.h"
#include "listsmith/ls_preset.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace kx::ipc {
class TIpcEndpoint;
}

namespace kx {

class TForm3;

class TListsmithWnd : public QWidget {
    Q_OBJECT
public:
    // What the window reaches outside itself; each has a working default.
    struct TPorts {
        // Sends a message to another program and waits for its answer.
        std::function<bool(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam, int timeoutMs)> Send;
        std::function<void(const QString& text, const QString& caption)> ErrorBox;
        // The chosen files (empty: cancelled).
        std::function<QStringList(const QString& filter, bool multiple)> OpenFiles;
        std::function<QString(const QString& filter, const QString& defaultExt)> SaveFileName;
    };

    TListsmithWnd(TListsmithCommandLine commandLine, TForm3* log, QWidget* parent = nullptr);
    ~TListsmithWnd() override;

    TPorts Ports;
    // Runs after the window has closed (the program ends).
    std::function<void()> OnClosed;

    // ---- life cycle
    void FormCreate();
    void FormShow();
    void FormClose();

    // The messages of the message layer; the answer.
    int32_t WndProc(uint32_t msg, int32_t wParam, int32_t lParam);

    // ---- operations
    void LoadPreset(const QString& fileName);
    TListsmithPreset PresetFromForm() const;
    TGeneratorSettings ReadSettingsFromForm() const;
    void Generate(const QString& outFile);
    void TranslateForm();

    // ---- handlers
    void ComboBox1Select();
    void Button1Click(); // save
    void Button2Click(); // delete
    void Button3Click(); // "..." of the rotation, jingle, time-signal paths (3, 4, 5)
    void Button4Click();
    void Button5Click();
    void Button6Click();  // add advertisement playlists
    void Button7Click();  // clear template
    void Button8Click();  // generate
    void Button9Click();  // save to file
    void Button10Click(); // close
    void Button11Click(); // send to player
    void Button12Click(); // show the log
    void Button13Click(); // "..." of the source

    int ExitCode() const { return FExitCode; }
    int32_t PlayerHandle() const { return FPlayerHandle; }
    bool Unattended() const { return FUnattended; }
    QString OutputFile() const { return FOutputPath; }
    QString OptionsFile() const { return FOptionsPath; }
    const TListsmithOptions& Options() const { return FOptions; }
    const TGeneratorStrings& Strings() const { return FStrings; }
    TForm3* LogWindow() const { return FLog; }
    void SetLogWindow(TForm3* log) { FLog = log; }

    // ---- controls (named as the language file names them)
    QComboBox* ComboBox1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr,
                *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr, *Button8 = nullptr,
                *Button9 = nullptr, *Button10 = nullptr, *Button11 = nullptr, *Button12 = nullptr,
                *Button13 = nullptr;
    QLabel *Label12 = nullptr, *Label13 = nullptr, *Label15 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    // Step 1
    QRadioButton *cbTrack = nullptr, *cbTime = nullptr;
    QSpinBox *UpDown3 = nullptr, *UpDown4 = nullptr, *udBegTime = nullptr;
    QLabel* LabelBegTime = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr; // "Default base", "Playlist/library:"
    QLineEdit* Edit1 = nullptr;
    // Step 2
    QCheckBox *cbRand = nullptr, *cbFromList = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr;
    QLabel* LabelComment = nullptr;
    QLineEdit* edComment = nullptr;
    // Step 3
    QCheckBox* cbRotation = nullptr;
    QRadioButton *cbRand_r = nullptr, *cbList_r = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QLabel* LabelRotation = nullptr;
    QLineEdit* Edit3 = nullptr;
    // Step 4
    QCheckBox* cbJingl = nullptr;
    QRadioButton *RadioButton3 = nullptr, *RadioButton4 = nullptr; // "Random", "By turn"
    QSpinBox* UpDown2 = nullptr;
    QLabel* LabelJingles = nullptr;
    QLineEdit* Edit5 = nullptr;
    // Step 5
    QCheckBox* cbClock = nullptr;
    QLabel* LabelClock = nullptr;
    QLineEdit* Edit6 = nullptr;
    // Step 6
    QCheckBox* cbAds = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // Options
    QSlider *TrackBar1 = nullptr, *TrackBar2 = nullptr, *TrackBar3 = nullptr, *TrackBar4 = nullptr,
            *TrackBar5 = nullptr;
    QLabel *TrackLabel1 = nullptr, *TrackLabel2 = nullptr, *TrackLabel3 = nullptr, *TrackLabel4 = nullptr,
           *TrackLabel5 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void PathButtonClick(QPushButton* button);
    void LengthModeClick();
    void Step2Click();
    void RotationClick();
    void JinglesClick();
    void ClockClick();
    void AdsClick();
    void ResetResult();
    void FillPresetNames();
    void OptionsToSliders();
    void SlidersToOptions();
    void UpdateSliderLabels();
    void ShowError(const QString& text, const QString& caption);
    bool CheckPresetName(const QString& name, QString* fileName);
    QString DataFolderPath() const;
    QString LanguageFile() const;

    TListsmithCommandLine FCommand;
    TForm3* FLog;
    TListsmithGenerator FGenerator;
    TGeneratorStrings FStrings;
    TListsmithOptions FOptions;
    QString FOutputPath, FOptionsPath, FLangDir;
    QString FDefaultSourcePath, FSourcePath;
    int FLengthMode = 1;
    int32_t FPlayerHandle = 0;
    bool FUnattended = false;
    bool FExcluding = false; // CheckBox2/CheckBox3 guard
    bool FClosed = false;
    int FExitCode = 0;
};

// Opens a message endpoint (id as TIpcEndpoint::Open: 0 the program's main
// one, -1 a new one) whose messages go to the window, and sends the
// window's messages through it. Null, with the reason, when it cannot open.
std::unique_ptr<ipc::TIpcEndpoint> ConnectWindow(TListsmithWnd& window, int32_t id, QString* error = nullptr);

} // namespace kx
