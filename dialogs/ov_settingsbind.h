#pragma once
// Binding rows: one row ties one control of a settings page to one stored
// key of the player, system or profile settings object. The same row makes
// the control, loads it from the key, stores it back and tells the tests
// what the control and the key are; the dialog has no code per control.
//
// Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace kx {

class TKxPersistent;
class TPropBase;

enum class TSettingsObj { Player, System, Profile };

// The control a row makes.
enum class TBindWidget {
    Check,  // QCheckBox
    Edit,   // QLineEdit
    Memo,   // QPlainTextEdit, one value per line
    Spin,   // QSpinBox
    DSpin,  // QDoubleSpinBox (Decimals)
    Slider, // QSlider
    Combo,  // QComboBox, pick-only (Items)
    Radio,  // a group of QRadioButtons (RadioNames, Items = captions, Values)
};

// How the stored value becomes the shown one and back.
enum class TBindConv {
    None,       // the same number, text, flag or entry index
    Db,         // linear amplitude shown as 20·log10 (clamped to 0.0001 … 1000 first)
    SToMsTrunc, // ms shown as seconds; stored as seconds × 1000 truncated
    SToMsRound, // as above, rounded to the nearest (ties to even)
    WholeSToMs, // ms shown as whole seconds (integer division); stored × 1000
    Positive,   // an integer shown checked when above 0 (the dialog stores it)
    IsOne,      // an integer shown checked when 1; stored 1 or 0
    BoolIndex,  // a flag shown as entry 0 (false) or 1 (true)
    Text,       // a text key shown as the entry of the same text (fallback: Fallback's entry)
    DataPath,   // a path kept relative to the data folder ("\Report\") shown as the full path
};

enum TBindFlags : unsigned {
    bfNone = 0,
    bfRestart = 1,  // a change by the operator needs a restart
    bfDtmf = 2,     // a change re-initialises the DTMF checker
    bfEncSrc = 4,   // a change by the operator changes the broadcast source
    bfMasked = 8,   // an edit whose text is never shown (passwords)
};

struct TBindRow {
    QString Name; // the control's objectName
    TSettingsObj Obj = TSettingsObj::Player;
    QString Key;  // the stored property's name
    TBindWidget Widget = TBindWidget::Check;
    TBindConv Conv = TBindConv::None;
    double Min = 0, Max = 0, Step = 0;
    int Decimals = 0;
    int Offset = 0;       // Combo: entry = stored ordinal - Offset
    QString Caption;      // design text of the control or its label
    QStringList Items;    // combo entries, radio captions
    QStringList RadioNames;
    std::vector<int> Values; // Radio: the value each button stands for
    int Fallback = -1;    // Radio/Text: the entry a stored value outside the set shows (-1: none)
    unsigned Flags = bfNone;
    QString Special;      // shown for Min of a Spin ("-Inf" for the mute level)
};

// A row with its property and its control, resolved once.
struct TBoundRow {
    const TBindRow* Row = nullptr;
    TPropBase* Prop = nullptr;
    QWidget* Widget = nullptr;
};

// The settings object a row names.
using TObjectResolver = std::function<TKxPersistent&(TSettingsObj)>;

// Makes the control of a row (objectName, range, entries, caption).
QWidget* CreateBoundWidget(const TBindRow& row, QWidget* parent);

// Rows resolved against their objects and the controls under a form.
class TSettingsBinding {
public:
    TSettingsBinding() = default;
    TSettingsBinding(const TSettingsBinding&) = delete; // rows point into its own copy
    TSettingsBinding& operator=(const TSettingsBinding&) = delete;
    // Resolves every row: its key in its object and its control (found by
    // objectName under form). Throws std::logic_error naming the first row
    // whose key or control is missing or of another kind.
    void Resolve(const std::vector<TBindRow>& rows, QWidget* form, const TObjectResolver& objects);

    void Load() const;  // every control from its key
    void Store() const; // every key from its control
    static void LoadRow(const TBoundRow& b);
    static void StoreRow(const TBoundRow& b);

    const std::vector<TBoundRow>& Rows() const { return FRows; }
    const TBoundRow* Find(const QString& name) const;

private:
    std::vector<TBindRow> FOwned;
    std::vector<TBoundRow> FRows;
};

// Conversions as the controls use them (exposed for the tests' tables).
double LinearToDb(double v);   // v clamped to 0.0001 … 1000 first
double DbToLinear(double dB);
int SecondsToMs(double s, TBindConv conv);
// A stored data-folder path as the settings dialog shows it: the full path
// on this machine ("\Report\" → "<data folder>/Report/").
QString ShownDataPath(const QString& stored);

} // namespace kx
