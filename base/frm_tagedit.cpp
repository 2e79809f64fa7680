/*
 * Edits the tags of one or more music files, with two helper dialogs: one for a plain text list,
 * one for the names of the custom fields. TTagEditFrm moves values between its controls and a
 * TTagEditForm: SetForm fills the controls, Form reads them back. The first show blanks the
 * controls; AfterShow then sets up the custom fields and, for a single file, loads its tags. OK
 * turns the form into an edited entry, applies it to the file list while reporting through
 * callbacks, adds genre and language to their list files, and accepts.
 */
#include "base/frm_tagedit.h"

#include "base/base_helpers.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_translate.h"
#include "library/TagEdit.h"
#include "toolkit/kx_tokens.h"
#include "toolkit/KxConfirmCheckBox.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

// The entries are fetched anew each time the list opens, so changes made to the list file
// meanwhile show up. Clearing and refilling the box changes the edit text, so what the user typed
// is saved before and put back after.
void TListComboBox::showPopup() {
    if (Items) {
        const QString text = currentText();
        clear();
        addItems(Items());
        setEditText(text);
    }
    QComboBox::showPopup();
}

namespace {
// The first widget takes all the spare width; the second, if given, keeps its own size. The layout
// has no parent yet and must be added to one, which then owns it.
QHBoxLayout* Row(QWidget* a, QWidget* b = nullptr) {
    auto* h = new QHBoxLayout;
    h->addWidget(a, 1);
    if (b) h->addWidget(b);
    return h;
}
QString ListError(const char* what, const QString& message) {
    return QString::fromLatin1(what) + message;
}
} // namespace

