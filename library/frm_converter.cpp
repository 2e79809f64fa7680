/*
 * Keeps encoder presets in a file of fixed-size records, lets the operator edit and choose one,
 * and runs a helper program over a list of files, one file at a time. Each dialog is a thin shell
 * over a logic class: it passes input in and redraws from the logic's fields in its ShowLogic.
 * Accept writes the chosen command, extension and output folder into the profile it is given, and
 * a run reads those same fields from Profile() before each file. The run is driven by messages:
 * the caller's Progress(2, 0) starts the first file, and each later one starts when the helper
 * reports the previous file done.
 */
#include "library/frm_converter.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_helperlink.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_codepage.h"
#include "platform/system/kx_process.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_modal.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cstring>

namespace kx {

// ---------------------------------------------------------------- preset file

namespace {

// Offsets of the three length bytes; the characters follow one byte later. Each field begins where
// the one before ends: 0+1+100 = 101, 101+1+255 = 357, and 357+1+8 = 366 is kRecordSize.
constexpr int kNameAt = 0, kCommandAt = 101, kExtAt = 357;

// Expects a record already at full size and writes only the length byte and the characters, so the
// rest of the field keeps what it held.
void PutField(QByteArray& record, int at, int size, const QString& text) {
    const QByteArray bytes = sys::UnicodeToAnsi(TEncoderPresets::CutToField(text, size));
    // The length fits one byte because CutToField has limited the bytes to size, and the largest
    // field is 255.
    record[at] = char(uint8_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), record.begin() + at + 1);
}

std::optional<QString> GetField(const QByteArray& record, int at, int size) {
    // Read as unsigned: where char is signed, a length byte of 200 would come out as -56 and pass
    // the check below.
    const int length = uint8_t(record[at]);
    // An extension length of 9 fails here against its 8 bytes; a command length cannot fail, since
    // a byte goes no higher than 255.
    if (length > size) return std::nullopt;
    return sys::AnsiToUnicode(record.mid(at + 1, length));
}

} // namespace

// Cuts by characters first, then by bytes, because a character may take more than one byte in the
// ANSI code page. With size 8, five two-byte characters make 10 bytes, so one is dropped and four
// remain.
QString TEncoderPresets::CutToField(const QString& text, int size) {
    QString cut = text.left(size);
    while (sys::UnicodeToAnsi(cut).size() > size)
        cut.chop(1);
    return cut;
}

// A preset that still has its Raw record is written from that alone, which preserves even the
// unused bytes of each field. Code that changes Name, Command or Ext must therefore empty Raw, or
// the change never reaches the file.
QByteArray TEncoderPresets::EncodeRecord(const TEncoderPreset& preset) {
    if (preset.Raw.size() == kRecordSize) return preset.Raw;
    QByteArray record(kRecordSize, '\0');
    PutField(record, kNameAt, kNameMax, preset.Name);
    PutField(record, kCommandAt, kCommandMax, preset.Command);
    PutField(record, kExtAt, kExtMax, preset.Ext);
    return record;
}

// The size is checked first because GetField reads at fixed offsets. One bad length rejects the
// whole record; a good one is kept as Raw for EncodeRecord.
std::optional<TEncoderPreset> TEncoderPresets::DecodeRecord(const QByteArray& record) {
    if (record.size() != kRecordSize) return std::nullopt;
    const auto name = GetField(record, kNameAt, kNameMax);
    const auto command = GetField(record, kCommandAt, kCommandMax);
    const auto ext = GetField(record, kExtAt, kExtMax);
    if (!name || !command || !ext) return std::nullopt;
    return TEncoderPreset{*name, *command, *ext, record};
}

// Starts from an empty list each time, so it can be called again. On a failure the records read so
// far stay in encprs and can be used, while dontsaveenc makes Save refuse.
TEncoderPresets::TLoad TEncoderPresets::Load(const QString& fileName) {
    PrsFile = fileName;
    encprs.clear();
    dontsaveenc = false;
    QFile file(fileName);
    if (!file.exists()) return TLoad::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        dontsaveenc = true;
        return TLoad::IoError;
    }
    while (!file.atEnd()) {
        const QByteArray record = file.read(kRecordSize);
        // A file of 800 bytes gives two records (732 bytes) and then a read of 68, which ends here
        // with the two kept.
        if (record.size() != kRecordSize) {
            dontsaveenc = true;
            return TLoad::IoError;
        }
        auto preset = DecodeRecord(record);
        // The count is tested only once a further record has been read, so a file of exactly
        // kMaxPresets records loads as Read and one more makes it Damaged.
        if (!preset || epcount() == kMaxPresets) {
            dontsaveenc = true;
            return TLoad::Damaged;
        }
        encprs.push_back(std::move(*preset));
    }
    return TLoad::Read;
}

