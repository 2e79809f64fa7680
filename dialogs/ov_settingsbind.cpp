/*
 * Ties controls of the settings pages to properties of the settings objects by means of a table of
 * rows. CreateBoundWidget makes a control from a row and names it; Resolve later finds it by that
 * name, finds the property by its key and checks that the two fit. Load then copies properties to
 * controls and Store copies them back, each through the row's conversion (dB, seconds, paths,
 * index offsets). Resolve has to succeed first, because the load and store code casts without
 * checking again.
 */
#include "dialogs/ov_settingsbind.h"

#include "foundation/ov_datafolder.h"
#include "toolkit/kx_settings.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kx {

QString ShownDataPath(const QString& stored) {
    const QString full = ResolveDataPath(stored);
    // A folder keeps its closing separator, as it was stored.
    const bool folder = stored.endsWith(u'\\') || stored.endsWith(u'/');
    // An empty result stays empty; adding the separator to it would turn "no path" into the root
    // folder.
    return folder && !full.isEmpty() && !full.endsWith(u'/') ? full + u'/' : full;
}

double LinearToDb(double v) {
    // The clamp keeps the logarithm away from zero and negative input: 0 counts as 0.0001 and
    // gives -80 dB, 1 gives 0 dB, and 1000 is the top at 60 dB.
    return 20.0 * std::log10(std::clamp(v, 0.0001, 1000.0));
}

double DbToLinear(double dB) {
    // Inverse of LinearToDb inside its clamped range: 20 dB gives 10, -20 dB gives 0.1.
    return std::pow(10.0, dB / 20.0);
}

int SecondsToMs(double s, TBindConv conv) {
    const double ms = s * 1000.0;
    // The two rounding modes differ on exact halves: a product of 2.5 becomes 2 here, but 3 with
    // lround below, which rounds halves away from zero.
    if (conv == TBindConv::SToMsRound) return int(std::nearbyint(ms)); // ties to even (default mode)
    if (conv == TBindConv::WholeSToMs) return int(std::lround(ms));
    // Truncation of a decimal text: 2.3 s is 2300 ms although 2.3 × 1000 is
    // a hair below it in binary; a tiny margin keeps the shown decimals.
    return int(std::trunc(ms + (ms >= 0 ? 1e-6 : -1e-6)));
}