TTagEditFrm::TTagEditFrm(const QStringList& files, const std::vector<TTagEditCategory>& categories, QWidget* parent)
    : QDialog(parent), FFiles(files), FCategories(categories) {
    setObjectName(QStringLiteral("TagEditFrm"));
    setWindowTitle(QStringLiteral("Tag editor"));
    auto* v = new QVBoxLayout(this);
    lbHeader = new QLabel(QStringLiteral("Parameters for all selected tracks"), this);
    lbHeader->setObjectName(QStringLiteral("lbHeader"));
    v->addWidget(lbHeader);
    auto* form = new QFormLayout;
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    edArtist = edit("edArtist");
    edTitle = edit("edTitle");
    edAlbum = edit("edAlbum");
    edYear = edit("edYear");
    edComment = edit("edComment");
    cbGenre = new TListComboBox(this);
    cbGenre->setObjectName(QStringLiteral("cbGenre"));
    cbGenre->setEditable(true);
    cbGenre->Items = [] { return ReadSortedList(GetGenreListFileName()); };
    btnGenre = new QPushButton(QStringLiteral("..."), this);
    btnGenre->setObjectName(QStringLiteral("btnGenre"));
    cbLanguage = new TListComboBox(this);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setEditable(true);
    cbLanguage->Items = [] { return ReadSortedList(GetLanguageListFileName()); };
    btnLanguage = new QPushButton(QStringLiteral("..."), this);
    btnLanguage->setObjectName(QStringLiteral("btnLanguage"));
    cbRating = new QComboBox(this);
    cbRating->setObjectName(QStringLiteral("cbRating"));
    // The blank first entry makes the index equal to the rating: index 0 is no rating, index 7 is
    // a rating of 7.
    cbRating->addItem(QString());
    for (int i = 1; i <= 10; ++i)
        cbRating->addItem(QString::number(i));
    cbGender = new QComboBox(this);
    cbGender->setObjectName(QStringLiteral("cbGender"));
    cbGender->addItems({QString(), QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("Group"),
                        QStringLiteral("Male Group"), QStringLiteral("Female Group"), QStringLiteral("Duet")});
    form->addRow(QStringLiteral("Artist:"), edArtist);
    form->addRow(QStringLiteral("Title:"), edTitle);
    form->addRow(QStringLiteral("Album:"), edAlbum);
    form->addRow(QStringLiteral("Year:"), edYear);
    form->addRow(QStringLiteral("Genre:"), Row(cbGenre, btnGenre));
    form->addRow(QStringLiteral("Comment:"), edComment);
    form->addRow(QStringLiteral("Rating:"), cbRating);
    form->addRow(QStringLiteral("Gender:"), cbGender);
    form->addRow(QStringLiteral("Language:"), Row(cbLanguage, btnLanguage));
    lbFileType = new QListWidget(this);
    lbFileType->setObjectName(QStringLiteral("lbFileType"));
    lbFileType->setMaximumHeight(90);
    chkNoChange = new QCheckBox(QStringLiteral("No change"), this);
    chkNoChange->setObjectName(QStringLiteral("chkNoChange"));
    chkNoChange->setChecked(true);
    form->addRow(QStringLiteral("File type:"), Row(lbFileType, chkNoChange));
    edPlayCount = edit("edPlayCount");
    form->addRow(QStringLiteral("Play count:"), edPlayCount);
    v->addLayout(form);
    pnFields = new QWidget(this);
    pnFields->setObjectName(QStringLiteral("pnFields"));
    auto* ff = new QFormLayout(pnFields);
    ff->setContentsMargins(0, 0, 0, 0);
    // Five pairs exist from the start but hidden; AfterShow reveals as many as there are custom
    // field names. Object names count from 1, the arrays from 0.
    for (int n = 0; n < 5; ++n) {
        edCF[size_t(n)] = new QLineEdit(pnFields);
        edCF[size_t(n)]->setObjectName(QStringLiteral("edCF%1").arg(n + 1));
        lbCF[size_t(n)] = new QLabel(pnFields);
        ff->addRow(lbCF[size_t(n)], edCF[size_t(n)]);
        edCF[size_t(n)]->hide();
        lbCF[size_t(n)]->hide();
    }
    v->addWidget(pnFields);
    chkDisable = new QCheckBox(QStringLiteral("Disable song"), this);
    chkDisable->setObjectName(QStringLiteral("chkDisable"));
    // The third state lets the box stand for neither yes nor no; Form passes the full check state
    // on, not a plain bool.
    chkDisable->setTristate(true);
    chkDisable->setCheckState(Qt::PartiallyChecked);
    v->addWidget(chkDisable);
    auto month = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        // A blank entry at 0 makes the index the month number, 1 to 12, so it can go straight to
        // FillDays and into the form.
        c->addItem(QString());
        const QLocale locale;
        for (int m = 1; m <= 12; ++m)
            c->addItem(locale.standaloneMonthName(m, QLocale::LongFormat));
        return c;
    };
    auto day = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        // Only the blank entry for now: the days depend on the month and are added by FillDays.
        c->addItem(QString());
        return c;
    };
    cbStartMonth = month("cbStartMonth");
    cbStartDay = day("cbStartDay");
    cbEndMonth = month("cbEndMonth");
    cbEndDay = day("cbEndDay");
    auto* dates = new QFormLayout;
    dates->addRow(QStringLiteral("Start date:"), Row(cbStartMonth, cbStartDay));
    dates->addRow(QStringLiteral("End date:"), Row(cbEndMonth, cbEndDay));
    v->addLayout(dates);
    chkRemoveInfo = new TKxConfirmCheckBox(QStringLiteral("Remove Orvalis info from file"), this);
    chkRemoveInfo->setObjectName(QStringLiteral("chkRemoveInfo"));
    // Without a ConfirmRemoveInfo callback the change is allowed; with one, its answer decides.
    chkRemoveInfo->OnBeforeChange = [this](bool& allow) { allow = !ConfirmRemoveInfo || ConfirmRemoveInfo(); };
    v->addWidget(chkRemoveInfo);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QDialogButtonBox::Ok);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    v->addWidget(buttons);

    // The file-type list: "Music", then the categories from 2 on, in their
    // colours (item 0 without text).
    if (!FCategories.empty()) {
        lbFileType->addItem(QStringLiteral("Music"));
        // Categories 0 and 1 get no entry by name. With five categories the list holds "Music" and
        // then categories 2, 3 and 4, so row r from 1 on belongs to category r + 1.
        for (size_t c = 2; c < FCategories.size(); ++c)
            lbFileType->addItem(FCategories[c].Name);
        // Row i takes its colours from category i + 1, so "Music" is drawn in those of category 1.
        // The second condition ends the loop before the index leaves FCategories: with a single
        // category no row is coloured.
        for (int i = 0; i < lbFileType->count() && size_t(i + 1) < FCategories.size(); ++i) {
            QListWidgetItem* it = lbFileType->item(i);
            const TTagEditCategory& cat = FCategories[size_t(i + 1)];
            if (cat.BackColor.isValid()) it->setBackground(cat.BackColor);
            if (cat.Color.isValid()) it->setForeground(cat.Color);
            if (i == 0) it->setText(QString());
            // Row 0 shows no text, so its name is kept here for screen readers.
            it->setData(Qt::AccessibleTextRole, i == 0 ? QStringLiteral("Music") : cat.Name);
        }
    }
    // Picking a type means that it should change, so the "No change" tick goes away. SetForm has
    // to hold this signal back when it sets the row itself.
    connect(lbFileType, &QListWidget::currentRowChanged, this, [this](int) { chkNoChange->setChecked(false); });
    connect(cbStartMonth, &QComboBox::currentIndexChanged, this, [this](int m) { FillDays(cbStartDay, m); });
    connect(cbEndMonth, &QComboBox::currentIndexChanged, this, [this](int m) { FillDays(cbEndDay, m); });
    connect(btnGenre, &QPushButton::clicked, this, [this] { EditListFile(GetGenreListFileName(), this); });
    connect(btnLanguage, &QPushButton::clicked, this, [this] { EditListFile(GetLanguageListFileName(), this); });
    connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateBaseForm(this, QStringLiteral("TagEdit.Captions"));
}

