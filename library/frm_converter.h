#pragma once
// File conversion: the "Converter" dialog chooses an encoder preset and the
// output folder, "Encoding files..." runs the helper program once per file
// and follows its progress messages.
//
// The preset file ("Presets/Encoder.prs" in the data folder) is a row of
// fixed 366-byte records without a header; each string is a length byte and
// its characters in the configured ANSI code page:
//   offset size field
//   0      1    name length (0-100)
//   1      100  name characters (unused bytes undefined)
//   101    1    command length (0-255)
//   102    255  command line characters
//   357    1    extension length (0-8)
//   358    8    extension characters
// Records read from the file are written back byte for byte unless changed.
// A file that is not sound (a partial record, a length past its field, more
// than kMaxPresets records) is read as far as it is sound and then never
// overwritten.
//
// Main thread only.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace kx {

class TProfileStd;
class TKxProgressBar;
namespace ipc {
class TIpcEndpoint;
}

struct TEncoderPreset {
    QString Name, Command, Ext;
    // The record as it was read; empty for a preset made or changed here.
    QByteArray Raw;
};

class TEncoderPresets {
public:
    static constexpr int kRecordSize = 366;
    static constexpr int kMaxPresets = 101;
    static constexpr int kNameMax = 100, kCommandMax = 255, kExtMax = 8;

    enum class TLoad {
        Read,    // every record read
        Missing, // no file yet: an empty list that may be saved
        IoError, // unreadable or a partial last record
        Damaged  // a length past its field or too many records
    };

    // Reads the file into encprs; anything but Read and Missing sets dontsaveenc.
    TLoad Load(const QString& fileName);
    // Rewrites the whole file with every preset in list order. False (the old
    // file untouched) when dontsaveenc is set or the write failed.
    bool Save(QString* error = nullptr) const;

    // Adds a preset (fields cut to their sizes); false when the list is full.
    bool Add(const QString& name, const QString& command, const QString& ext);
    // Overwrites preset index; false for an index out of range.
    bool Replace(int index, const QString& name, const QString& command, const QString& ext);
    bool Delete(int index);

    int epcount() const { return int(encprs.size()); }

    // One record's bytes, and back (nullopt when a length is past its field).
    static QByteArray EncodeRecord(const TEncoderPreset& preset);
    static std::optional<TEncoderPreset> DecodeRecord(const QByteArray& record);
    // The text cut so that its ANSI bytes fit into size bytes.
    static QString CutToField(const QString& text, int size);

    std::vector<TEncoderPreset> encprs;
    QString PrsFile;
    bool dontsaveenc = false;
};

// "Presets/Encoder.prs" in the data folder.
QString EncoderPresetFile();

// What the "Converter" dialog does, with no display.
class TConverterLogic {
public:
    // Reads the preset file and the profile's choice; fills the edit values
    // from the chosen preset.
    void Open(const TProfileStd& profile, const QString& presetFile);
    void Choose(int index);
    // "Add", "Save", "Delete" on the edit values and the selected preset.
    void Add();
    void SaveSelected();
    void DeleteSelected();
    // "OK": the choice into the profile and the presets into their file.
    // False (nothing stored) when there is no command to run or the output
    // folder cannot be made; the message says why.
    bool Accept(TProfileStd& profile);

    TEncoderPresets Presets;
    int Selected = -1;
    QString Name, Command, Ext, OutDir;

    // Tells the operator something went wrong (text, caption).
    std::function<void(const QString& text, const QString& caption)> ShowMessage;

private:
    void Tell(const QString& text, const QString& caption) const;
};

class TConverterFrm : public QDialog {
public:
    explicit TConverterFrm(QWidget* owner = nullptr);

    TConverterLogic& Logic() { return FLogic; }
    // Reads presets and profile into the dialog (the dialog's "on show").
    void Open(TProfileStd& profile, const QString& presetFile = EncoderPresetFile());

    // Picks the output folder; empty when cancelled.
    std::function<QString(const QString& start)> ChooseFolder;

    QListWidget* lbPresets;
    QLabel* lbName;
    QLineEdit* edName;
    QLabel* lbCommand;
    QLineEdit* edCommand;
    QLabel* lbExt;
    QLineEdit* edExt;
    QLabel* lbOutDir;
    QLineEdit* edOutDir;
    QToolButton* btSelDir;
    QPushButton* btAdd;
    QPushButton* btSave;
    QPushButton* btDelete;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadEdits();
    void ShowLogic();
    TConverterLogic FLogic;
    TProfileStd* FProfile = nullptr;
};

// The conversion run, with no display. The caller fills maxfile and
// FilesList and then calls Progress(2, 0) to start.
class TProgLogic {
public:
    // WM_PROGRESS from the helper (wParam 0 maximum, 1 position, 2 file
    // done); the answer to a position is 1 when the run is to stop.
    int32_t Progress(int32_t wParam, int32_t lParam);
    void StartEncoding();
    // The operator closes the window: true when it may go now.
    bool CloseRequested();
    QString CaptionText() const;

    QString FN, cmd, outdir, ext, preset;
    bool EncStopFlag = false;
    bool Interrupted = false;
    int curfile = 0;
    int maxfile = 0;
    QStringList FilesList;
    int64_t BarMax = 10, BarPos = 0;

    // Where the helper sends its messages.
    int32_t WndHandle = 0;
    // The helper program (beside ours unless set).
    QString HelperProgram;
    // Starts the program args[0] with the rest; false with the reason.
    std::function<bool(const QStringList& args, QString& error)> StartProgram;
    // The window follows the state; Close ends and frees it.
    std::function<void()> Changed;
    std::function<void()> Close;
    // A helper that cannot be started (the text for the log).
    std::function<void(const QString& text)> ReportError;

private:
    void Notify() const;
};

class TProgFrm : public QDialog {
public:
    // The window frees itself when the run is over.
    explicit TProgFrm(QWidget* owner = nullptr);
    ~TProgFrm() override;

    TProgLogic& Logic() { return FLogic; }

    QLabel* Label1; // the preset's name
    TKxProgressBar* ProgressBar1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowLogic();
    TProgLogic FLogic;
    std::unique_ptr<ipc::TIpcEndpoint> FEndpoint;
    bool FMayClose = false;
};

} // namespace kx
