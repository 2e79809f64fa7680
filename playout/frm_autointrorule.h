#pragma once
// The "Rule" dialog: edits one auto-intro rule of the profile, or makes a new
// one on OK. TAutoIntroRuleLogic turns a rule into the dialog's fields and
// back and needs no display; TAutoIntroRuleFrm shows the fields. Modal,
// centred on the rule list that owns it, freed afterwards. Main thread only.

#include "foundation/ov_profile.h"

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

namespace kx {

class TAutoIntroRuleLogic {
public:
    // What the dialog's controls hold.
    struct TFields {
        QString Name;
        QString Path;
        int Probability = 100;
        bool Condition = false;
        int CondField = cfArtist;
        int CondRule = crStarts;
        QString CondText;
        int PosType = ptEndAt;
        // 0 "Intro", 1 "Fade in", -1 a typed number of seconds in PosText.
        int PosItem = 1;
        QString PosText;
    };

    // The fields of an existing rule, or of a new one when rule is null (its
    // name "AutoJingle%d" numbered after the rules there are).
    static TFields Load(const TAutoJingle* rule, int ruleCount);
    // The refusal OK gives the fields, empty when they can be stored.
    static QString Check(const TFields& fields);
    // Writes the fields into a rule: the name loses every comma.
    static void Store(const TFields& fields, TAutoJingle& rule);
    // OK: refused (the message returned) or stored into inAJ, or into a rule
    // appended to the profile's list when inAJ is null.
    static QString Accept(const TFields& fields, TAutoJingle* inAJ);
    // A typed position in ms: seconds read with the user's decimal separator,
    // then with ".", rounded; 0 when neither reads.
    static int32_t ReadPosition(const QString& text);
    // The text a fixed position shows: seconds with one decimal.
    static QString PositionText(int32_t ms);
};

class TAutoIntroRuleFrm : public QDialog {
public:
    explicit TAutoIntroRuleFrm(QWidget* owner = nullptr);

    // The rule being edited; null for a new rule (made by OK).
    TAutoJingle* InAJ = nullptr;

    // The fields from the controls, and into them.
    TAutoIntroRuleLogic::TFields Fields() const;
    void SetFields(const TAutoIntroRuleLogic::TFields& fields);
    // Fills the controls from InAJ (or a new rule's defaults).
    void LoadRule();

    QLabel* lName;
    QLineEdit* edName;
    QLabel* lSource;
    QLineEdit* edPath;
    QPushButton* btFStart;
    QMenu* pmSource;
    QLabel* lProbability;
    QSpinBox* uProbability;
    QLabel* lPercent;
    QCheckBox* chCondition;
    QComboBox* cbConditionField;
    QComboBox* cbConditionRule;
    QLineEdit* edConditionText;
    QLabel* lPosition;
    QComboBox* cbPosType;
    QComboBox* cbPos;
    QLabel* lSec;
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

    // The questions the dialog asks (tests answer them without a window).
    std::function<void(const QString& text)> ShowError;
    // Folder picker: the chosen folder, empty when cancelled.
    std::function<QString(const QString& start)> ChooseFolder;
    // Open dialog: the chosen file, empty when cancelled.
    std::function<QString(const QString& folder, const QString& file, const QString& filter)> ChooseFile;

    // The three items of the "..." menu.
    void SelectFolder();
    void SelectPlaylist();
    void SelectFile();
    // OK: closes with Accepted unless the fields are refused.
    void OkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateConditionControls();
    void Translate();
    bool FLoaded = false;
};

// Opens the rule editor owned by the list dialog: the rule at index, or a new
// rule when index is -1. True when OK stored it.
bool ShowAutoIntroRuleEditor(QWidget* owner, int index);

} // namespace kx