// Rebuilds the day list for a month and keeps the chosen day if the month has it. The index equals
// the day: with 31 chosen and a month of 30 days the list has 31 entries, indexes 0 to 30, so
// nothing stays selected. Form then reads that as 0, the same as the blank entry.
void TTagEditFrm::FillDays(QComboBox* days, int month) {
    const int keep = days->currentIndex();
    days->clear();
    days->addItem(QString());
    for (int d = 1; d <= DaysInMonth2000(month); ++d)
        days->addItem(QString::number(d));
    days->setCurrentIndex(keep < days->count() ? keep : -1);
}

// Holds the ids of all categories, including the two that the list does not name, so positions
// match FCategories and not the rows of lbFileType. Loading and collecting a form both use this
// same order.
QStringList TTagEditFrm::CategoryIds() const {
    QStringList ids;
    for (const TTagEditCategory& c : FCategories)
        ids << c.Id;
    return ids;
}

// A combo box without a selection has index -1, which becomes 0, the blank entry. The file type is
// not raised in this way: -1 there means that no row is current.
TTagEditForm TTagEditFrm::Form() const {
    TTagEditForm f;
    f.Artist = edArtist->text();
    f.Title = edTitle->text();
    f.Album = edAlbum->text();
    f.Year = edYear->text();
    f.Genre = cbGenre->currentText();
    f.Comment = edComment->text();
    f.Language = cbLanguage->currentText();
    f.Rating = std::max(0, cbRating->currentIndex());
    f.Gender = std::max(0, cbGender->currentIndex());
    f.FileType = lbFileType->currentRow();
    f.NoChange = chkNoChange->isChecked();
    f.PlayCount = edPlayCount->text();
    for (int n = 0; n < 5; ++n)
        f.Fields[size_t(n)] = edCF[size_t(n)]->text();
    f.Disable = chkDisable->checkState();
    f.StartMonth = std::max(0, cbStartMonth->currentIndex());
    f.StartDay = std::max(0, cbStartDay->currentIndex());
    f.EndMonth = std::max(0, cbEndMonth->currentIndex());
    f.EndDay = std::max(0, cbEndDay->currentIndex());
    f.RemoveInfo = chkRemoveInfo->isChecked();
    return f;
}

// Fills the controls but leaves the "No change" and "Remove info" boxes as they are.
void TTagEditFrm::SetForm(const TTagEditForm& f) {
    edArtist->setText(f.Artist);
    edTitle->setText(f.Title);
    edAlbum->setText(f.Album);
    edYear->setText(f.Year);
    cbGenre->setEditText(f.Genre);
    edComment->setText(f.Comment);
    cbLanguage->setEditText(f.Language);
    cbRating->setCurrentIndex(f.Rating);
    cbGender->setCurrentIndex(f.Gender);
    const bool noChange = chkNoChange->isChecked();
    {
        // With the signal let through, setting the row would untick "No change" although the user
        // picked nothing.
        const QSignalBlocker block(lbFileType);
        lbFileType->setCurrentRow(f.FileType);
    }
    chkNoChange->setChecked(noChange);
    edPlayCount->setText(f.PlayCount);
    for (int n = 0; n < 5; ++n)
        edCF[size_t(n)]->setText(f.Fields[size_t(n)]);
    chkDisable->setCheckState(f.Disable);
    cbStartMonth->setCurrentIndex(f.StartMonth);
    // Called directly because the month's signal comes only when its index changes. The days must
    // be in the list before one is selected: setting index 15 in a list with just the blank entry
    // would select nothing.
    FillDays(cbStartDay, f.StartMonth);
    cbStartDay->setCurrentIndex(f.StartDay);
    cbEndMonth->setCurrentIndex(f.EndMonth);
    FillDays(cbEndDay, f.EndMonth);
    cbEndDay->setCurrentIndex(f.EndDay);
}