bool TEncoderPresets::Save(QString* error) const {
    if (dontsaveenc) {
        if (error) *error = QStringLiteral("The preset file was not read whole; it is left as it is.");
        return false;
    }
    QByteArray bytes;
    bytes.reserve(epcount() * kRecordSize);
    for (const TEncoderPreset& p : encprs)
        bytes += EncodeRecord(p);
    try {
        // After a load that returned Missing, the folder may not exist yet either.
        QDir().mkpath(QFileInfo(PrsFile).absolutePath());
        WriteFileAtomic(PrsFile, bytes);
    } catch (const EFileStreamError& e) {
        if (error) *error = e.Message();
        return false;
    }
    return true;
}

bool TEncoderPresets::Add(const QString& name, const QString& command, const QString& ext) {
    if (epcount() >= kMaxPresets) return false;
    // The empty Raw makes EncodeRecord build the record from the fields. Appending at the end
    // keeps the indexes of the other presets valid.
    encprs.push_back(
        {CutToField(name, kNameMax), CutToField(command, kCommandMax), CutToField(ext, kExtMax), {}});
    return true;
}

bool TEncoderPresets::Replace(int index, const QString& name, const QString& command, const QString& ext) {
    if (index < 0 || index >= epcount()) return false;
    // The whole preset is replaced, Raw included; with the old Raw left in place, Save would write
    // the old texts again.
    encprs[size_t(index)] = {
        CutToField(name, kNameMax), CutToField(command, kCommandMax), CutToField(ext, kExtMax), {}};
    return true;
}

bool TEncoderPresets::Delete(int index) {
    if (index < 0 || index >= epcount()) return false;
    encprs.erase(encprs.begin() + index);
    return true;
}

QString EncoderPresetFile() {
    return DataFolder() + QStringLiteral("Presets/Encoder.prs");
}

// ---------------------------------------------------------------- converter logic

void TConverterLogic::Tell(const QString& text, const QString& caption) const {
    // Without a handler the message is dropped, so the logic also runs with no window attached.
    if (ShowMessage) ShowMessage(text, caption);
}

void TConverterLogic::Open(const TProfileStd& profile, const QString& presetFile) {
    if (Presets.Load(presetFile) == TEncoderPresets::TLoad::Damaged)
        Tell(QStringLiteral("ERROR: Cannot load encoder presets!"), QStringLiteral("Error: Settings.Show"));
    // Cleared before Choose, which changes nothing when the index is out of range; otherwise the
    // values of an earlier Open would remain.
    Selected = -1;
    Name.clear();
    Command.clear();
    Ext.clear();
    // The stored index may be -1, which Accept writes when no preset was selected, or lie past the
    // end of a list that has become shorter. Both leave nothing selected and the edit values
    // empty.
    Choose(profile.enc_prsindex());
    OutDir = profile.enc_outdir();
}

// Copies the preset into the edit values. Later edits touch only these copies until Add or
// SaveSelected puts them into the list.
void TConverterLogic::Choose(int index) {
    if (index < 0 || index >= Presets.epcount()) return;
    Selected = index;
    const TEncoderPreset& p = Presets.encprs[size_t(index)];
    Name = p.Name;
    Command = p.Command;
    Ext = p.Ext;
}

void TConverterLogic::Add() {
    if (!Presets.Add(Name, Command, Ext))
        Tell(QStringLiteral("The preset list is full (%1 presets). Delete one before adding another.")
                 .arg(TEncoderPresets::kMaxPresets),
             QStringLiteral("Converter"));
}

// With nothing selected the index is -1 and Replace refuses it. The change is in memory only;
// Accept writes the file.
void TConverterLogic::SaveSelected() {
    Presets.Replace(Selected, Name, Command, Ext);
}

void TConverterLogic::DeleteSelected() {
    if (!Presets.Delete(Selected)) return;
    // The preset that moves up into the gap becomes selected, or the new last one when the end was
    // deleted: with three presets and Selected 2, min(2, 1) gives 1. Deleting the only preset
    // gives -1, and Choose then leaves the edit values as they were.
    Selected = std::min(Selected, Presets.epcount() - 1);
    Choose(Selected);
}

