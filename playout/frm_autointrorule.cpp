/*
 * Edits one auto-intro rule through an intermediate set of plain values. Load turns the rule into
 * TFields and SetFields puts them into the controls; on OK, Fields reads the controls back and
 * Accept checks them before Store writes the rule. The rule itself is untouched until then, so
 * Cancel has nothing to undo. InAJ decides between editing and adding, and must be set before
 * LoadRule runs. File, folder and error dialogs are reached through replaceable functions, and an
 * empty one counts as cancelled or silent.
 */
#include "playout/frm_autointrorule.h"

#include "audio/audio_init.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_text.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <limits>

namespace kx {

namespace {

// The order matters here and in kRuleItems: a combo box index is cast straight to the rule's enum
// value and back, and also numbers the translation keys. A new entry must match its enum and the
// count given to combo() in the constructor.
const char* const kFieldItems[] = {"Artist", "Genre", "Comment", "File name"};
const char* const kRuleItems[] = {"Starts with",  "Ends with", "Contains",
                                  "Not contains", "Equals",    "Not equals"};
const char* const kPosTypeItems[] = {"Start at", "End at"};
// Load and Store map these positions by hand: 0 is psIntro, 1 is psFadeIn.
const char* const kPosItems[] = {"Intro", "Fade in"};

const QString kSection = QStringLiteral("AutoIntroRule.Captions");

// Works on a copy of the locale because the number option is changed. Rejecting group separators
// matters where "." groups digits: "1.500" would otherwise read as 1500 seconds, but now fails
// there and can be read as 1.5 in the C locale.
bool ReadNumber(const QLocale& locale, const QString& text, double& value) {
    bool ok = false;
    QLocale l = locale;
    // A group separator inside a typed number is not a number.
    l.setNumberOptions(QLocale::RejectGroupSeparator);
    value = l.toDouble(text, &ok);
    return ok && std::isfinite(value);
}

// "Name|*.a;*.b" as the Qt file dialog writes it: "Name (*.a *.b)".
QString QtFilter(const QString& filter) {
    // Names and patterns alternate, so the loop takes them in pairs and drops a last part without
    // a partner. "Playlist|*.m3u;*.m3u8" becomes "Playlist (*.m3u *.m3u8)". Several pairs are
    // joined with ";;", which Qt expects between filters.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
    return out.join(QStringLiteral(";;"));
}

} // namespace

// ---------------------------------------------------------------- logic

TAutoIntroRuleLogic::TFields TAutoIntroRuleLogic::Load(const TAutoJingle* rule, int ruleCount) {
    TFields f;
    if (!rule) {
        // With three rules in the list the suggestion is "AutoJingle4". The other fields keep the
        // defaults of TFields.
        f.Name = QStringLiteral("AutoJingle%1").arg(ruleCount + 1);
        return f;
    }
    f.Name = rule->Name;
    f.Path = rule->Path;
    f.Probability = rule->Probability;
    f.Condition = rule->Condition;
    f.CondField = int(TAJConditionField(rule->CondField));
    f.CondRule = int(TAJConditionRule(rule->CondRule));
    f.CondText = rule->CondText;
    f.PosType = int(TAJPosType(rule->PosType));
    // Turns the stored kind of position into an item index. Only psNone uses PosValue, so only
    // there is PosText filled; a value matching no case leaves PosItem at its default 1.
    switch (TAJPosSpecial(rule->PosSpecial)) {
    case psIntro:
        f.PosItem = 0;
        break;
    case psFadeIn:
        f.PosItem = 1;
        break;
    case psNone:
        f.PosItem = -1;
        f.PosText = PositionText(rule->PosValue);
        break;
    }
    return f;
}

QString TAutoIntroRuleLogic::Check(const TFields& fields) {
    // Text made of spaces only counts as empty. With the condition switched off any text passes,
    // and Store keeps it as typed.
    if (fields.Condition && fields.CondText.trimmed().isEmpty())
        return QStringLiteral("Rule condition value can not be empty.");
    return {};
}

void TAutoIntroRuleLogic::Store(const TFields& f, TAutoJingle& rule) {
    rule.Name = QString(f.Name).remove(u',');
    rule.Path = f.Path;
    // The limits are enforced here as well as in the controls, since fields can come from other
    // callers: 0 becomes 1 and 250 becomes 100.
    rule.Probability = std::clamp(f.Probability, 1, 100);
    rule.Condition = f.Condition;
    // Clamped before the cast, so that an index outside the items can never become an undefined
    // enum value.
    rule.CondField = TAJConditionField(std::clamp(f.CondField, int(cfArtist), int(cfPath)));
    rule.CondRule = TAJConditionRule(std::clamp(f.CondRule, int(crStarts), int(crNotEquals)));
    rule.CondText = f.CondText;
    rule.PosType = f.PosType == ptStartAt ? ptStartAt : ptEndAt;
    // Choosing "Intro" or "Fade in" leaves the old PosValue in the rule, where Load ignores it.
    // Any index other than 0 and 1 is treated as typed text.
    if (f.PosItem == 0) {
        rule.PosSpecial = psIntro;
    } else if (f.PosItem == 1) {
        rule.PosSpecial = psFadeIn;
    } else {
        rule.PosSpecial = psNone;
        rule.PosValue = ReadPosition(f.PosText);
    }
}

QString TAutoIntroRuleLogic::Accept(const TFields& fields, TAutoJingle* inAJ) {
    const QString refused = Check(fields);
    if (!refused.isEmpty()) return refused;
    // Add comes only after the check has passed; the other way round, a refused new rule would
    // leave an empty entry in the profile's list.
    TAutoJingle& rule = inAJ ? *inAJ : Profile().AutoJingles->Add();
    Store(fields, rule);
    return {};
}

int32_t TAutoIntroRuleLogic::ReadPosition(const QString& text) {
    const QString t = text.trimmed();
    double seconds = 0;
    // The user's locale goes first, so "2,5" gives 2500 ms where the comma is the decimal sign;
    // the C locale then catches "2.5" typed by the same user. A minus sign is accepted, so the
    // result can be negative.
    if (!ReadNumber(QLocale(), t, seconds) && !ReadNumber(QLocale::c(), t, seconds)) return 0;
    // Beyond what the stored whole number of ms holds is no position.
    const double ms = seconds * 1000;
    // Must stand before the cast, because converting a double that does not fit into int32_t is
    // undefined. "3000000" would be 3000000000 ms, above the limit of 2147483647, and gives 0.
    if (ms > std::numeric_limits<int32_t>::max() || ms < std::numeric_limits<int32_t>::min()) return 0;
    return int32_t(RoundHalfEven(ms));
}

QString TAutoIntroRuleLogic::PositionText(int32_t ms) {
    // Dividing by 1000.0 and not by 1000 keeps the fraction: 2500 shows as 2.5, with the decimal
    // sign of the user's locale.
    return QLocale().toString(ms / 1000.0, 'f', 1);
}

// ---------------------------------------------------------------- window

TAutoIntroRuleFrm::TAutoIntroRuleFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AutoIntroRuleFrm"));
    setWindowTitle(QStringLiteral("Rule"));
    setModal(true);

    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // The caller gives the count because the array arrives as a bare pointer; a count larger than
    // the array would read past its end.
    auto combo = [this](const char* name, const char* const* items, int count) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        for (int i = 0; i < count; ++i)
            c->addItem(QString::fromUtf8(items[i]));
        return c;
    };
    lName = label("lName", QStringLiteral("Name"));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    lSource = label("lSource", QStringLiteral("Source"));
    edPath = new QLineEdit(this);
    edPath->setObjectName(QStringLiteral("edPath"));
    btFStart = new QPushButton(QStringLiteral("..."), this);
    btFStart->setObjectName(QStringLiteral("btFStart"));
    btFStart->setMaximumWidth(btFStart->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 2 + 16);
    pmSource = new QMenu(this);
    pmSource->setObjectName(QStringLiteral("pmSource"));
    QAction* selFolder = pmSource->addAction(QStringLiteral("Select folder..."));
    selFolder->setObjectName(QStringLiteral("Selectfolder1"));
    QAction* selPlaylist = pmSource->addAction(QStringLiteral("Select playlist..."));
    selPlaylist->setObjectName(QStringLiteral("Selectplaylist1"));
    QAction* selFile = pmSource->addAction(QStringLiteral("Select file..."));
    selFile->setObjectName(QStringLiteral("Selectfile1"));
    lProbability = label("lProbability", QStringLiteral("Probability"));
    uProbability = new QSpinBox(this);
    uProbability->setObjectName(QStringLiteral("uProbability"));
    uProbability->setRange(1, 100);
    uProbability->setValue(100);
    // A number typed out of range goes to the nearest limit instead of back to the previous value.
    uProbability->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    lPercent = label("lPercent", QStringLiteral("%"));
    chCondition = new QCheckBox(QStringLiteral("Condition"), this);
    chCondition->setObjectName(QStringLiteral("chCondition"));
    cbConditionField = combo("cbConditionField", kFieldItems, 4);
    cbConditionRule = combo("cbConditionRule", kRuleItems, 6);
    edConditionText = new QLineEdit(this);
    edConditionText->setObjectName(QStringLiteral("edConditionText"));
    lPosition = label("lPosition", QStringLiteral("Position on track"));
    cbPosType = combo("cbPosType", kPosTypeItems, 2);
    cbPos = combo("cbPos", kPosItems, 2);
    cbPos->setEditable(true);
    // Typed seconds must not become a list item. If Enter added "2.5" as item 2, Fields would find
    // that item and report its index, and the typed text would never reach Store.
    cbPos->setInsertPolicy(QComboBox::NoInsert);
    lSec = label("lSec", QStringLiteral("sec"));
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btHelp = new QPushButton(QStringLiteral("?"), this);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    lName->setBuddy(edName);
    lSource->setBuddy(edPath);
    lProbability->setBuddy(uProbability);
    lPosition->setBuddy(cbPosType);

    auto* grid = new QGridLayout;
    grid->addWidget(lName, 0, 0);
    grid->addWidget(edName, 0, 1, 1, 3);
    grid->addWidget(lSource, 1, 0);
    auto* source = new QHBoxLayout;
    source->addWidget(edPath, 1);
    source->addWidget(btFStart);
    grid->addLayout(source, 1, 1, 1, 3);
    grid->addWidget(lProbability, 2, 0);
    auto* prob = new QHBoxLayout;
    prob->addWidget(uProbability);
    prob->addWidget(lPercent);
    prob->addStretch();
    grid->addLayout(prob, 2, 1, 1, 3);
    grid->addWidget(chCondition, 3, 0, 1, 4);
    grid->addWidget(cbConditionField, 4, 0, 1, 2);
    grid->addWidget(cbConditionRule, 4, 2, 1, 2);
    grid->addWidget(edConditionText, 5, 0, 1, 4);
    grid->addWidget(lPosition, 6, 0, 1, 4);
    grid->addWidget(cbPosType, 7, 0, 1, 2);
    auto* pos = new QHBoxLayout;
    pos->addWidget(cbPos, 1);
    pos->addWidget(lSec);
    grid->addLayout(pos, 7, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    buttons->addWidget(btHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    ShowError = [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral("Error"), text, QMessageBox::Ok);
    };
    ChooseFolder = [this](const QString& start) {
        QString path = start;
        // The kx:: is needed because the member of the same name hides the free function here.
        // That function works on path itself, so its content counts only when it returned true.
        return kx::ChooseFolder(path, this) ? path : QString();
    };
    ChooseFile = [this](const QString& folder, const QString& file, const QString& filter) {
        TModalDialog<QFileDialog> d(this, QString(), folder);
        d->setFileMode(QFileDialog::ExistingFile);
        d->setNameFilter(QtFilter(filter));
        if (!file.isEmpty()) d->selectFile(file);
        // The order of the tests matters: d is checked after exec() and before selectedFiles() is
        // called through it.
        if (d.exec() != QDialog::Accepted || !d || d->selectedFiles().isEmpty()) return QString();
        return d->selectedFiles().first();
    };

    // The point (0, height) is the button's lower left corner, so the menu opens right below it.
    connect(btFStart, &QPushButton::clicked, this,
            [this] { pmSource->popup(btFStart->mapToGlobal(QPoint(0, btFStart->height()))); });
    connect(selFolder, &QAction::triggered, this, [this] { SelectFolder(); });
    connect(selPlaylist, &QAction::triggered, this, [this] { SelectPlaylist(); });
    connect(selFile, &QAction::triggered, this, [this] { SelectFile(); });
    connect(chCondition, &QCheckBox::toggled, this, [this] { UpdateConditionControls(); });
    connect(btOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/auto-intro.htm")); });
    // toggled is emitted only on a change, and the box starts unchecked, so the condition controls
    // have to be disabled once by hand.
    UpdateConditionControls();
    resize(330, 290);
    if (owner) move(owner->geometry().center() - rect().center());
}

// Reads the controls without changing them or the rule. Checking the values is left to Accept.
TAutoIntroRuleLogic::TFields TAutoIntroRuleFrm::Fields() const {
    TAutoIntroRuleLogic::TFields f;
    f.Name = edName->text();
    f.Path = edPath->text();
    // A number typed but not yet taken by the field counts, kept in range.
    bool ok = false;
    // The text is read because value() can lag behind typing. An empty or unreadable text falls
    // back to the last value the field took.
    const int typed = uProbability->text().trimmed().toInt(&ok);
    f.Probability = ok ? std::clamp(typed, 1, 100) : uProbability->value();
    f.Condition = chCondition->isChecked();
    // A combo box without a choice reports -1; it is taken as the first item.
    f.CondField = std::max(0, cbConditionField->currentIndex());
    f.CondRule = std::max(0, cbConditionRule->currentIndex());
    f.CondText = edConditionText->text();
    f.PosType = cbPosType->currentIndex() == 0 ? ptStartAt : ptEndAt;
    // An item chosen (or its text typed) is that item; other text a number.
    const QString text = cbPos->currentText();
    // The search runs over the texts as shown, translated or not, and yields an index, so the
    // stored rule does not depend on the language.
    f.PosItem = cbPos->findText(text, Qt::MatchExactly);
    if (f.PosItem < 0) f.PosText = text;
    return f;
}

void TAutoIntroRuleFrm::SetFields(const TAutoIntroRuleLogic::TFields& f) {
    edName->setText(f.Name);
    edPath->setText(f.Path);
    uProbability->setValue(f.Probability);
    chCondition->setChecked(f.Condition);
    cbConditionField->setCurrentIndex(f.CondField);
    cbConditionRule->setCurrentIndex(f.CondRule);
    edConditionText->setText(f.CondText);
    cbPosType->setCurrentIndex(f.PosType == ptStartAt ? 0 : 1);
    if (f.PosItem >= 0) {
        cbPos->setCurrentIndex(f.PosItem);
    } else {
        // The order matters: going to index -1 clears the edit line, so the typed text has to be
        // set after it.
        cbPos->setCurrentIndex(-1);
        cbPos->setEditText(f.PosText);
    }
    // Needed although the check box has a handler: setChecked emits nothing when the state stays
    // the same.
    UpdateConditionControls();
}

// The count only serves to number a new rule's name; before the settings are ready it is taken as
// 0, which gives "AutoJingle1".
void TAutoIntroRuleFrm::LoadRule() {
    SetFields(TAutoIntroRuleLogic::Load(InAJ, SettingsModuleReady() ? Profile().AutoJingles->Count() : 0));
    // Keeps showEvent from loading the rule again over the fields.
    FLoaded = true;
}

// Disabled controls keep their contents, and Fields still reads them, so switching the condition
// off does not lose its settings.
void TAutoIntroRuleFrm::UpdateConditionControls() {
    const bool on = chCondition->isChecked();
    cbConditionField->setEnabled(on);
    cbConditionRule->setEnabled(on);
    edConditionText->setEnabled(on);
}

void TAutoIntroRuleFrm::SelectFolder() {
    const QString chosen = ChooseFolder ? ChooseFolder(edPath->text()) : QString();
    // An empty answer means cancelled and leaves the present path alone; the two other pickers do
    // the same.
    if (!chosen.isEmpty()) edPath->setText(chosen);
}

void TAutoIntroRuleFrm::SelectPlaylist() {
    const QFileInfo current(edPath->text());
    const QString ext = current.suffix().toLower();
    // Only a path that is already a playlist is preselected. For any other path just its parent
    // folder is used: from "/music/jingles" the picker starts in "/music".
    const bool playlist = ext == QLatin1String("m3u") || ext == QLatin1String("m3u8");
    const QString chosen = ChooseFile
                               ? ChooseFile(current.absolutePath(), playlist ? current.fileName() : QString(),
                                            QStringLiteral("Playlist|*.m3u;*.m3u8"))
                               : QString();
    if (!chosen.isEmpty()) edPath->setText(chosen);
}

void TAutoIntroRuleFrm::SelectFile() {
    const QFileInfo current(edPath->text());
    // The disk decides: a path to an existing file opens its folder with the file selected, while
    // any other text is itself passed on as the starting folder.
    const bool isFile = !edPath->text().isEmpty() && current.isFile();
    const QString folder = isFile ? current.absolutePath() : edPath->text();
    const QString chosen = ChooseFile ? ChooseFile(folder, isFile ? current.fileName() : QString(),
                                                   TAudioInit::GetDialogFilter(PlayableExtensions()))
                                      : QString();
    if (!chosen.isEmpty()) edPath->setText(chosen);
}

// When refused, the dialog stays open with everything as typed. accept() comes only after the rule
// has been stored, so an Accepted result means that it was.
void TAutoIntroRuleFrm::OkClick() {
    const QString refused = TAutoIntroRuleLogic::Accept(Fields(), InAJ);
    if (!refused.isEmpty()) {
        if (ShowError) ShowError(refused);
        return;
    }
    accept();
}

void TAutoIntroRuleFrm::Translate() {
    TranslateWindow(this, kSection);
    const TKxIniFile lang(GetLangFileName());
    // Replaces the item texts by those of the language file, under keys such as CF0 to CF3, with
    // the built-in text as fallback. builtIn needs at least as many entries as the box has items.
    auto items = [&](QComboBox* c, const char* key, const char* const* builtIn) {
        // The choice and the typed text are noted first because the box may already hold a loaded
        // rule when its texts are replaced.
        const int keep = c->currentIndex();
        const QString typed = c->isEditable() ? c->currentText() : QString();
        for (int i = 0; i < c->count(); ++i) {
            const QString k = QString::fromLatin1(key).arg(i);
            c->setItemText(i, DequoteLangValue(lang.ReadString(kSection, k, QString::fromUtf8(builtIn[i]))));
        }
        c->setCurrentIndex(keep);
        // Typed seconds belong to no item, so restoring the index does not bring them back.
        if (keep < 0 && c->isEditable()) c->setEditText(typed);
    };
    items(cbConditionField, "CF%1", kFieldItems);
    items(cbConditionRule, "CR%1", kRuleItems);
    items(cbPosType, "PR%1", kPosTypeItems);
    items(cbPos, "PV%1", kPosItems);
}

void TAutoIntroRuleFrm::showEvent(QShowEvent* event) {
    ApplySystemDialogFont(this);
    Translate();
    // ShowAutoIntroRuleEditor has already loaded the rule by now; this covers a dialog that is
    // shown directly.
    if (!FLoaded) LoadRule();
    QDialog::showEvent(event);
}

// Changes only the profile in memory; the rule list's dialog writes it to the file when it closes.
bool ShowAutoIntroRuleEditor(QWidget* owner, int index) {
    TModalDialog<TAutoIntroRuleFrm> d(owner);
    const TAutoJingles& rules = *Profile().AutoJingles;
    if (index != -1) {
        // Any index outside the list other than -1 ends here with false, and no window appears.
        if (index < 0 || index >= rules.Count()) return false;
        // InAJ points at the rule in the profile's list and not at a copy, so the rule must stay
        // in place until exec() returns.
        d->InAJ = &rules.GetItem(index);
    }
    // Has to follow the choice of InAJ, since a null InAJ loads the defaults of a new rule.
    d->LoadRule();
    return d.exec() == QDialog::Accepted;
}

} // namespace kx
