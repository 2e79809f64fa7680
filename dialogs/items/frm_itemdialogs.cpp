/*
 * Builds four small input forms and runs each one modally to get a playlist item's text. A
 * constructor lays out the widgets, Load (where the form has one) fills them, and ItemText
 * composes the result from the widgets' current state. The Query functions therefore call ItemText
 * and Title after exec() but before their TModalDialog goes out of scope. Cancelling returns false
 * with the output strings already cleared. The time announcement form also shares a profile value,
 * LastTimeFolder, which it reads when built and which is written after OK.
 */
#include "dialogs/items/frm_itemdialogs.h"

#include "dialogs/items/ov_itemtexts.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_tokens.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

namespace kx {

// The functions keep the plain owner pointer, so the struct must not be used after that widget is
// gone. The forms pass themselves and hold the result as a member, which ties the two lifetimes
// together.
TItemDialogChoosers TItemDialogChoosers::Defaults(QWidget* owner) {
    TItemDialogChoosers c;
    // The kx:: prefix is needed: inside this member function the bare name would find the struct's
    // own ChooseFolder field instead of the free function.
    c.ChooseFolder = [owner](QString& folder) { return kx::ChooseFolder(folder, owner); };
    c.OpenFile = [owner](const QString& filter) {
        // The list is empty when no file was chosen; that becomes the empty string which the
        // callers test for.
        const QStringList f = ChooseOpenFiles(owner, QString(), QString(), filter, false);
        return f.isEmpty() ? QString() : f.first();
    };
    // The topic is appended directly to the help file's path, so it has to bring its own "::/"
    // separator.
    c.ShowHelp = [](const QString& topic) { ShowHelpFile(HelpFilePath(ResolveLangDir()) + topic); };
    c.ShowError = [owner](const QString& text) { QMessageBox::critical(owner, QStringLiteral("Error"), text); };
    return c;
}

namespace {

template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Hours, minutes and seconds share one range, so 90 minutes can be entered as 90 instead of 1 hour
// 30. An unfinished entry is corrected to the nearest allowed value rather than going back to the
// previous one. TStringQryFrm clamps to the same 6000 before it sets a value.
QSpinBox* UpDown(QWidget* parent, const char* name) {
    auto* b = Named(new QSpinBox(parent), name);
    b->setRange(0, 6000);
    b->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return b;
}

// The OK/Cancel row at the bottom of a dialog; OK is the default button.
void AddButtons(QDialog* d, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel, bool acceptOnOk = true) {
    // Fills ok and cancel through the references, so the connects must follow it.
    layout->addLayout(OkCancelRow(d, ok, cancel));
    // With acceptOnOk false, OK does nothing until the form connects its own handler, which can
    // then refuse the input.
    if (acceptOnOk) QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
}

// The size has to be settled first, because the offset is half of it. For an owner at (100,100) of
// 800x600, the centre is (499,399); a 400x200 dialog has its own centre at (199,99), so it moves
// to (300,300). Without an owner the dialog is only sized.
void CentreOn(QDialog* d, QWidget* owner) {
    d->adjustSize();
    if (owner) d->move(owner->geometry().center() - d->rect().center());
}

// Translates first, so PrepareDialog works on the captions that will be shown.
void Prepare(QDialog* d, const char* section) {
    TranslateWindow(d, QLatin1String(section));
    PrepareDialog(d);
}

} // namespace

// ---------------------------------------------------------------- say time

TAddSayTimeFrm::TAddSayTimeFrm(QWidget* owner) : QDialog(owner), Choosers(TItemDialogChoosers::Defaults(this)) {
    setObjectName(QStringLiteral("AddSayTimeFrm"));
    setWindowTitle(QStringLiteral("Say time"));
    Label1 = Named(new QLabel(QStringLiteral("Select folder where sound files are located:"), this), "Label1");
    edFolder = Named(new QLineEdit(this), "edFolder");
    btBrowse = Named(new QToolButton(this), "btBrowse");
    btBrowse->setText(QStringLiteral("..."));
    btHelp = Named(new QPushButton(QStringLiteral("?"), this), "btHelp");
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout;
    row->addWidget(edFolder, 1);
    row->addWidget(btBrowse);
    layout->addLayout(row);
    AddButtons(this, layout, btOK, btCancel);
    // AddButtons has just appended its row as the last layout item, and this fetches it back to
    // put the help button at its left. Anything added to the layout between the two calls would
    // make the cast pick the wrong item.
    static_cast<QHBoxLayout*>(layout->itemAt(layout->count() - 1)->layout())->insertWidget(0, btHelp);
    edFolder->setMinimumWidth(360);
    edFolder->setText(Profile().LastTimeFolder());
    connect(btBrowse, &QToolButton::clicked, this, [this] {
        // Starts empty, so the chooser is not given the folder now in the field.
        QString folder;
        if (Choosers.ChooseFolder && Choosers.ChooseFolder(folder)) edFolder->setText(folder);
    });
    connect(btHelp, &QPushButton::clicked, this, [this] {
        if (Choosers.ShowHelp) Choosers.ShowHelp(QStringLiteral("::/automatic_time_announcements.htm"));
    });
    CentreOn(this, owner);
}

QString TAddSayTimeFrm::ItemText() const {
    return SayTimeItemText(edFolder->text());
}

void TAddSayTimeFrm::showEvent(QShowEvent* e) {
    Prepare(this, "AddSayTime.Captions");
    QDialog::showEvent(e);
}

bool QuerySayTimeItem(QString& text, QWidget* owner) {
    text.clear();
    TModalDialog<TAddSayTimeFrm> d(owner);
    if (d.exec() != QDialog::Accepted) return false;
    // Remembered only after OK, so a cancelled dialog leaves the stored folder as it was. The next
    // form starts with this value.
    Profile().LastTimeFolder = RemoveLineBreaks(d->edFolder->text());
    text = d->ItemText();
    return true;
}

// ---------------------------------------------------------------- text-to-speech

TAddTTSFrm::TAddTTSFrm(QWidget* owner) : QDialog(owner), Choosers(TItemDialogChoosers::Defaults(this)) {
    setObjectName(QStringLiteral("AddTTSFrm"));
    setWindowTitle(QStringLiteral("Text-to-Speech"));
    Label1 = Named(new QLabel(QStringLiteral("Text to say:"), this), "Label1");
    mmText = Named(new QPlainTextEdit(this), "mmText");
    // Routes the editor's key presses through eventFilter, which gives Enter its meaning in this
    // form.
    mmText->installEventFilter(this);
    Label2 = Named(new QLabel(QStringLiteral("Speed:"), this), "Label2");
    cbSpeed = Named(new QComboBox(this), "cbSpeed");
    // Adds 19 entries, so index = speed + 9: index 0 is -9, index 9 is 0 and index 18 is 9. Load
    // and ItemText rely on this offset, so a change of the range must be made there too.
    for (int r = -9; r <= 9; ++r) cbSpeed->addItem(QString::number(r));
    cbSpeed->setMaxVisibleItems(20);
    cbSpeed->setCurrentIndex(9);
    btSelectFile = Named(new QToolButton(this), "btSelectFile");
    btSelectFile->setText(QStringLiteral("Select file"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Label1, 1);
    top->addWidget(btSelectFile);
    layout->addLayout(top);
    layout->addWidget(mmText, 1);
    auto* speed = new QHBoxLayout;
    speed->addWidget(Label2);
    speed->addWidget(cbSpeed);
    speed->addStretch(1);
    layout->addLayout(speed);
    AddButtons(this, layout, btOK, btCancel);
    connect(btSelectFile, &QToolButton::clicked, this, [this] {
        if (!Choosers.OpenFile) return;
        const QString f = Choosers.OpenFile(QStringLiteral("Text files (*.txt);;All files (*)"));
        // The path of the chosen file, not its contents, replaces the text.
        if (!f.isEmpty()) mmText->setPlainText(f);
    });
    resize(420, 260);
    CentreOn(this, owner);
    // CentreOn calls adjustSize(), which replaces the size set above with the layout's hint, so it
    // is set again. This form has no fixed-size constraint and can be resized by the user.
    resize(420, 260);
}

// An empty item resets the form to no text and speed 0, which is index 9. An item with speed -3
// selects index 6.
void TAddTTSFrm::Load(const QString& item) {
    mmText->setPlainText(item.isEmpty() ? QString() : ExpandTtsText(item));
    cbSpeed->setCurrentIndex(item.isEmpty() ? 9 : TtsRateOfItem(item) + 9);
}

// Undoes the offset of the list: index 12 gives speed 3.
QString TAddTTSFrm::ItemText() const {
    return TtsItemText(cbSpeed->currentIndex() - 9, mmText->toPlainText());
}

bool TAddTTSFrm::eventFilter(QObject* watched, QEvent* e) {
    // Enter confirms the dialog instead of breaking the line.
    if (watched == mmText && e->type() == QEvent::KeyPress) {
        // Covers the main Return key and the keypad's Enter. Modifiers are not looked at, so
        // Shift+Enter confirms as well.
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            // Goes through the button, so the key takes the same path as a mouse click. Returning
            // true keeps the key from the editor, which would otherwise insert a line break.
            btOK->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TAddTTSFrm::showEvent(QShowEvent* e) {
    Prepare(this, "AddTTS.Captions");
    QDialog::showEvent(e);
}

// text is cleared before current is loaded, so the two must be different QString objects.
bool QueryTTSItem(QString& text, const QString& current, QWidget* owner) {
    text.clear();
    TModalDialog<TAddTTSFrm> d(owner);
    d->Load(current);
    if (d.exec() != QDialog::Accepted) return false;
    text = d->ItemText();
    return true;
}

// ---------------------------------------------------------------- stream

TStringQryFrm::TStringQryFrm(QWidget* owner) : QDialog(owner), Choosers(TItemDialogChoosers::Defaults(this)) {
    setObjectName(QStringLiteral("StringQryFrm"));
    setWindowTitle(QStringLiteral("Enter URL"));
    Label1 = Named(new QLabel(QStringLiteral("Enter http, ftp or mms stream URL."), this), "Label1");
    cbURL = Named(new QComboBox(this), "cbURL");
    cbURL->setEditable(true);
    // Pressing Enter in the address field must not add an entry; the list holds just the history
    // that Load puts there.
    cbURL->setInsertPolicy(QComboBox::NoInsert);
    cbURL->setMinimumWidth(420);
    Label2 = Named(new QLabel(QStringLiteral("Stream duration, 0=infinite"), this), "Label2");
    seHour = UpDown(this, "seHour");
    seMin = UpDown(this, "seMin");
    seSec = UpDown(this, "seSec");
    lbTitle = Named(new QLabel(QStringLiteral("Set broadcast title:"), this), "lbTitle");
    edTitle = Named(new QLineEdit(this), "edTitle");
    cbPodcast = Named(new QCheckBox(QStringLiteral("Podcast"), this), "cbPodcast");
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(Label1);
    layout->addWidget(cbURL);
    layout->addWidget(Label2);
    auto* dur = new QHBoxLayout;
    dur->addWidget(seHour);
    dur->addWidget(Named(new QLabel(QStringLiteral("hour"), this), "lbHour"));
    dur->addSpacing(6);
    dur->addWidget(seMin);
    dur->addWidget(Named(new QLabel(QStringLiteral("min"), this), "lbMin"));
    dur->addSpacing(6);
    dur->addWidget(seSec);
    dur->addWidget(Named(new QLabel(QStringLiteral("sec"), this), "lbSec"));
    dur->addStretch(1);
    dur->addWidget(cbPodcast);
    layout->addLayout(dur);
    layout->addWidget(lbTitle);
    layout->addWidget(edTitle);
    // Passes false because OKClick has to check the address before the form may close.
    AddButtons(this, layout, btOK, btCancel, false);
    connect(btOK, &QPushButton::clicked, this, &TStringQryFrm::OKClick);
    // An address pasted with its duration shows the duration's minutes.
    connect(cbURL, &QComboBox::editTextChanged, this,
            [this](const QString& t) { seMin->setValue(int(std::min<int64_t>(ParseDurationParam(t) / 60000, 6000))); });
    CentreOn(this, owner);
}

// hideTitle hides the title widgets, but edTitle is filled all the same, so Title() still returns
// the given title when the field is not shown.
void TStringQryFrm::Load(const QStringList& history, bool hideTitle, const QString& item, const QString& title) {
    lbTitle->setVisible(!hideTitle);
    edTitle->setVisible(!hideTitle);
    // Holds until the method returns. Without it, setting the address at the end would fire the
    // edit handler, which would overwrite the minutes with a value taken from the already stripped
    // address.
    const QSignalBlocker block(cbURL);
    cbURL->clear();
    cbURL->addItems(StreamHistoryEntries(history));
    // Adding entries to an empty combo box selects the first one; this and the next line make a
    // new item start with a blank address instead.
    cbURL->setCurrentIndex(-1);
    cbURL->setEditText(QString());
    if (!item.isEmpty()) {
        cbPodcast->setChecked(IsPodcastEntry(item));
        // Turns milliseconds into whole seconds and caps them at 6000 hours, so the hour field's
        // limit holds and the casts to int can't overflow. For example 5,430,000 ms is 5430 s:
        // 5430 / 3600 = 1 hour, the remaining 1830 / 60 = 30 minutes, and 5430 % 60 = 30 seconds.
        const int64_t total = std::min<int64_t>(ParseDurationParam(item) / 1000, 6000LL * 3600);
        seHour->setValue(int(total / 3600));
        seMin->setValue(int(total % 3600 / 60));
        seSec->setValue(int(total % 60));
        // The duration now stands in the spin boxes, so the address is shown without its last
        // parameter.
        cbURL->setEditText(StripLastParam(item));
    }
    edTitle->setText(title);
}

QString TStringQryFrm::ItemText() const {
    // Makes each spin box take over text that is still being typed, so the values read below match
    // what the user sees.
    seHour->interpretText();
    seMin->interpretText();
    seSec->interpretText();
    return StreamItemText(cbURL->currentText(), cbPodcast->isChecked(),
                          DurationSeconds(seHour->value(), seMin->value(), seSec->value()));
}

QString TStringQryFrm::Title() const {
    return RemoveLineBreaks(edTitle->text());
}

// Tests the address without its last parameter, so a text that leaves nothing once that is removed
// is refused too. The form then stays open with its input intact.
void TStringQryFrm::OKClick() {
    if (StripLastParam(RemoveLineBreaks(cbURL->currentText())).isEmpty()) {
        if (Choosers.ShowError) Choosers.ShowError(QStringLiteral("URL required."));
        return;
    }
    accept();
}

void TStringQryFrm::showEvent(QShowEvent* e) {
    Prepare(this, "AddURL.Captions");
    QDialog::showEvent(e);
}

// Both outputs are cleared before Load reads current and currentTitle, so neither of those may be
// the same object as an output.
bool QueryStreamURLItem(QString& text, QString& title, const QStringList& history, bool hideTitle,
                        const QString& current, const QString& currentTitle, QWidget* owner) {
    text.clear();
    title.clear();
    TModalDialog<TStringQryFrm> d(owner);
    d->Load(history, hideTitle, current, currentTitle);
    if (d.exec() != QDialog::Accepted) return false;
    text = d->ItemText();
    title = d->Title();
    return true;
}

// ---------------------------------------------------------------- live input

TFrmAddLineIn::TFrmAddLineIn(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmAddLineIn"));
    setWindowTitle(QStringLiteral("Line Input"));
    cbInput = Named(new QComboBox(this), "cbInput");
    // The order matters: ItemText takes index 1 as input 2.
    cbInput->addItems({QStringLiteral("Input 1"), QStringLiteral("Input 2")});
    seMin = UpDown(this, "seMin");
    seSec = UpDown(this, "seSec");
    lbTitle = Named(new QLabel(QStringLiteral("Set broadcast title:"), this), "lbTitle");
    edTitle = Named(new QLineEdit(this), "edTitle");
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* input = new QHBoxLayout;
    input->addWidget(Named(new QLabel(QStringLiteral("Input"), this), "Label1"));
    input->addWidget(cbInput, 1);
    layout->addLayout(input);
    layout->addWidget(Named(new QLabel(QStringLiteral("Enter duration, 0 = infinite"), this), "Label2"));
    auto* dur = new QHBoxLayout;
    dur->addWidget(seMin);
    dur->addWidget(Named(new QLabel(QStringLiteral("min"), this), "lbMin"));
    dur->addSpacing(6);
    dur->addWidget(seSec);
    dur->addWidget(Named(new QLabel(QStringLiteral("sec"), this), "lbSec"));
    dur->addStretch(1);
    layout->addLayout(dur);
    layout->addWidget(lbTitle);
    layout->addWidget(edTitle);
    edTitle->setMinimumWidth(300);
    // OK accepts directly, as there is no input to refuse: the spin boxes keep their own range and
    // a duration of 0 is allowed.
    AddButtons(this, layout, btOK, btCancel);
    CentreOn(this, owner);
}

// Only shows or hides the title; unlike the stream form, nothing is filled in from an existing
// item.
void TFrmAddLineIn::Load(bool hideTitle) {
    lbTitle->setVisible(!hideTitle);
    edTitle->setVisible(!hideTitle);
}

QString TFrmAddLineIn::ItemText() const {
    seMin->interpretText();
    seSec->interpretText();
    // Any index other than 1, also -1 for no selection, gives input 1.
    return LineInItemText(DataFolder(), cbInput->currentIndex() == 1 ? 2 : 1, seMin->value(), seSec->value());
}

// Reads the field even when it is hidden. Load puts no text into it.
QString TFrmAddLineIn::Title() const {
    return RemoveLineBreaks(edTitle->text());
}

void TFrmAddLineIn::showEvent(QShowEvent* e) {
    Prepare(this, "AddLineIn.Captions");
    QDialog::showEvent(e);
}

// Takes no current item, so the form opens with the constructor's values each time.
bool QueryLineInItem(QString& text, QString& title, bool hideTitle, QWidget* owner) {
    text.clear();
    title.clear();
    TModalDialog<TFrmAddLineIn> d(owner);
    d->Load(hideTitle);
    if (d.exec() != QDialog::Accepted) return false;
    text = d->ItemText();
    title = d->Title();
    return true;
}

} // namespace kx