// A selected preset counts as it stands in the list, without edits that were not saved to it; the
// edit values are used only when nothing is selected. Both checks come before the first write to
// the profile, so a refusal leaves it unchanged.
bool TConverterLogic::Accept(TProfileStd& profile) {
    const bool chosen = Selected >= 0 && Selected < Presets.epcount();
    const TEncoderPreset edited{TEncoderPresets::CutToField(Name, TEncoderPresets::kNameMax),
                                TEncoderPresets::CutToField(Command, TEncoderPresets::kCommandMax),
                                TEncoderPresets::CutToField(Ext, TEncoderPresets::kExtMax),
                                {}};
    const TEncoderPreset& p = chosen ? Presets.encprs[size_t(Selected)] : edited;
    if (p.Command.trimmed().isEmpty() || p.Ext.trimmed().isEmpty()) {
        Tell(QStringLiteral("Choose an encoder preset with a command line and an extension."),
             QStringLiteral("Converter"));
        return false;
    }
    const QString outDir = OutDir.trimmed();
    // mkpath also succeeds for a folder that already exists, so this one call both checks and
    // creates.
    if (outDir.isEmpty() || !QDir().mkpath(outDir)) {
        Tell(QStringLiteral("Cannot use the output folder \"%1\".").arg(outDir), QStringLiteral("Converter"));
        return false;
    }
    profile.enc_prsindex = chosen ? Selected : -1;
    profile.enc_prsname = p.Name;
    profile.enc_outdir = outDir;
    profile.enc_ext = p.Ext;
    profile.enc_command = p.Command;
    QString error;
    // After a bad load the save is skipped without a message, since Save would refuse every time.
    // A failed save is reported but still counts as accepted: the profile already holds the
    // command and extension themselves, not just the preset's index.
    if (!Presets.dontsaveenc && !Presets.Save(&error))
        Tell(QStringLiteral("Cannot save encoder presets: %1").arg(error), QStringLiteral("Converter"));
    return true;
}

// ---------------------------------------------------------------- converter dialog

TConverterFrm::TConverterFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ConverterFrm"));
    setWindowTitle(QStringLiteral("Converter"));
    auto* grid = new QGridLayout(this);
    lbPresets = new QListWidget(this);
    lbPresets->setObjectName(QStringLiteral("lbPresets"));
    lbPresets->setMinimumWidth(180);
    grid->addWidget(lbPresets, 0, 0, 6, 1);
    auto field = [&](int row, QLabel*& label, QLineEdit*& edit, const char* labelName, const char* editName,
                     const QString& caption) {
        label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editName));
        label->setBuddy(edit);
        grid->addWidget(label, row, 1);
        grid->addWidget(edit, row, 2, 1, 2);
    };
    field(0, lbName, edName, "lbName", "edName", QStringLiteral("Preset name:"));
    field(1, lbCommand, edCommand, "lbCommand", "edCommand", QStringLiteral("Command line:"));
    field(2, lbExt, edExt, "lbExt", "edExt", QStringLiteral("Extension:"));
    // These limits count characters; CutToField still has to shorten text whose bytes in the code
    // page are more than its characters.
    edName->setMaxLength(TEncoderPresets::kNameMax);
    edCommand->setMaxLength(TEncoderPresets::kCommandMax);
    edExt->setMaxLength(TEncoderPresets::kExtMax);
    edCommand->setMinimumWidth(320);
    auto* presetButtons = new QHBoxLayout;
    btAdd = new QPushButton(QStringLiteral("Add"), this);
    btSave = new QPushButton(QStringLiteral("Save"), this);
    btDelete = new QPushButton(QStringLiteral("Delete"), this);
    for (auto [b, name] : {std::pair{btAdd, "btAdd"}, {btSave, "btSave"}, {btDelete, "btDelete"}}) {
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, so Enter in an edit could otherwise press
        // one of these.
        b->setAutoDefault(false);
        presetButtons->addWidget(b);
    }
    presetButtons->addStretch();
    grid->addLayout(presetButtons, 3, 2, 1, 2);
    field(4, lbOutDir, edOutDir, "lbOutDir", "edOutDir", QStringLiteral("Output folder:"));
    // field() let the edit span columns 2 and 3; it is placed again in column 2 alone to leave
    // column 3 for the "..." button.
    grid->removeWidget(edOutDir);
    grid->addWidget(edOutDir, 4, 2);
    btSelDir = new QToolButton(this);
    btSelDir->setObjectName(QStringLiteral("btSelDir"));
    btSelDir->setText(QStringLiteral("..."));
    btSelDir->setToolTip(QStringLiteral("Select dir"));
    grid->addWidget(btSelDir, 4, 3);
    QHBoxLayout* buttons = OkCancelRow(this, btOK, btCancel);
    grid->addLayout(buttons, 6, 0, 1, 4);
    grid->setColumnStretch(2, 1);

    FLogic.ShowMessage = [this](const QString& text, const QString& caption) {
        QMessageBox::warning(this, caption, text);
    };
    ChooseFolder = [this](const QString& start) {
        QString path = start;
        // Qualified because the member ChooseFolder hides the free function of the same name.
        return kx::ChooseFolder(path, this) ? path : QString();
    };
    connect(lbPresets, &QListWidget::currentRowChanged, this, [this](int row) {
        // A row of -1 means no current item, and the row already selected needs no reload, which
        // would overwrite the edit values.
        if (row < 0 || row == FLogic.Selected) return;
        FLogic.Choose(row);
        ShowLogic();
    });
    connect(btAdd, &QPushButton::clicked, this, [this] {
        // The logic sees only its own copies, and ShowLogic writes those back into the edits, so
        // the typed text has to be read first.
        ReadEdits();
        FLogic.Add();
        ShowLogic();
    });
    connect(btSave, &QPushButton::clicked, this, [this] {
        ReadEdits();
        FLogic.SaveSelected();
        ShowLogic();
    });
    connect(btDelete, &QPushButton::clicked, this, [this] {
        FLogic.DeleteSelected();
        ShowLogic();
    });
    connect(btSelDir, &QToolButton::clicked, this, [this] {
        if (!ChooseFolder) return;
        const QString folder = ChooseFolder(edOutDir->text());
        if (!folder.isEmpty()) edOutDir->setText(folder);
    });
    connect(btOK, &QPushButton::clicked, this, [this] {
        ReadEdits();
        // The dialog stays open when Accept refuses; before Open has supplied a profile, OK does
        // nothing.
        if (FProfile && FLogic.Accept(*FProfile)) accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    PrepareDialog(this);
    TranslateWindow(this, QStringLiteral("Converter.Captions"));
}

void TConverterFrm::Open(TProfileStd& profile, const QString& presetFile) {
    // Only the address is kept, and OK writes through it, so the profile must live as long as the
    // dialog can be accepted.
    FProfile = &profile;
    FLogic.Open(profile, presetFile);
    ShowLogic();
}

void TConverterFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The usual step is confirming the stored choice: Enter does it.
    btOK->setFocus();
}

