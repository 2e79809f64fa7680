#pragma once
// The small modal dialogs that compose special playlist items: the time
// announcement ("Say time"), text-to-speech, a network stream ("Enter URL")
// and a live input ("Line Input"). Each Query* function makes its form,
// fills it from the item being edited, shows it modally, frees it, and on
// OK gives the item text (ov_itemtexts) and, for streams and live inputs,
// the broadcast title. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kx {

// The folder and file choosers and the help topic the forms open; tests
// replace them. Defaults: the toolkit's choosers and the help file.
struct TItemDialogChoosers {
    std::function<bool(QString& folder)> ChooseFolder;
    std::function<QString(const QString& filter)> OpenFile; // empty: cancelled
    std::function<void(const QString& topic)> ShowHelp;
    std::function<void(const QString& text)> ShowError; // "Error" box
    static TItemDialogChoosers Defaults(QWidget* owner);
};

class TAddSayTimeFrm : public QDialog {
public:
    explicit TAddSayTimeFrm(QWidget* owner = nullptr);
    QString ItemText() const;

    QLabel* Label1;
    QLineEdit* edFolder;
    QToolButton* btBrowse;
    QPushButton* btHelp;
    QPushButton *btOK, *btCancel;
    TItemDialogChoosers Choosers;

protected:
    void showEvent(QShowEvent* e) override;
};

class TAddTTSFrm : public QDialog {
public:
    explicit TAddTTSFrm(QWidget* owner = nullptr);
    // Fills the text and speed from an existing item (empty: a new one).
    void Load(const QString& item);
    QString ItemText() const;

    QLabel* Label1;
    QPlainTextEdit* mmText;
    QLabel* Label2;
    QComboBox* cbSpeed; // "-9" ... "9"
    QToolButton* btSelectFile;
    QPushButton *btOK, *btCancel;
    TItemDialogChoosers Choosers;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

class TStringQryFrm : public QDialog {
public:
    explicit TStringQryFrm(QWidget* owner = nullptr);
    void Load(const QStringList& history, bool hideTitle, const QString& item, const QString& title);
    QString ItemText() const;
    QString Title() const;
    // OK: refused with "URL required." while the address is empty.
    void OKClick();

    QLabel* Label1;
    QComboBox* cbURL;
    QLabel* Label2;
    QSpinBox *seHour, *seMin, *seSec;
    QLabel* lbTitle;
    QLineEdit* edTitle;
    QCheckBox* cbPodcast;
    QPushButton *btOK, *btCancel;
    TItemDialogChoosers Choosers;

protected:
    void showEvent(QShowEvent* e) override;
};

class TFrmAddLineIn : public QDialog {
public:
    explicit TFrmAddLineIn(QWidget* owner = nullptr);
    void Load(bool hideTitle);
    QString ItemText() const;
    QString Title() const;

    QComboBox* cbInput; // "Input 1", "Input 2"
    QSpinBox *seMin, *seSec;
    QLabel* lbTitle;
    QLineEdit* edTitle;
    QPushButton *btOK, *btCancel;

protected:
    void showEvent(QShowEvent* e) override;
};

// On OK: "saytime=" + folder; the folder is kept as LastTimeFolder.
bool QuerySayTimeItem(QString& text, QWidget* owner = nullptr);
// current: the item being edited (empty for a new one).
bool QueryTTSItem(QString& text, const QString& current, QWidget* owner = nullptr);
// history: the address history lines; current/currentTitle: the item being
// edited and its title (empty for a new one).
bool QueryStreamURLItem(QString& text, QString& title, const QStringList& history, bool hideTitle,
                        const QString& current, const QString& currentTitle, QWidget* owner = nullptr);
bool QueryLineInItem(QString& text, QString& title, bool hideTitle, QWidget* owner = nullptr);

} // namespace kx