namespace {

// ---- typed access to a property of any kind

double GetNumber(const TPropBase* p) {
    // The property's real type is found by trying the casts in turn. A property of none of these
    // types throws instead of passing for 0, so a wrong row shows up at once.
    if (auto* i = dynamic_cast<const TIntProp*>(p)) return i->Get();
    if (auto* f = dynamic_cast<const TFloatProp*>(p)) return f->Get();
    if (auto* f = dynamic_cast<const TSingleProp*>(p)) return f->Get();
    if (auto* b = dynamic_cast<const TBoolProp*>(p)) return b->Get() ? 1 : 0;
    if (auto* e = dynamic_cast<const TOrdinalAccess*>(p)) return e->Ordinal();
    throw std::logic_error(std::string("not a number: ") + p->Name());
}

void SetNumber(TPropBase* p, double v) {
    // Whole-number properties round to the nearest value, so a conversion result such as 2.9999 is
    // stored as 3 and not cut to 2.
    if (auto* i = dynamic_cast<TIntProp*>(p)) return i->Set(int(std::lround(v)));
    if (auto* f = dynamic_cast<TFloatProp*>(p)) return f->Set(v);
    if (auto* f = dynamic_cast<TSingleProp*>(p)) return f->Set(float(v));
    if (auto* b = dynamic_cast<TBoolProp*>(p)) return b->Set(v != 0);
    if (auto* e = dynamic_cast<TOrdinalAccess*>(p)) return e->SetOrdinal(int(std::lround(v)));
    throw std::logic_error(std::string("not a number: ") + p->Name());
}

// The value a new object holds (a combo's entry for a stored index outside
// its entries).
double DefaultNumber(const TPropBase* p) {
    // Floating-point properties have no branch and give 0; the caller is the combo code, which
    // needs a whole index.
    if (auto* i = dynamic_cast<const TIntProp*>(p)) return i->DeclaredDefault();
    if (auto* b = dynamic_cast<const TBoolProp*>(p)) return b->DeclaredDefault() ? 1 : 0;
    if (auto* e = dynamic_cast<const TOrdinalAccess*>(p)) return e->DefaultOrdinal();
    return 0;
}

bool IsText(const TPropBase* p) {
    return dynamic_cast<const TStrProp*>(p) != nullptr;
}

bool IsNumber(const TPropBase* p) {
    return dynamic_cast<const TIntProp*>(p) || dynamic_cast<const TFloatProp*>(p) ||
           dynamic_cast<const TSingleProp*>(p) || dynamic_cast<const TBoolProp*>(p) ||
           dynamic_cast<const TOrdinalAccess*>(p);
}

// The number a control shows for a stored value.
double Shown(const TBindRow& r, double stored) {
    // Must stay the counterpart of Stored below: a conversion added to one needs its inverse in
    // the other. WholeSToMs divides as integers, so 7999 ms shows as 7, while the other two second
    // conversions show 7.999.
    switch (r.Conv) {
    case TBindConv::Db: return LinearToDb(stored);
    case TBindConv::SToMsTrunc:
    case TBindConv::SToMsRound: return stored / 1000.0;
    case TBindConv::WholeSToMs: return double(int64_t(stored) / 1000);
    default: return stored;
    }
}

// The way back from the control: with WholeSToMs a shown 7 is stored as 7000, with Db a shown 20
// is stored as 10.
double Stored(const TBindRow& r, double shown) {
    switch (r.Conv) {
    case TBindConv::Db: return DbToLinear(shown);
    case TBindConv::SToMsTrunc:
    case TBindConv::SToMsRound:
    case TBindConv::WholeSToMs: return SecondsToMs(shown, r.Conv);
    default: return shown;
    }
}

// A button that is not found stays in the list as null, so that positions keep matching RadioNames
// and Values. Resolve refuses rows with such gaps, which lets LoadRow and StoreRow use the buttons
// without a test.
QList<QRadioButton*> RadioButtons(const TBoundRow& b) {
    QList<QRadioButton*> list;
    for (const QString& n : b.Row->RadioNames)
        list << b.Widget->findChild<QRadioButton*>(n);
    return list;
}

// This check is what makes the static_casts in LoadRow and StoreRow valid; a new control kind
// needs its case here too. A radio row accepts any container widget, since its buttons are looked
// up separately.
bool KindFits(const TBindRow& r, QWidget* w, const TPropBase* p) {
    switch (r.Widget) {
    case TBindWidget::Check: return qobject_cast<QCheckBox*>(w) && IsNumber(p);
    case TBindWidget::Edit: return qobject_cast<QLineEdit*>(w) && IsText(p);
    case TBindWidget::Memo: return qobject_cast<QPlainTextEdit*>(w) && IsText(p);
    case TBindWidget::Spin: return qobject_cast<QSpinBox*>(w) && IsNumber(p);
    case TBindWidget::DSpin: return qobject_cast<QDoubleSpinBox*>(w) && IsNumber(p);
    case TBindWidget::Slider: return qobject_cast<QSlider*>(w) && IsNumber(p);
    case TBindWidget::Combo:
        return qobject_cast<QComboBox*>(w) && (r.Conv == TBindConv::Text ? IsText(p) : IsNumber(p));
    case TBindWidget::Radio: return IsNumber(p);
    }
    return false;
}

} // namespace

// The parent owns the new control, as usual in Qt.
QWidget* CreateBoundWidget(const TBindRow& r, QWidget* parent) {
    QWidget* w = nullptr;
    switch (r.Widget) {
    case TBindWidget::Check: w = new QCheckBox(r.Caption, parent); break;
    case TBindWidget::Edit: {
        auto* e = new QLineEdit(parent);
        if (r.Flags & bfMasked) e->setEchoMode(QLineEdit::Password);
        w = e;
        break;
    }
    case TBindWidget::Memo: {
        auto* m = new QPlainTextEdit(parent);
        // Tab moves on to the next control instead of being typed into the text.
        m->setTabChangesFocus(true);
        m->setMaximumHeight(80);
        w = m;
        break;
    }
    case TBindWidget::Spin: {
        auto* s = new QSpinBox(parent);
        s->setRange(int(r.Min), int(r.Max));
        if (r.Step > 0) s->setSingleStep(int(r.Step));
        // Qt shows this text in place of the number when the box stands at its minimum.
        if (!r.Special.isEmpty()) s->setSpecialValueText(r.Special);
        w = s;
        break;
    }
    case TBindWidget::DSpin: {
        auto* s = new QDoubleSpinBox(parent);
        s->setDecimals(r.Decimals);
        s->setRange(r.Min, r.Max);
        s->setSingleStep(r.Step > 0 ? r.Step : 0.1);
        w = s;
        break;
    }
    case TBindWidget::Slider: {
        auto* s = new QSlider(Qt::Horizontal, parent);
        s->setRange(int(r.Min), int(r.Max));
        w = s;
        break;
    }
    case TBindWidget::Combo: {
        auto* c = new QComboBox(parent);
        c->setEditable(false);
        c->addItems(r.Items);
        w = c;
        break;
    }
    case TBindWidget::Radio: {
        auto* g = new QWidget(parent);
        auto* lay = new QVBoxLayout(g);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* group = new QButtonGroup(g);
        for (int i = 0; i < r.RadioNames.size(); ++i) {
            // Items.value(i) gives an empty caption when there are fewer captions than button
            // names.
            auto* b = new QRadioButton(r.Items.value(i), g);
            b->setObjectName(r.RadioNames[i]);
            // The group makes the buttons exclude one another, and LoadRow reaches it again
            // through the button.
            group->addButton(b, i);
            lay->addWidget(b);
        }
        w = g;
        break;
    }
    }
    // Resolve looks the control up by this name, so it has to match the row's.
    w->setObjectName(r.Name);
    return w;
}