void TConverterFrm::ReadEdits() {
    FLogic.Name = edName->text();
    FLogic.Command = edCommand->text();
    FLogic.Ext = edExt->text();
    FLogic.OutDir = edOutDir->text();
}

void TConverterFrm::ShowLogic() {
    // Refilling the list moves its current row; unblocked, those signals would enter the row
    // handler, and through it this method, in the middle of the rebuild.
    const QSignalBlocker block(lbPresets);
    lbPresets->clear();
    for (const TEncoderPreset& p : FLogic.Presets.encprs)
        lbPresets->addItem(p.Name);
    lbPresets->setCurrentRow(FLogic.Selected);
    edName->setText(FLogic.Name);
    edCommand->setText(FLogic.Command);
    edExt->setText(FLogic.Ext);
    edOutDir->setText(FLogic.OutDir);
    btSave->setEnabled(FLogic.Selected >= 0);
    btDelete->setEnabled(FLogic.Selected >= 0);
}

// ---------------------------------------------------------------- conversion run

void TProgLogic::Notify() const {
    if (Changed) Changed();
}

// maxfile serves only this text; the end of the run is decided by the length of FilesList.
QString TProgLogic::CaptionText() const {
    QString text = QStringLiteral("Encoding file %1 of %2...").arg(curfile).arg(maxfile);
    if (EncStopFlag) text += QStringLiteral(" [terminating]");
    return text;
}

// EncStopFlag is the operator's request, Interrupted the decision that no further file starts. The
// request takes effect at the next position message, answered with 1, or at the next "file done";
// the window closes on a "file done" message.
int32_t TProgLogic::Progress(int32_t wParam, int32_t lParam) {
    switch (wParam) {
    case 0:
        // Keeps the maximum at 1 or more even if the helper reports 0.
        BarMax = std::max<int64_t>(1, lParam);
        Notify();
        return 0;
    case 1:
        // A position past the maximum is held at it: 130 of 100 shows as 100.
        BarPos = std::min<int64_t>(lParam, BarMax);
        Notify();
        if (!EncStopFlag) return 0;
        Interrupted = true;
        return 1;
    case 2:
        if (Interrupted) {
            if (Close) Close();
            return 0;
        }
        // The starting values again, until the helper for the next file reports its own maximum.
        BarMax = 10;
        BarPos = 0;
        // curfile counts from 1: the starting call raises it from 0 to 1 and takes FilesList[0].
        // With three files, the fourth message makes it 4 and ends the run.
        ++curfile;
        if (curfile > FilesList.size()) {
            Interrupted = true;
            Notify();
            // Comes last, because the handler may end the window that owns this object.
            if (Close) Close();
            return 0;
        }
        {
            // Read again for each file, so a profile changed during the run applies from the next
            // file on.
            const TProfileStd& profile = Profile();
            cmd = QStringLiteral("plugins\\") + profile.enc_command();
            outdir = profile.enc_outdir();
            preset = profile.enc_prsname();
            ext = profile.enc_ext();
        }
        // Covers a stop requested after the last position message: StartEncoding then closes
        // instead of starting another file.
        if (EncStopFlag) Interrupted = true;
        FN = FilesList[curfile - 1];
        StartEncoding();
        return 0;
    default:
        return 0;
    }
}

