/*
 * Shows and edits the fade and mix rules kept in the profile: TCrossfadeLogic converts and stores
 * the values, TCrossfadeFrm holds the widgets. Showing the window fills the category list, loads
 * the music group, then translates the captions. From then on a change in a category control goes
 * through FTUpdate and the control's Tag to WriteCategoryField, while the music controls wait for
 * SaveMusic to collect them. SkipFTUpdate keeps loading from being taken for editing, and
 * FMusicLoaded keeps a window that was never shown from writing its initial values.
 */
#include "playout/frm_crossfade.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_translate.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listdraw.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>

#include <cmath>

namespace kx {

namespace {

// A QPointer turns null by itself when the window is deleted, so a closed window leaves no
// dangling pointer and the next ShowCrossfadeSettings creates a new one.
QPointer<TCrossfadeFrm> gWindow;

// The colour of a category, or the fallback when it has none of its own.
QColor OwnOr(TColor own, TColor fallback) {
    // An invalid QColor is the sign for "no colour of its own"; the fallback is converted only
    // then.
    const QColor c = QColorFromTColor(uint32_t(own));
    return c.isValid() ? c : QColorFromTColor(uint32_t(fallback));
}

// The category list's entries on their own colours, the name 2 pixels from
// the left edge; the entry under the pointer gets a frame.
class TFileTypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the whole entry without the base class, using the colours FillFileTypes stored under
    // the background and foreground roles. The painter is shared with the view's other entries,
    // hence the save and restore around the changes of font and pen.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A role without data gives an invalid colour here, and the palette's colour is used
        // instead.
        const QColor back = index.data(Qt::BackgroundRole).value<QColor>();
        const QColor text = index.data(Qt::ForegroundRole).value<QColor>();
        p->save();
        p->fillRect(option.rect, back.isValid() ? back : option.palette.base().color());
        p->setFont(option.font);
        p->setPen(text.isValid() ? text : option.palette.text().color());
        p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(Qt::DisplayRole).toString());
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            p->setPen(option.palette.highlight().color());
            // drawRect puts its right and bottom lines one pixel beyond the rectangle's size, so
            // the frame is shrunk by one to stay inside the entry.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }
};