// Runs its setup for the first show only, so hiding and showing the window again does not wipe
// what was typed. The delayed call is tied to this dialog and is dropped if the dialog is
// destroyed first.
void TTagEditFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (FShownOnce) return;
    FShownOnce = true;
    SetForm(BlankTagEditForm());
    // The rest runs once the window is on screen.
    QTimer::singleShot(0, this, [this] { AfterShow(); });
}

// Sets FFieldCount before the tags are loaded, since the form is built with that count. With
// several files, or none, the controls stay blank and the header keeps its general text.
void TTagEditFrm::AfterShow() {
    const QStringList names = CustomFieldNames();
    // No more than the five edit rows that exist: seven names would show the first five.
    FFieldCount = int(std::min<qsizetype>(names.size(), 5));
    for (int n = 0; n < FFieldCount; ++n) {
        lbCF[size_t(n)]->setText(names[n]);
        lbCF[size_t(n)]->show();
        edCF[size_t(n)]->show();
    }
    pnFields->setVisible(FFieldCount > 0);
    adjustSize();
    if (FFiles.size() == 1) {
        TPlaylistEntry e = EmptyPlaylistEntry();
        ReadTrackInfo(FFiles.front(), e, 1);
        // The file name is used only when title and artist are both blank or just spaces. If one
        // of them is present, the other stays empty.
        if (e.title.trimmed().isEmpty() && e.artist.trimmed().isEmpty()) {
            const TArtistTitle at = SplitArtistTitle(FFiles.front());
            e.artist = at.artist;
            e.title = at.title;
        }
        // Shortened in the middle, so the start of the path and the file name at its end stay
        // readable. The width is read after adjustSize, when the final size is known.
        lbHeader->setText(QFontMetrics(lbHeader->font()).elidedText(FFiles.front(), Qt::ElideMiddle, width() - 16));
        SetForm(TagEditFormOf(e, CategoryIds(), FFieldCount));
    }
}

// Reads the controls once, up front, so the same values go to the files and, afterwards, to the
// genre and language lists. The dialog is accepted whatever Progress answered on the way.
void TTagEditFrm::OkClick() {
    const TTagEditForm f = Form();
    const TPlaylistEntry edited = CollectTagEdit(f, CategoryIds(), FFieldCount);
    // The progress window opens only now, after the click has been handled
    // whole: opened on the press, it disabled the editor before the release
    // reached the button.
    if (Working) Working(true);
    // Keeps the controls from being used while the files are written, in case a callback lets
    // events through. Undone before the dialog is accepted.
    setEnabled(false);
    int index = 0;
    // FileWritten gets a position counted from 0: three calls give 0, 1 and 2. Without a Progress
    // callback the answer is true each time. The counter is a local held by reference, so the
    // callback must not be used after ApplyTagEdit returns.
    ApplyTagEdit(FFiles, edited, f.Disable, FFieldCount, f.RemoveInfo, [this, &index](int done, int count) {
        if (FileWritten) FileWritten(index);
        ++index;
        return !Progress || Progress(done, count);
    });
    setEnabled(true);
    if (Working) Working(false);
    AddToListFile(GetGenreListFileName(), f.Genre);
    AddToListFile(GetLanguageListFileName(), f.Language);
    accept();
}

// ---------------------------------------------------------------- list editor

TQueryListFrm::TQueryListFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QueryListFrm"));
    setWindowTitle(QStringLiteral("List"));
    auto* v = new QVBoxLayout(this);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo1"));
    v->addWidget(Memo);
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(b);
    resize(320, 360);
}

// Changes text only when the dialog is accepted; on cancel the caller's string is untouched and
// the result is false.
bool EditListText(QString& text, QWidget* parent) {
    TQueryListFrm f(parent);
    f.Memo->setPlainText(text);
    if (f.exec() != QDialog::Accepted) return false;
    text = f.Memo->toPlainText();
    return true;
}