// Returns as soon as the helper is started; the run goes on only when its messages reach Progress.
// The helper receives, in this order, the endpoint id, the input file, the output folder, the
// extension and the command.
void TProgLogic::StartEncoding() {
    if (Interrupted) {
        if (Close) Close();
        return;
    }
    Notify();
    const QString program = HelperProgram.isEmpty() ? HelperProgramPath() : HelperProgram;
    const QStringList args{program, QString::number(WndHandle), FN, outdir, ext, cmd};
    QString error;
    const bool started = WndHandle != 0 && StartProgram && StartProgram(args, error);
    if (started) return;
    // Nothing would ever report back: the run ends here, and says why.
    if (WndHandle == 0) error = QStringLiteral("no message endpoint");
    // The window is not closed here. It stays until the operator closes it, which CloseRequested
    // now allows at once.
    Interrupted = true;
    if (ReportError) ReportError(QStringLiteral("Unable to start %1 for \"%2\": %3").arg(program, FN, error));
    Notify();
}

// While a file is being encoded this only records the request and returns false; the caption then
// shows "[terminating]".
bool TProgLogic::CloseRequested() {
    EncStopFlag = true;
    Notify();
    return Interrupted;
}

TProgFrm::TProgFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ProgFrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Encoding files..."));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new TKxProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setMinimumSize(360, 18);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);

    FEndpoint = ipc::TIpcEndpoint::Open(-1, [this](const ipc::TIpcMessage& m) -> int32_t {
        // Other messages, and those that carry copied data, are answered with 0 and never reach
        // the run.
        if (m.Msg != WM_PROGRESS || m.CopyData) return 0;
        return FLogic.Progress(m.WParam, m.LParam);
    });
    // An id of 0 makes StartEncoding end the run with an error, as no helper could report back.
    FLogic.WndHandle = FEndpoint ? FEndpoint->Id() : 0;
    FLogic.StartProgram = [](const QStringList& args, QString& error) {
        // The encoder's own console output has no reader here.
        sys::TSpawnOptions io;
        io.stdOut = sys::kStdNull;
        io.stdErr = sys::kStdNull;
        int code = 0;
        if (sys::StartProcess(args, io, &code)) return true; // reaped when it ends
        error = QStringLiteral("Error code: %1 (%2)").arg(code).arg(QString::fromLocal8Bit(strerror(code)));
        return false;
    };
    FLogic.ReportError = [](const QString& text) { kx::ReportError(text); };
    FLogic.Changed = [this] { ShowLogic(); };
    FLogic.Close = [this] {
        // close() passes through closeEvent; the flag lets it through without CloseRequested,
        // which would mark a finished run as being stopped.
        FMayClose = true;
        close();
    };
    PrepareDialog(this);
    ShowLogic();
}

TProgFrm::~TProgFrm() {
    // No message of the helper reaches a window that is gone.
    FEndpoint.reset();
}

void TProgFrm::ShowLogic() {
    // Before the first file curfile is 0, and the title from the constructor stays instead of
    // "file 0 of ...".
    if (FLogic.curfile > 0) setWindowTitle(FLogic.CaptionText());
    Label1->setText(FLogic.preset);
    ProgressBar1->SetMax(FLogic.BarMax);
    ProgressBar1->SetPos(FLogic.BarPos);
}

void TProgFrm::closeEvent(QCloseEvent* event) {
    // Passes for the run's own Close, and for the operator once Interrupted is set, for example
    // after a helper that could not be started.
    if (FMayClose || FLogic.CloseRequested()) {
        event->accept();
        return;
    }
    // Stays until the helper reports again and learns that it is to stop.
    event->ignore();
}

void TProgFrm::keyPressEvent(QKeyEvent* event) {
    // Escape asks to stop like closing does, never just hides the window.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kx