void TSettingsBinding::Resolve(const std::vector<TBindRow>& rows, QWidget* form, const TObjectResolver& objects) {
    // The old rows go first, because they point into FOwned, which the next line replaces. If a
    // row fails below, the exception leaves the rows resolved before it in FRows.
    FRows.clear();
    FOwned = rows; // the resolved rows point into this copy
    FRows.reserve(FOwned.size());
    for (const TBindRow& r : FOwned) {
        TBoundRow b;
        b.Row = &r;
        b.Prop = objects(r.Obj).FindProp(r.Key);
        b.Widget = form->findChild<QWidget*>(r.Name);
        // The order of the tests matters: KindFits runs once property and control are both known
        // to exist. The message names the first of the three causes that applies.
        if (!b.Prop || !b.Widget || !KindFits(r, b.Widget, b.Prop))
            throw std::logic_error("settings row " + r.Name.toStdString() + " (" + r.Key.toStdString() +
                                   "): " + (!b.Prop ? "no such key" : !b.Widget ? "no control" : "kinds differ"));
        if (r.Widget == TBindWidget::Radio)
            for (QRadioButton* rb : RadioButtons(b))
                if (!rb) throw std::logic_error("settings row " + r.Name.toStdString() + ": a radio button is missing");
        FRows.push_back(b);
    }
}

// The pointer leads into FRows and is valid until the next Resolve; an unknown name gives null.
const TBoundRow* TSettingsBinding::Find(const QString& name) const {
    for (const TBoundRow& b : FRows)
        if (b.Row->Name == name) return &b;
    return nullptr;
}

void TSettingsBinding::Load() const {
    for (const TBoundRow& b : FRows)
        LoadRow(b);
}

void TSettingsBinding::Store() const {
    for (const TBoundRow& b : FRows)
        StoreRow(b);
}

void TSettingsBinding::LoadRow(const TBoundRow& b) {
    const TBindRow& r = *b.Row;
    switch (r.Widget) {
    case TBindWidget::Check: {
        const double v = GetNumber(b.Prop);
        // A stored 2 ticks the box under Positive and the plain rule but not under IsOne; a stored
        // -1 ticks it under the plain rule alone.
        const bool on = r.Conv == TBindConv::Positive ? v > 0 : r.Conv == TBindConv::IsOne ? v == 1 : v != 0;
        static_cast<QCheckBox*>(b.Widget)->setChecked(on);
        break;
    }
    case TBindWidget::Edit: {
        const QString v = static_cast<TStrProp*>(b.Prop)->Get();
        static_cast<QLineEdit*>(b.Widget)->setText(r.Conv == TBindConv::DataPath ? ShownDataPath(v) : v);
        break;
    }
    case TBindWidget::Memo:
        static_cast<QPlainTextEdit*>(b.Widget)->setPlainText(static_cast<TStrProp*>(b.Prop)->Get());
        break;
    // The margin of 1e-9 guards against binary rounding: a converted value a hair below 6 still
    // shows 6 and not 5.
    case TBindWidget::Spin:
        // An integer field shows the whole number below the shown value
        // (7999 ms shows 7 s).
        static_cast<QSpinBox*>(b.Widget)->setValue(int(std::floor(Shown(r, GetNumber(b.Prop)) + 1e-9)));
        break;
    case TBindWidget::DSpin: static_cast<QDoubleSpinBox*>(b.Widget)->setValue(Shown(r, GetNumber(b.Prop))); break;
    // Cuts towards zero, unlike the spin box above: -12.7 shows as -12 here, as -13 there.
    case TBindWidget::Slider:
        static_cast<QSlider*>(b.Widget)->setValue(int(std::trunc(Shown(r, GetNumber(b.Prop)))));
        break;
    case TBindWidget::Combo: {
        auto* c = static_cast<QComboBox*>(b.Widget);
        if (r.Conv == TBindConv::Text) {
            const int i = c->findText(static_cast<TStrProp*>(b.Prop)->Get());
            // A stored text that is not among the entries selects the row's Fallback entry.
            c->setCurrentIndex(i >= 0 ? i : r.Fallback);
            break;
        }
        // Offset is the stored number of the first entry: with offset 1, a stored 3 selects entry
        // 2.
        int i = int(GetNumber(b.Prop)) - r.Offset;
        // An index outside the entries selects the entry of the default.
        if (i < 0 || i >= c->count()) i = int(DefaultNumber(b.Prop)) - r.Offset;
        // If the default lies outside the entries as well, the first entry is taken.
        if (i < 0 || i >= c->count()) i = 0;
        c->setCurrentIndex(i);
        break;
    }
    case TBindWidget::Radio: {
        const int v = int(GetNumber(b.Prop));
        const auto it = std::find(r.Values.begin(), r.Values.end(), v);
        // A value missing from Values selects the Fallback button; a negative Fallback means that
        // no button is checked.
        const int idx = it != r.Values.end() ? int(it - r.Values.begin()) : r.Fallback;
        const QList<QRadioButton*> buttons = RadioButtons(b);
        if (idx < 0) {
            // None checked: the group lets go of its exclusive hold for that.
            auto* group = buttons.value(0) ? buttons[0]->group() : nullptr;
            if (group) group->setExclusive(false);
            for (QRadioButton* rb : buttons)
                rb->setChecked(false);
            if (group) group->setExclusive(true);
        } else {
            // The group is exclusive, so checking this button unchecks the one before.
            buttons[idx]->setChecked(true);
        }
        break;
    }
    }
}