// A file that does not exist opens as an empty list. Cancelling leaves the file unwritten.
void EditListFile(const QString& file, QWidget* parent) {
    QString text = QFile::exists(file) ? ReadListText(file) : QString();
    if (!EditListText(text, parent)) return;
    try {
        // Line ends are first made uniform, then expanded to CR LF. Without the first step an
        // existing CR LF would become CR CR LF; with it, "a\r\nb\nc" ends as "a\r\nb\r\nc".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\n', QStringLiteral("\r\n"));
        SaveListText(file, text);
    } catch (const std::exception& e) {
        QMessageBox::critical(parent, QStringLiteral("Error"), ListError("Unable to edit list: ", QString::fromUtf8(e.what())));
    }
}

// ---------------------------------------------------------------- custom fields

TCustomFieldsFrm::TCustomFieldsFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CustomFieldsFrm"));
    setWindowTitle(QStringLiteral("Custom fields"));
    auto* h = new QHBoxLayout(this);
    lbFields = new QListWidget(this);
    lbFields->setObjectName(QStringLiteral("lbFields"));
    lbFields->addItems(CustomFieldNames());
    h->addWidget(lbFields, 1);
    auto* side = new QVBoxLayout;
    // Buttons appear in the order in which this is called, so the stretch added between Delete and
    // OK splits the column into two groups.
    auto button = [this, side](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        side->addWidget(b);
        return b;
    };
    connect(button("btnAdd", QStringLiteral("Add")), &QPushButton::clicked, this, [this] { AddClick(); });
    connect(button("btnEdit", QStringLiteral("Edit")), &QPushButton::clicked, this, [this] { EditClick(); });
    connect(button("btnDelete", QStringLiteral("Delete")), &QPushButton::clicked, this, [this] { DeleteClick(); });
    side->addStretch();
    connect(button("btnOk", QStringLiteral("OK")), &QPushButton::clicked, this, [this] { OkClick(); });
    connect(button("btnCancel", QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::reject);
    h->addLayout(side);
    // AskName, ConfirmDelete and Error get default dialogs here and can be replaced. The click
    // methods call them without testing for empty, so a replacement must be callable.
    AskName = [this](const QString& current) {
        return QInputDialog::getText(this, windowTitle(), QStringLiteral("Enter name"), QLineEdit::Normal, current);
    };
    ConfirmDelete = [this] {
        return QMessageBox::question(this, QStringLiteral("Delete field"), LangStr(31)) == QMessageBox::Yes;
    };
    Error = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
    TranslateBaseForm(this, QStringLiteral("CustomFields.Captions"));
}

// The order of the list is the order in which the names are saved.
QStringList TCustomFieldsFrm::Names() const {
    QStringList out;
    for (int i = 0; i < lbFields->count(); ++i)
        out << lbFields->item(i)->text();
    return out;
}

// The limit matches the five edit rows of the tag editor and is tested before the name is asked
// for: with four names a fifth can be added, with five the error appears.
void TCustomFieldsFrm::AddClick() {
    if (lbFields->count() >= 5) {
        Error(QStringLiteral("Maximum number of custom fields exceeded."));
        return;
    }
    const QString name = AskName(QString());
    // Covers cancelling too, since the input dialog then returns an empty string. Trimming is for
    // the test alone; the name is added as typed.
    if (!name.trimmed().isEmpty()) lbFields->addItem(name);
}

// Needs a current row. A blank or cancelled answer keeps the old name.
void TCustomFieldsFrm::EditClick() {
    QListWidgetItem* it = lbFields->currentItem();
    if (!it) return;
    const QString name = AskName(it->text());
    if (!name.trimmed().isEmpty()) it->setText(name);
}

void TCustomFieldsFrm::DeleteClick() {
    const int row = lbFields->currentRow();
    if (row < 0 || !ConfirmDelete()) return;
    // takeItem removes the row from the list and hands its ownership to the caller, so the item
    // has to be deleted here.
    delete lbFields->takeItem(row);
}

// The one place that saves: adding, editing and deleting change just the list on screen, so Cancel
// drops them all.
void TCustomFieldsFrm::OkClick() {
    SaveCustomFieldNames(Names());
    accept();
}

} // namespace kx