// The decimals are set before the range because the spin box rounds its limits to them. setValue
// rounds and clamps as well: a stored time of 75 s appears as 60.0.
QDoubleSpinBox* NumberEdit(QWidget* parent, const char* name, double min, double max) {
    auto* e = new QDoubleSpinBox(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDecimals(1);
    e->setSingleStep(0.1);
    e->setRange(min, max);
    return e;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QLabel* Unit(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// One row of a group: the box, its edit and the unit (any may be null).
void Row(QGridLayout* grid, QWidget* box, QWidget* edit, QWidget* unit) {
    // A new QGridLayout already counts one row, so the first call fills row 1 in either group. Row
    // 0 is where the category group has its chooser, which keeps the numbering of the rules the
    // same in both groups.
    const int r = grid->rowCount();
    // Without an edit the box spans all three columns, so a long caption does not widen the first
    // column alone.
    if (box) grid->addWidget(box, r, 0, 1, edit ? 1 : 3);
    if (edit) grid->addWidget(edit, r, 1);
    if (unit) grid->addWidget(unit, r, 2);
}

// The fade and mix rules music and the other categories share (the
// threshold apart: music has the profile's).
TCrossfadeLogic::TValues RulesOf(const TPlFileType& t) {
    // ThresholdDb, DoNotMix and OverrideMix keep their defaults here; LoadMusic and LoadCategory
    // fill in those that apply to them.
    TCrossfadeLogic::TValues v;
    v.IsFadeIn = t.IsFadeIn();
    v.FadeIn = t.FadeIn();
    v.IsMix = t.IsMix();
    v.Mix = t.Mix();
    v.MixPointDetect = t.MixPointDetect();
    v.IsFadeOut = t.IsFadeOut();
    v.FadeOut = t.FadeOut();
    v.StartFadeoutOnMix = t.StartFadeoutOnMix();
    return v;
}

constexpr double kMaxSeconds = 60;
// The edits accept a wider range than the clamp in ThresholdToDb. An entry of 80 dB is stored as
// 10000, and the next load turns it into 1000 and shows 60 dB.
constexpr double kMinDb = -90, kMaxDb = 100;

} // namespace

// ---------------------------------------------------------------- logic

TCrossfadeLogic::TCrossfadeLogic(TProfile& profile) : FProfile(profile) {}

// The argument is corrected in place, so the caller can store it back and the profile then agrees
// with the number on display. The lower limit also keeps log10 away from zero, where it has no
// finite result.
double TCrossfadeLogic::ThresholdToDb(double& linear) {
    // NaN and negative values fail the first test and count as the lowest.
    if (!(linear >= kMinThreshold))
        linear = kMinThreshold;
    else if (linear > kMaxThreshold)
        linear = kMaxThreshold;
    // Multiplying by 10 before rounding and dividing after it keeps one decimal: 0.5 gives
    // −6.0206, then −60.206, −60 and finally −6.0.
    return std::round(20 * std::log10(linear) * 10) / 10;
}

// Inverse of ThresholdToDb up to its rounding: −20 dB gives 0.1, while 0.5, shown as −6.0, comes
// back as about 0.5012.
double TCrossfadeLogic::DbToThreshold(double dB) {
    return std::pow(10.0, dB / 20);
}

QStringList TCrossfadeLogic::CategoryNames() const {
    QStringList names;
    const TFileTypesArray& types = *FProfile.FileTypes;
    // Starts at 2 because entry 1 is music, which has its own group. The order and the offset must
    // match Category, which adds the same 2 to get from a list index back to the array.
    for (int i = 2; i < types.Count(); ++i)
        names << types[i].Name();
    return names;
}

TPlFileType* TCrossfadeLogic::Category(int listIndex) const {
    const TFileTypesArray& types = *FProfile.FileTypes;
    // A negative index is what an empty combo box reports. With five types the list has entries 0
    // to 2; index 3 would mean type 5, which does not exist, so the result is null.
    if (listIndex < 0 || listIndex + 2 >= types.Count()) return nullptr;
    // The pointer leads into the profile's own array, so writing through it changes the profile
    // directly. Callers here look it up anew in each call and do not keep it, as the array may
    // have been edited in between.
    return &types[listIndex + 2];
}

QColor TCrossfadeLogic::ListBackground() const {
    return QColorFromTColor(uint32_t(FProfile.PlaylistBg()));
}

QColor TCrossfadeLogic::CategoryBackground(int listIndex) const {
    const TPlFileType* t = Category(listIndex);
    // A missing category goes in as clNone and takes the same fallback as a category without its
    // own colour, so index −1 needs no test by the caller.
    return OwnOr(t ? t->BackColor() : clNone, FProfile.PlaylistBg());
}

QColor TCrossfadeLogic::CategoryText(int listIndex) const {
    const TPlFileType* t = Category(listIndex);
    return OwnOr(t ? t->Color() : clNone, FProfile.MainFont->Color());
}

TCrossfadeLogic::TValues TCrossfadeLogic::LoadMusic() {
    const TFileTypesArray& types = *FProfile.FileTypes;
    // With no category 1 the rules show their defaults; the threshold below is still read, since
    // it belongs to the profile and not to the category.
    TValues v = types.Count() > 1 ? RulesOf(types[1]) : TValues{};
    double threshold = FProfile.MixThreshold();
    v.ThresholdDb = ThresholdToDb(threshold);
    // Settings are read by a call and stored by an assignment. This one is stored even when the
    // clamp left it unchanged, so loading is not a purely reading operation.
    FProfile.MixThreshold = threshold;
    return v;
}

void TCrossfadeLogic::SaveMusic(const TValues& v) {
    // Written before the count is tested, because the profile's threshold exists even when there
    // is no music category to take the other values.
    FProfile.MixThreshold = DbToThreshold(v.ThresholdDb);
    const TFileTypesArray& types = *FProfile.FileTypes;
    if (types.Count() < 2) return;
    TPlFileType& m = types[1];
    m.IsFadeIn = v.IsFadeIn;
    // Times are kept in single precision, while the edits and TValues work in double.
    m.FadeIn = float(v.FadeIn);
    m.IsMix = v.IsMix;
    m.Mix = float(v.Mix);
    m.MixPointDetect = v.MixPointDetect;
    m.IsFadeOut = v.IsFadeOut;
    m.FadeOut = float(v.FadeOut);
    m.StartFadeoutOnMix = v.StartFadeoutOnMix;
}

TCrossfadeLogic::TValues TCrossfadeLogic::LoadCategory(int listIndex) {
    TPlFileType* t = Category(listIndex);
    if (!t) return {};
    TValues v = RulesOf(*t);
    double threshold = t->MixPointThreshold();
    v.ThresholdDb = ThresholdToDb(threshold);
    // Choosing an entry is therefore enough to bring its stored threshold into range, without any
    // edit by the user.
    t->MixPointThreshold = threshold;
    v.DoNotMix = t->DoNotMix();
    v.OverrideMix = t->OverrideMix();
    return v;
}

bool TCrossfadeLogic::WriteCategoryField(int listIndex, int tag, double value) {
    TPlFileType* t = Category(listIndex);
    if (!t) return false;
    const bool on = value != 0;
    const float seconds = float(value);
    switch (tag) {
    case ftIsMix:
        t->IsMix = on;
        break;
    case ftIsFadeOut:
        t->IsFadeOut = on;
        break;
    case ftMix:
        t->Mix = seconds;
        break;
    case ftFadeOut:
        t->FadeOut = seconds;
        break;
    case ftDoNotMix:
        t->DoNotMix = on;
        break;
    case ftIsFadeIn:
        t->IsFadeIn = on;
        break;
    case ftFadeIn:
        t->FadeIn = seconds;
        break;
    case ftOverrideMix:
        t->OverrideMix = seconds;
        break;
    case ftMixPointDetect:
        t->MixPointDetect = on;
        break;
    case ftMixPointThreshold:
        // Converts from value and not from seconds, since the control works in dB and the category
        // stores a linear amplitude in double precision.
        t->MixPointThreshold = DbToThreshold(value);
        break;
    case ftStartFadeoutOnMix:
        t->StartFadeoutOnMix = on;
        break;
    // Tag 0, which is what a control without the Tag property yields, ends here and changes
    // nothing.
    default:
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- window

TCrossfadeFrm::TCrossfadeFrm(TPlaylist* pl, std::function<void()> editTypes, QWidget* owner)
    : QDialog(owner), FLogic(Profile()), FPlaylist(pl), FEditTypes(std::move(editTypes)) {
    setObjectName(QStringLiteral("CrossfadeFrm"));
    setWindowTitle(QStringLiteral("Crossfades"));
    // Closing deletes the object, so it has to be created with new, as ShowCrossfadeSettings does.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    const QString sec = QStringLiteral("sec"), dB = QStringLiteral("dB");
    const QString fadeIn = QStringLiteral("Точка автоподъема"), mix = QStringLiteral("Точка микширования"),
                  fadeOut = QStringLiteral("Точка автозатухания"), trigger = QStringLiteral("Trigger mix at"),
                  onMix = QStringLiteral("Start fading out on mix");

    gbMusic = new QGroupBox(QStringLiteral(" Музыка "), this);
    gbMusic->setObjectName(QStringLiteral("gbMusic"));
    cbmusfadein = CheckBox(gbMusic, "cbmusfadein", fadeIn);
    musin = NumberEdit(gbMusic, "musin", 0, kMaxSeconds);
    lbMusSec1 = Unit(gbMusic, "lbMusSec1", sec);
    cbmusmix = CheckBox(gbMusic, "cbmusmix", mix);
    musmix = NumberEdit(gbMusic, "musmix", 0, kMaxSeconds);
    lbMusSec2 = Unit(gbMusic, "lbMusSec2", sec);
    chDetectMix = CheckBox(gbMusic, "chDetectMix", trigger);
    uMixThreshold = NumberEdit(gbMusic, "uMixThreshold", kMinDb, kMaxDb);
    lbMusDb = Unit(gbMusic, "lbMusDb", dB);
    cbmusfade = CheckBox(gbMusic, "cbmusfade", fadeOut);
    musfade = NumberEdit(gbMusic, "musfade", 0, kMaxSeconds);
    lbMusSec3 = Unit(gbMusic, "lbMusSec3", sec);
    chFadeOutOnMix = CheckBox(gbMusic, "chFadeOutOnMix", onMix);
    auto* music = new QGridLayout(gbMusic);
    Row(music, cbmusfadein, musin, lbMusSec1);
    Row(music, cbmusmix, musmix, lbMusSec2);
    Row(music, chDetectMix, uMixThreshold, lbMusDb);
    Row(music, cbmusfade, musfade, lbMusSec3);
    Row(music, chFadeOutOnMix, nullptr, nullptr);
    music->setColumnStretch(0, 1);

    gbFileTypes = new QGroupBox(QStringLiteral("File types"), this);
    gbFileTypes->setObjectName(QStringLiteral("gbFileTypes"));
    cbFileType = new QComboBox(gbFileTypes);
    cbFileType->setObjectName(QStringLiteral("cbFileType"));
    // The delegate paints the entries of the open list; the closed box takes its colours from the
    // palette that SelectFileType sets.
    cbFileType->setItemDelegate(new TFileTypeDelegate(cbFileType));
    btnEditTypes = new QPushButton(QStringLiteral("File types..."), gbFileTypes);
    btnEditTypes->setObjectName(QStringLiteral("btnEditTypes"));
    // Push buttons in a dialog otherwise become the default one when they get the focus. With this
    // off here and on "?", Enter stays with OK.
    btnEditTypes->setAutoDefault(false);
    cbjinfadein = CheckBox(gbFileTypes, "cbjinfadein", fadeIn);
    jinfadein = NumberEdit(gbFileTypes, "jinfadein", 0, kMaxSeconds);
    lbFTSec1 = Unit(gbFileTypes, "lbFTSec1", sec);
    cbjinmix = CheckBox(gbFileTypes, "cbjinmix", mix);
    jinmix = NumberEdit(gbFileTypes, "jinmix", 0, kMaxSeconds);
    lbFTSec2 = Unit(gbFileTypes, "lbFTSec2", sec);
    chFTDetectMix = CheckBox(gbFileTypes, "chFTDetectMix", trigger);
    uFTMixThreshold = NumberEdit(gbFileTypes, "uFTMixThreshold", kMinDb, kMaxDb);
    lbFTDb = Unit(gbFileTypes, "lbFTDb", dB);
    cbjinfade = CheckBox(gbFileTypes, "cbjinfade", fadeOut);
    jinfade = NumberEdit(gbFileTypes, "jinfade", 0, kMaxSeconds);
    lbFTSec3 = Unit(gbFileTypes, "lbFTSec3", sec);
    chFTFadeOutOnMix = CheckBox(gbFileTypes, "chFTFadeOutOnMix", onMix);
    chFileTypeOverrideMix = CheckBox(gbFileTypes, "chFileTypeOverrideMix",
                                     QStringLiteral("Override mix with the previous track"));
    flOverrideMix = NumberEdit(gbFileTypes, "flOverrideMix", 0, kMaxSeconds);
    lbFTSec4 = Unit(gbFileTypes, "lbFTSec4", sec);
    auto* types = new QGridLayout(gbFileTypes);
    auto* chooser = new QHBoxLayout;
    chooser->addWidget(cbFileType, 1);
    chooser->addWidget(btnEditTypes);
    types->addLayout(chooser, 0, 0, 1, 3);
    Row(types, cbjinfadein, jinfadein, lbFTSec1);
    Row(types, cbjinmix, jinmix, lbFTSec2);
    Row(types, chFTDetectMix, uFTMixThreshold, lbFTDb);
    Row(types, cbjinfade, jinfade, lbFTSec3);
    Row(types, chFTFadeOutOnMix, nullptr, nullptr);
    Row(types, chFileTypeOverrideMix, flOverrideMix, lbFTSec4);
    types->setColumnStretch(0, 1);

    Button1 = new QPushButton(QStringLiteral("?"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(Button2);
    auto* groups = new QHBoxLayout;
    groups->addWidget(gbMusic);
    groups->addWidget(gbFileTypes);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    // The category controls: their Tag names the setting they write.
    const std::pair<QWidget*, int> tagged[] = {
        {cbjinmix, TCrossfadeLogic::ftIsMix},
        {cbjinfade, TCrossfadeLogic::ftIsFadeOut},
        {jinmix, TCrossfadeLogic::ftMix},
        {jinfade, TCrossfadeLogic::ftFadeOut},
        {chFileTypeOverrideMix, TCrossfadeLogic::ftDoNotMix},
        {cbjinfadein, TCrossfadeLogic::ftIsFadeIn},
        {jinfadein, TCrossfadeLogic::ftFadeIn},
        {flOverrideMix, TCrossfadeLogic::ftOverrideMix},
        {chFTDetectMix, TCrossfadeLogic::ftMixPointDetect},
        {uFTMixThreshold, TCrossfadeLogic::ftMixPointThreshold},
        {chFTFadeOutOnMix, TCrossfadeLogic::ftStartFadeoutOnMix},
    };
    for (const auto& [w, tag] : tagged) {
        // The Tag connects a control to its setting: jinmix carries ftMix, so turning it to 2.5
        // reaches WriteCategoryField as that tag and 2.5. A new category control needs a line in
        // the table above and a case there. Music controls have no Tag, as SaveMusic reads them by
        // name.
        w->setProperty("Tag", tag);
        if (auto* box = qobject_cast<QCheckBox*>(w))
            connect(box, &QCheckBox::toggled, this, [this, box] { FTUpdate(box); });
        else if (auto* edit = qobject_cast<QDoubleSpinBox*>(w))
            connect(edit, &QDoubleSpinBox::valueChanged, this, [this, edit] { FTUpdate(edit); });
    }
    // A threshold is edited only while its detection is on.
    connect(chFTDetectMix, &QCheckBox::toggled, uFTMixThreshold, &QWidget::setEnabled);
    connect(chDetectMix, &QCheckBox::toggled, uMixThreshold, &QWidget::setEnabled);
    connect(cbFileType, &QComboBox::currentIndexChanged, this, [this](int i) { SelectFileType(i); });
    connect(btnEditTypes, &QPushButton::clicked, this, [this] {
        if (FEditTypes) FEditTypes();
        // The callback may have added, removed or renamed categories, so the list is built again
        // as soon as it returns. This also puts the choice back on the first entry.
        FillFileTypes();
    });
    // A replaceable member: the button looks it up at each click, so another function can be
    // assigned after construction, and an empty one turns the button off.
    OpenHelp = [](const QString& topic) { ShowHelpFile(topic); };
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (OpenHelp) OpenHelp(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/crossfades.htm"));
    });
    connect(Button2, &QPushButton::clicked, this, [this] { OkClick(); });
    adjustSize();
    // Needs the size set by adjustSize. For an owner centred at (500, 400) and a window of 400 ×
    // 300, rect().center() is (199, 149) and the window moves to (301, 251).
    if (owner) move(owner->geometry().center() - rect().center());
}

// The controls are child widgets, deleted by the base class only after this body has run, so
// SaveMusic can still read them.
TCrossfadeFrm::~TCrossfadeFrm() {
    // Taken down with its owner without a close: the music group still counts
    // (written again after a close: the same values).
    if (FMusicLoaded) SaveMusic();
}

void TCrossfadeFrm::FillFileTypes() {
    SkipFTUpdate = true;
    // Clearing the list and adding the first entry both change the current index, so
    // SelectFileType already runs during the fill, before the new entry has its colours.
    cbFileType->clear();
    const QStringList names = FLogic.CategoryNames();
    for (int i = 0; i < names.size(); ++i) {
        cbFileType->addItem(names[i]);
        cbFileType->setItemData(i, FLogic.CategoryBackground(i), Qt::BackgroundRole);
        cbFileType->setItemData(i, FLogic.CategoryText(i), Qt::ForegroundRole);
    }
    QPalette pal = cbFileType->palette();
    pal.setColor(QPalette::Base, FLogic.ListBackground());
    // Colours the list's area around the entries; the entries themselves are filled by the
    // delegate.
    cbFileType->view()->setPalette(pal);
    SkipFTUpdate = false;
    cbFileType->setCurrentIndex(names.isEmpty() ? -1 : 0);
    // Called explicitly because the index is usually 0 already, and setCurrentIndex sends no
    // signal without a change. Only this call sees the entry with its colours set and loads it for
    // certain.
    SelectFileType(cbFileType->currentIndex());
}

void TCrossfadeFrm::SelectFileType(int listIndex) {
    // Index −1 yields the default values, so an empty list leaves the boxes unchecked and the
    // edits at 0.
    const TCrossfadeLogic::TValues v = FLogic.LoadCategory(listIndex);
    // Each setter below can fire a signal that ends in FTUpdate. Without the flag, values would be
    // written back while only part of the controls show the new category.
    SkipFTUpdate = true;
    cbjinfadein->setChecked(v.IsFadeIn);
    jinfadein->setValue(v.FadeIn);
    cbjinmix->setChecked(v.IsMix);
    jinmix->setValue(v.Mix);
    chFTDetectMix->setChecked(v.MixPointDetect);
    uFTMixThreshold->setValue(v.ThresholdDb);
    cbjinfade->setChecked(v.IsFadeOut);
    jinfade->setValue(v.FadeOut);
    chFTFadeOutOnMix->setChecked(v.StartFadeoutOnMix);
    // This box stands for DoNotMix and the edit beside it for OverrideMix; they are loaded and
    // written as two separate settings.
    chFileTypeOverrideMix->setChecked(v.DoNotMix);
    flOverrideMix->setValue(v.OverrideMix);
    // toggled is sent only on a change. A box that was unchecked and stays so would leave the edit
    // enabled, so the state is set here too.
    uFTMixThreshold->setEnabled(v.MixPointDetect);
    // The closed list shows the chosen entry on its own colours.
    QPalette pal = cbFileType->palette();
    const QColor back = listIndex >= 0 ? FLogic.CategoryBackground(listIndex) : FLogic.ListBackground();
    pal.setColor(QPalette::Base, back);
    // Styles differ in whether they paint a closed combo box with the Base or the Button role, so
    // both get the same colour.
    pal.setColor(QPalette::Button, back);
    if (listIndex >= 0) {
        pal.setColor(QPalette::Text, FLogic.CategoryText(listIndex));
        pal.setColor(QPalette::ButtonText, FLogic.CategoryText(listIndex));
    }
    cbFileType->setPalette(pal);
    SkipFTUpdate = false;
}

// Runs for each change of a category control. It writes to the entry chosen at that moment, so the
// controls must already show that entry's values.
void TCrossfadeFrm::FTUpdate(QObject* sender) {
    if (SkipFTUpdate) return;
    const int listIndex = cbFileType->currentIndex();
    if (listIndex < 0) return;
    double value = 0;
    if (auto* box = qobject_cast<QCheckBox*>(sender))
        value = box->isChecked() ? 1 : 0;
    else if (auto* edit = qobject_cast<QDoubleSpinBox*>(sender))
        value = edit->value();
    else
        return;
    FLogic.WriteCategoryField(listIndex, sender->property("Tag").toInt(), value);
}

// Needs no skip flag: the music controls have no handler that writes, and their only connection
// enables the threshold edit.
void TCrossfadeFrm::LoadMusic() {
    const TCrossfadeLogic::TValues v = FLogic.LoadMusic();
    cbmusfadein->setChecked(v.IsFadeIn);
    musin->setValue(v.FadeIn);
    cbmusmix->setChecked(v.IsMix);
    musmix->setValue(v.Mix);
    chDetectMix->setChecked(v.MixPointDetect);
    uMixThreshold->setValue(v.ThresholdDb);
    uMixThreshold->setEnabled(v.MixPointDetect);
    cbmusfade->setChecked(v.IsFadeOut);
    musfade->setValue(v.FadeOut);
    chFadeOutOnMix->setChecked(v.StartFadeoutOnMix);
}

// Collects the whole group at once. DoNotMix and OverrideMix stay at their defaults, and
// TCrossfadeLogic::SaveMusic does not store them.
void TCrossfadeFrm::SaveMusic() {
    TCrossfadeLogic::TValues v;
    v.IsFadeIn = cbmusfadein->isChecked();
    v.FadeIn = musin->value();
    v.IsMix = cbmusmix->isChecked();
    v.Mix = musmix->value();
    v.MixPointDetect = chDetectMix->isChecked();
    v.ThresholdDb = uMixThreshold->value();
    v.IsFadeOut = cbmusfade->isChecked();
    v.FadeOut = musfade->value();
    v.StartFadeoutOnMix = chFadeOutOnMix->isChecked();
    FLogic.SaveMusic(v);
}

// Must run after TranslateWindow, since it copies the translated texts of the music group. The
// group's title is made from the button's caption: "File types..." becomes "File types".
void TCrossfadeFrm::CopyMusicCaptions() {
    QString caption = btnEditTypes->text();
    caption.remove(QStringLiteral("..."));
    gbFileTypes->setTitle(caption);
    for (QLabel* l : {lbFTSec1, lbFTSec2, lbFTSec3, lbFTSec4})
        l->setText(lbMusSec1->text());
    lbFTDb->setText(lbMusDb->text());
    cbjinfadein->setText(cbmusfadein->text());
    chFTDetectMix->setText(chDetectMix->text());
    chFTFadeOutOnMix->setText(chFadeOutOnMix->text());
}

void TCrossfadeFrm::showEvent(QShowEvent* event) {
    // Shown again after being minimised: the edits stay as they are.
    if (!event->spontaneous()) {
        SkipFTUpdate = false;
        PrepareDialog(this);
        FillFileTypes();
        LoadMusic();
        // Set only after LoadMusic, so that closing cannot write the controls' initial zeros over
        // the profile.
        FMusicLoaded = true;
        // The captions come from the main window's section; the window keeps
        // its own title.
        const QString title = windowTitle();
        TranslateWindow(this, QStringLiteral("Form1.Captions"));
        setWindowTitle(title);
        CopyMusicCaptions();
    }
    QDialog::showEvent(event);
}

void TCrossfadeFrm::closeEvent(QCloseEvent* event) {
    if (FMusicLoaded) SaveMusic();
    QDialog::closeEvent(event);
}

// Left to QDialog, Escape would call reject() and miss the renumbering in OkClick. Other keys go
// to the base class, where Enter presses the default button.
void TCrossfadeFrm::keyPressEvent(QKeyEvent* event) {
    // Escape is OK as well: nothing here is cancelled.
    if (event->key() == Qt::Key_Escape) {
        OkClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Shared by the OK button and Escape. Category changes are in the profile already; the music group
// is written by closeEvent, which close() triggers.
void TCrossfadeFrm::OkClick() {
    if (FPlaylist) FPlaylist->UpdateNum(unfNoUpdDupes);
    close();
}

TCrossfadeFrm* ShowCrossfadeSettings(TPlaylist* pl, std::function<void()> editTypes, QWidget* owner) {
    // The arguments count only when the window is created; while it exists, a later call's
    // playlist, callback and owner are ignored.
    if (!gWindow) gWindow = new TCrossfadeFrm(pl, std::move(editTypes), owner);
    // Showing a window that is already visible sends no new showEvent, so edits in the music group
    // are not reloaded over.
    gWindow->show();
    gWindow->raise();
    gWindow->activateWindow();
    return gWindow;
}

TCrossfadeFrm* CrossfadeFrm() {
    return gWindow;
}

} // namespace kx
