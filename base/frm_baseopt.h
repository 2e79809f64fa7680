#pragma once
// The settings window of the music library program: the adding and
// copying switches, the list's colour and font, the file-name column and the
// row spacing. Switches are stored at each click, the spacing when the
// window closes; colour and font go to the list at once.
#include <QtWidgets/QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kx {

class TBaseIni;
class TKxListView;

class TOptFrm : public QDialog {
    Q_OBJECT
public:
    TOptFrm(TBaseIni& ini, TKxListView* list, QWidget* parent = nullptr);
    QCheckBox* cbNoEmptyTags = nullptr;
    QCheckBox* cbOverwriteCopy = nullptr;
    QCheckBox* cbOpenLastBase = nullptr;
    QCheckBox* cbSetDateAdded = nullptr;
    QPushButton* btnColor = nullptr;
    QLabel* lbFontSample = nullptr;
    QRadioButton* rbFn[3]{};
    QSpinBox* seSpacing = nullptr;
    QPushButton* btnClose = nullptr;
    // The list takes a colour or a font (what the colour and font dialogs give).
    void SetListColor(const QColor& c);
    void SetListFont(const QFont& f);

protected:
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TBaseIni& FIni;
    TKxListView* FList;
};

} // namespace kx