void TSettingsBinding::StoreRow(const TBoundRow& b) {
    const TBindRow& r = *b.Row;
    switch (r.Widget) {
    case TBindWidget::Check: {
        const bool on = static_cast<QCheckBox*>(b.Widget)->isChecked();
        // The property holds an amount, not just on or off: writing 1 for a ticked box would
        // overwrite a stored 30.
        if (r.Conv == TBindConv::Positive) break; // the dialog stores what it stands for
        SetNumber(b.Prop, on ? 1 : 0);
        break;
    }
    case TBindWidget::Edit: {
        auto* p = static_cast<TStrProp*>(b.Prop);
        const QString shown = static_cast<QLineEdit*>(b.Widget)->text();
        // An unchanged path keeps its stored form, relative to the data
        // folder, so the setting still follows the folder when it moves.
        if (r.Conv != TBindConv::DataPath || shown != ShownDataPath(p->Get())) p->Set(shown);
        break;
    }
    case TBindWidget::Memo:
        static_cast<TStrProp*>(b.Prop)->Set(static_cast<QPlainTextEdit*>(b.Widget)->toPlainText());
        break;
    case TBindWidget::Spin: SetNumber(b.Prop, Stored(r, static_cast<QSpinBox*>(b.Widget)->value())); break;
    case TBindWidget::DSpin: {
        // The value as its text shows it (rounded to the field's decimals).
        auto* s = static_cast<QDoubleSpinBox*>(b.Widget);
        // With two decimals, a value held as 2.2999999 reads "2.30" and parses to 2.3, which
        // SToMsTrunc stores as 2300 ms.
        SetNumber(b.Prop, Stored(r, QString::number(s->value(), 'f', s->decimals()).toDouble()));
        break;
    }
    case TBindWidget::Slider: SetNumber(b.Prop, Stored(r, static_cast<QSlider*>(b.Widget)->value())); break;
    case TBindWidget::Combo: {
        auto* c = static_cast<QComboBox*>(b.Widget);
        // No entry is selected, as in an empty combo; the stored value stays.
        if (c->currentIndex() < 0) break;
        // For numbers the offset taken off in LoadRow is added again: entry 2 with offset 1 is
        // stored as 3.
        if (r.Conv == TBindConv::Text)
            static_cast<TStrProp*>(b.Prop)->Set(c->currentText());
        else
            SetNumber(b.Prop, c->currentIndex() + r.Offset);
        break;
    }
    case TBindWidget::Radio: {
        const QList<QRadioButton*> buttons = RadioButtons(b);
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked()) {
                // Values runs parallel to RadioNames and must have an entry for each button.
                SetNumber(b.Prop, r.Values[i]);
                return;
            }
        break; // none checked: the stored value stays
    }
    }
}

} // namespace kx
