#pragma once
// The track properties editor of the library window ("Tag editor"): the
// tags and stored parameters of one or several tracks at once. The rules
// live in base_tagedit; this window shows the controls.
#include "base/base_tagedit.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace kx {

class TKxConfirmCheckBox;

// A drop-down whose items are refilled each time it opens.
class TListComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<QStringList()> Items;
    void showPopup() override;
};

// A track category as the file-type list shows it.
struct TTagEditCategory {
    QString Name, Id;
    QColor Color, BackColor; // invalid: the profile's
};

class TTagEditFrm : public QDialog {
    Q_OBJECT
public:
    // files: the selected rows' files. categories[c] is category c (empty
    // without a profile; item i of the list stands for category i + 1).
    TTagEditFrm(const QStringList& files, const std::vector<TTagEditCategory>& categories, QWidget* parent = nullptr);

    // Asks before "Remove Orvalis info from file" toggles.
    std::function<bool()> ConfirmRemoveInfo;
    // Progress of the OK loop: (done, count), false stops.
    std::function<bool(int done, int count)> Progress;
    // Called after each file is written (the row is re-read).
    std::function<void(int index)> FileWritten;
    // Around the OK loop: true before the first file, false after the last
    // (the library window shows its progress window over this one).
    std::function<void(bool running)> Working;

    TTagEditForm Form() const;
    void SetForm(const TTagEditForm& f);
    // What runs once the window has appeared: the custom fields, and for one
    // file its values.
    void AfterShow();
    void OkClick();
    int CustomFieldCnt() const { return FFieldCount; }

    QLabel* lbHeader = nullptr;
    QLineEdit *edArtist = nullptr, *edTitle = nullptr, *edAlbum = nullptr, *edYear = nullptr, *edComment = nullptr;
    TListComboBox *cbGenre = nullptr, *cbLanguage = nullptr;
    QPushButton *btnGenre = nullptr, *btnLanguage = nullptr;
    QComboBox *cbRating = nullptr, *cbGender = nullptr;
    QListWidget* lbFileType = nullptr;
    QCheckBox* chkNoChange = nullptr;
    QLineEdit* edPlayCount = nullptr;
    std::array<QLineEdit*, 5> edCF{};
    std::array<QLabel*, 5> lbCF{};
    QWidget* pnFields = nullptr;
    QCheckBox* chkDisable = nullptr;
    QComboBox *cbStartMonth = nullptr, *cbStartDay = nullptr, *cbEndMonth = nullptr, *cbEndDay = nullptr;
    TKxConfirmCheckBox* chkRemoveInfo = nullptr;
    QPushButton *btnOk = nullptr, *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    static void FillDays(QComboBox* days, int month);
    QStringList CategoryIds() const;

    QStringList FFiles;
    std::vector<TTagEditCategory> FCategories;
    int FFieldCount = 0;
    bool FShownOnce = false;
};

// The plain list editor ("List"): one memo, OK and Cancel.
class TQueryListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TQueryListFrm(QWidget* parent = nullptr);
    QPlainTextEdit* Memo = nullptr;
};
// Shows the lines in the list editor; OK replaces text and answers true.
bool EditListText(QString& text, QWidget* parent = nullptr);
// Edits a list file in the list editor and saves it on OK.
void EditListFile(const QString& file, QWidget* parent = nullptr);

// The names of the user-defined track fields ("Custom fields").
class TCustomFieldsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TCustomFieldsFrm(QWidget* parent = nullptr);
    // The name typed into the input box (empty: cancelled).
    std::function<QString(const QString& current)> AskName;
    std::function<bool()> ConfirmDelete;
    std::function<void(const QString& text)> Error;
    QStringList Names() const;
    void AddClick();
    void EditClick();
    void DeleteClick();
    // Writes customfields.lst and closes.
    void OkClick();
    QListWidget* lbFields = nullptr;
};

} // namespace kx
