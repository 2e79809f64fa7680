/*
 * Turns settings objects into trees of named values and back, and moves those trees to and from
 * text or binary files. Properties register with their owner, and WriteProperties and
 * ApplyProperties work through that list; object properties recurse, which gives dotted names for
 * nested values and item lists for collections. Saving runs from WriteComponent through an encoder
 * to WriteFileAtomic; loading decodes, applies the values and ends in Loaded. A property that
 * cannot be applied is skipped, while a file that cannot be read sends LoadSettings to the backup
 * and then to the values the component already holds.
 */
#include "toolkit/kx_settings.h"

#include "toolkit/kx_safefile.h"

#include <cmath>

namespace kx {

// ---------------------------------------------------------------- name tables

bool TIdentTable::ToName(int32_t value, QString& name) const {
    // The first entry with the value wins, so if two names share a value, the earlier one is
    // written. On false, name is left unchanged.
    for (const auto& e : FEntries)
        if (e.Value == value) {
            name = QString::fromLatin1(e.Name);
            return true;
        }
    return false;
}

bool TIdentTable::ToValue(QStringView name, int32_t& value) const {
    for (const auto& e : FEntries)
        if (name.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0) {
            value = e.Value;
            return true;
        }
    return false;
}

QString TEnumNames::Name(int ordinal) const {
    if (ordinal < 0 || ordinal >= Count()) return {};
    return QString::fromLatin1(FNames[size_t(ordinal)]);
}

int TEnumNames::Find(QStringView name) const {
    // Ignores case, as the other name lookups here do, and returns the position in the list, which
    // is the ordinal; -1 means the name is not in it.
    for (int i = 0; i < Count(); ++i)
        if (name.compare(QLatin1String(FNames[size_t(i)]), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const TIdentTable& ColorNames() {
    static const TIdentTable t{
        {clBlack, "clBlack"},
        {clMaroon, "clMaroon"},
        {clGreen, "clGreen"},
        {clOlive, "clOlive"},
        {clNavy, "clNavy"},
        {clPurple, "clPurple"},
        {clTeal, "clTeal"},
        {clGray, "clGray"},
        {clSilver, "clSilver"},
        {clRed, "clRed"},
        {clLime, "clLime"},
        {clYellow, "clYellow"},
        {clBlue, "clBlue"},
        {clFuchsia, "clFuchsia"},
        {clAqua, "clAqua"},
        {clWhite, "clWhite"},
        {clMoneyGreen, "clMoneyGreen"},
        {clSkyBlue, "clSkyBlue"},
        {clCream, "clCream"},
        {clMedGray, "clMedGray"},
        {clNone, "clNone"},
        {clDefault, "clDefault"},
        {clScrollBar, "clScrollBar"},
        {clBackground, "clBackground"},
        {clActiveCaption, "clActiveCaption"},
        {clInactiveCaption, "clInactiveCaption"},
        {clMenu, "clMenu"},
        {clWindow, "clWindow"},
        {clWindowFrame, "clWindowFrame"},
        {clMenuText, "clMenuText"},
        {clWindowText, "clWindowText"},
        {clCaptionText, "clCaptionText"},
        {clActiveBorder, "clActiveBorder"},
        {clInactiveBorder, "clInactiveBorder"},
        {clAppWorkSpace, "clAppWorkSpace"},
        {clHighlight, "clHighlight"},
        {clHighlightText, "clHighlightText"},
        {clBtnFace, "clBtnFace"},
        {clBtnShadow, "clBtnShadow"},
        {clGrayText, "clGrayText"},
        {clBtnText, "clBtnText"},
        {clInactiveCaptionText, "clInactiveCaptionText"},
        {clBtnHighlight, "clBtnHighlight"},
        {cl3DDkShadow, "cl3DDkShadow"},
        {cl3DLight, "cl3DLight"},
        {clInfoText, "clInfoText"},
        {clInfoBk, "clInfoBk"},
        {clHotLight, "clHotLight"},
        {clGradientActiveCaption, "clGradientActiveCaption"},
        {clGradientInactiveCaption, "clGradientInactiveCaption"},
        {clMenuHighlight, "clMenuHighlight"},
        {clMenuBar, "clMenuBar"},
    };
    return t;
}

const TIdentTable& CharsetNames() {
    static const TIdentTable t{
        {ANSI_CHARSET, "ANSI_CHARSET"},
        {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
        {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
        {MAC_CHARSET, "MAC_CHARSET"},
        {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"},
        {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
        {JOHAB_CHARSET, "JOHAB_CHARSET"},
        {GB2312_CHARSET, "GB2312_CHARSET"},
        {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"},
        {GREEK_CHARSET, "GREEK_CHARSET"},
        {TURKISH_CHARSET, "TURKISH_CHARSET"},
        {HEBREW_CHARSET, "HEBREW_CHARSET"},
        {ARABIC_CHARSET, "ARABIC_CHARSET"},
        {BALTIC_CHARSET, "BALTIC_CHARSET"},
        {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
        {THAI_CHARSET, "THAI_CHARSET"},
        {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
        {OEM_CHARSET, "OEM_CHARSET"},
    };
    return t;
}

// The position of a name is its ordinal, so the order must match the enumeration: "fpFixed" is 2
// and "fqClearType" is 5. For a set, the position is the bit number.
const TEnumNames kFontPitchNames{"fpDefault", "fpVariable", "fpFixed"};
const TEnumNames kFontStyleNames{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
const TEnumNames kFontQualityNames{"fqDefault",     "fqDraft",     "fqProof",           "fqNonAntialiased",
                                   "fqAntialiased", "fqClearType", "fqClearTypeNatural"};

// ---------------------------------------------------------------- objects

TPropBase* TKxPersistent::FindProp(QStringView name, size_t* hint) const {
    // Searches from the hint to the end and then wraps round: with 5 properties and a hint of 3
    // the order is 3, 4, 0, 1, 2. A hit moves the hint one past itself, so names that arrive in
    // registration order match at the first comparison. A hint beyond the end counts as 0, and a
    // miss leaves it unchanged.
    const size_t n = FProps.size();
    const size_t start = hint && *hint < n ? *hint : 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (start + k) % n;
        if (name.compare(QLatin1String(FProps[i]->Name()), Qt::CaseInsensitive) == 0) {
            if (hint) *hint = i + 1;
            return FProps[i];
        }
    }
    return nullptr;
}

void TKxPersistent::Assign(const TKxPersistent& source) {
    if (&source == this) return;
    // Properties are paired by index, which is only meaningful when both objects have the same
    // dynamic type and registered the same number of them. The check comes before the first copy,
    // so a mismatch changes nothing.
    if (typeid(source) != typeid(*this) || source.FProps.size() != FProps.size()) throw std::bad_cast();
    for (size_t i = 0; i < FProps.size(); ++i)
        FProps[i]->CopyFrom(*source.FProps[i]);
}

TKxCollectionItem& TKxCollection::InsertItem(int index) {
    auto item = NewItem();
    // Taken before the move, because item no longer holds the object afterwards.
    TKxCollectionItem& ref = *item;
    // An index out of range is clamped: with 3 items, -1 inserts at the front and 9 appends.
    FItems.insert(FItems.begin() + std::clamp(index, 0, Count()), std::move(item));
    return ref;
}

void TKxCollection::Assign(const TKxPersistent& source) {
    if (&source == this) return;
    // Copies the collection's own properties and throws on a different type, so it must run before
    // the cast below and before the old items are dropped.
    TKxPersistent::Assign(source);
    const auto& src = static_cast<const TKxCollection&>(source);
    FItems.clear();
    for (const auto& item : src.FItems)
        AddItem().Assign(*item);
}

// ---------------------------------------------------------------- properties

TPropBase::TPropBase(TKxPersistent* owner, const char* name, unsigned flags) : FName(name), FFlags(flags) {
    // The owner keeps a plain pointer, in order of construction. That order is also the order of
    // writing, and the one by which Assign pairs properties.
    owner->FProps.push_back(this);
}

void TPropBase::ReadFrom(const QStringList& path, qsizetype next, const TStoredValue& value) {
    if (next != path.size()) BadValue(); // a path below a plain value
    Apply(value);
}

// Never returns, and the Apply methods rely on that: the code after a failed check assumes the
// check passed. ApplyProperties catches the exception and goes on with the next property.
void TPropBase::BadValue() const {
    throw EReadError(QStringLiteral("Invalid property value"));
}

void TPropBase::Put(std::vector<TStoredProperty>& out, const QString& prefix, TStoredValue value) const {
    TStoredProperty p;
    // The prefix already ends in a dot: "Font." and "Name" give "Font.Name".
    p.Name = prefix.isEmpty() ? QString::fromLatin1(FName) : prefix + QLatin1String(FName);
    p.Value = std::move(value);
    out.push_back(std::move(p));
}

namespace {

// 8-, 16- and 32-bit integer kinds.
bool Int32Kind(const TStoredValue& v) {
    return v.Type == vaInt8 || v.Type == vaInt16 || v.Type == vaInt32;
}

} // namespace

void TBoolProp::WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const {
    if (IsStored() && !EqualsDeclaredDefault()) Put(out, prefix, TStoredValue::Boolean(FValue));
}
void TBoolProp::Apply(const TStoredValue& value) {
    if (value.Type == vaTrue)
        FValue = true;
    else if (value.Type == vaFalse)
        FValue = false;
    else
        BadValue();
}

// Integers are accepted too, so a whole number stored without a fraction still loads. The base
// class depends on F, so its members are reached through this.
template <class F> void TFloatPropOf<F>::Apply(const TStoredValue& value) {
    if (value.Type == vaExtended)
        this->FValue = F(value.Ext.ToDouble());
    else if (value.Type == vaDouble)
        this->FValue = F(value.Float);
    else if (value.IsInteger())
        this->FValue = F(value.Int);
    else
        this->BadValue();
}
// The template's body is only in this source file, so each type used elsewhere must be
// instantiated here.
template class TFloatPropOf<double>;
template class TFloatPropOf<float>;

void TStrProp::WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const {
    if (IsStored() && !FValue.isEmpty()) Put(out, prefix, TStoredValue::String(FValue));
}
void TStrProp::Apply(const TStoredValue& value) {
    if (!value.IsString()) BadValue();
    FValue = value.Str;
}

void TIdentIntProp::WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const {
    if (!IsStored() || EqualsDeclaredDefault()) return;
    QString name;
    // A value with a name is stored as that name, any other as a plain number; Apply reads both
    // forms.
    if (FNames.ToName(FValue, name))
        Put(out, prefix, TStoredValue::Ident(name));
    else
        Put(out, prefix, TStoredValue::Integer(FValue));
}
void TIdentIntProp::Apply(const TStoredValue& value) {
    int32_t v = 0;
    // 64-bit kinds are refused rather than cut down to 32 bits.
    if (Int32Kind(value))
        FValue = int32_t(value.Int);
    else if (value.Type == vaIdent && FNames.ToValue(value.Str, v))
        FValue = v;
    else
        BadValue();
}

TStoredValue TNamedOrdinal::EnumValue(const TEnumNames& names, int ordinal) {
    // An ordinal outside the list has no name, so it is kept as a number.
    if (ordinal < 0 || ordinal >= names.Count()) return TStoredValue::Integer(ordinal);
    return TStoredValue::Ident(names.Name(ordinal));
}

int TNamedOrdinal::EnumOrdinal(const TEnumNames& names, const TStoredValue& value) {
    if (value.Type == vaIdent) return names.Find(value.Str);
    // An enumeration whose names include False/True reads those kinds too.
    if (value.Type == vaFalse) return names.Find(u"False");
    if (value.Type == vaTrue) return names.Find(u"True");
    // Callers must check for -1: it stands both for an unknown name and for a kind that is not
    // handled here.
    return -1;
}

// Bit i stands for name i: with kFontStyleNames, bits 5 (binary 101) gives fsBold and fsUnderline.
// Bits beyond the list are dropped, and the limit of 64 keeps the shift within the width of the
// type.
TStoredValue TNamedOrdinal::SetValue(const TEnumNames& names, uint64_t bits) {
    TStoredValue v = TStoredValue::Kind(vaSet);
    for (int i = 0; i < names.Count() && i < 64; ++i)
        if (bits & (uint64_t(1) << i)) v.Set.append(names.Name(i));
    return v;
}

// The reverse of SetValue: fsBold and fsUnderline give 1 | 4 = 5, and a name that occurs twice
// does no harm. One unknown name fails the whole set and may leave bits partly filled, so use bits
// only when the result is true.
bool TNamedOrdinal::SetBits(const TEnumNames& names, const TStoredValue& value, uint64_t& bits) {
    if (value.Type != vaSet) return false;
    bits = 0;
    for (const auto& m : value.Set) {
        const int i = names.Find(m);
        if (i < 0 || i >= 64) return false;
        bits |= uint64_t(1) << i;
    }
    return true;
}

void TBinaryProp::WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const {
    if (!IsStored() || FValue.isEmpty()) return;
    TStoredValue v = TStoredValue::Kind(vaBinary);
    v.Bytes = FValue;
    Put(out, prefix, std::move(v));
}
void TBinaryProp::Apply(const TStoredValue& value) {
    if (value.Type != vaBinary) BadValue();
    FValue = value.Bytes;
}

void TStringsProp::WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const {
    if (!IsStored() || FValue.isEmpty()) return;
    TStoredValue v = TStoredValue::Kind(vaList);
    v.List.reserve(size_t(FValue.size()));
    for (const auto& s : FValue)
        v.List.push_back(TStoredValue::String(s));
    Put(out, prefix, std::move(v));
    // Renames the entry Put has just appended, so nothing may be added in between. A property
    // "Lines" is stored as "Lines.Strings", the form ReadFrom insists on.
    out.back().Name += QStringLiteral(".Strings");
}

void TStringsProp::ReadFrom(const QStringList& path, qsizetype next, const TStoredValue& value) {
    // The lines are the list's own extra property "Strings".
    if (next + 1 != path.size() || path[next].compare(QLatin1String("Strings"), Qt::CaseInsensitive) != 0)
        BadValue();
    Apply(value);
}

void TStringsProp::Apply(const TStoredValue& value) {
    if (value.Type != vaList) BadValue();
    // Lines are gathered in a local list first, so an element that is not a string leaves the old
    // value whole.
    QStringList lines;
    lines.reserve(qsizetype(value.List.size()));
    for (const auto& e : value.List) {
        if (!e.IsString()) BadValue();
        lines.append(e.Str);
    }
    FValue = std::move(lines);
}

// ---------------------------------------------------------------- objects in properties

namespace {

TStoredValue CollectionValue(const TKxCollection& c) {
    TStoredValue v = TStoredValue::Kind(vaCollection);
    v.Items.resize(size_t(c.Count()));
    // Each item is written with an empty prefix, so its names are relative to the item. An item
    // that holds a collection itself comes back here through TObjectPropBase::WriteTo.
    for (int i = 0; i < c.Count(); ++i)
        WriteProperties(c.ItemAt(i), QString(), v.Items[size_t(i)].Props);
    return v;
}

} // namespace

void TObjectPropBase::WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const {
    if (!IsStored()) return;
    const QString path = prefix + QLatin1String(FName);
    // The object's own properties come first, under dotted names. A collection then adds one more
    // entry under the bare property name, holding its items.
    WriteProperties(Object(), path + QLatin1Char('.'), out);
    if (auto* c = dynamic_cast<const TKxCollection*>(&Object())) Put(out, prefix, CollectionValue(*c));
}

void TObjectPropBase::ReadFrom(const QStringList& path, qsizetype next, const TStoredValue& value) {
    // next is the index of the first path part not yet used. For "Font.Name", ApplyProperties
    // finds "Font" and calls this with next 1; "Name" is looked up in the object and called with
    // next 2, the end of the path, so the value is applied there.
    if (next == path.size()) {
        Apply(value);
        return;
    }
    TPropBase* p = Object().FindProp(path[next]);
    if (!p) BadValue();
    p->ReadFrom(path, next + 1, value);
}

void TObjectPropBase::Apply(const TStoredValue& value) {
    // The object is owned by its settings object; nil leaves it in place.
    if (value.Type == vaNil) return;
    auto* c = dynamic_cast<TKxCollection*>(&Object());
    // Checked before Clear, so a value of the wrong kind does not cost the existing items.
    if (!c || value.Type != vaCollection) BadValue();
    // A stored empty collection keeps the items the constructor made.
    if (value.Items.empty()) return;
    c->Clear();
    // Stored items replace the present ones instead of being merged by index. Item properties that
    // cannot be applied are dropped without being listed, since no skipped list is passed.
    for (const auto& item : value.Items)
        ApplyProperties(c->AddItem(), item.Props, nullptr);
}

// ---------------------------------------------------------------- trees

void WriteProperties(const TKxPersistent& object, const QString& prefix, std::vector<TStoredProperty>& out) {
    for (const TPropBase* p : object.Props())
        p->WriteTo(out, prefix);
}

// Applies the stored values in their given order; if a name occurs twice, both are applied in
// turn. The names of failed properties go to skipped, which may be null.
void ApplyProperties(TKxPersistent& object, const std::vector<TStoredProperty>& props, QStringList* skipped) {
    static const QStringList kNoPath;
    size_t hint = 0;
    for (const auto& sp : props) {
        try {
            const qsizetype dot = sp.Name.indexOf(QLatin1Char('.'));
            if (dot < 0) {
                TPropBase* p = object.FindProp(sp.Name, &hint);
                if (!p) throw EReadError(QStringLiteral("Unknown property"));
                // With an empty path and next 0 the path counts as used up, so the property takes
                // the value directly.
                p->ReadFrom(kNoPath, 0, sp.Value);
            } else {
                const QStringList path = sp.Name.split(QLatin1Char('.'));
                // Values of one object follow each other, as in "Font.Name" and "Font.Size". The
                // hint is then already past "Font", and the search finds it again by wrapping
                // round.
                TPropBase* p = object.FindProp(path[0], &hint);
                if (!p) throw EReadError(QStringLiteral("Unknown property"));
                p->ReadFrom(path, 1, sp.Value);
            }
        } catch (const std::exception&) {
            // One property that cannot be applied never stops the others.
            if (skipped) skipped->append(sp.Name);
        }
    }
}

TStoredObject WriteComponent(const TKxComponent& component) {
    TStoredObject o;
    o.ClassName = component.ClassName();
    o.Name = component.Name();
    // Only a starting size: defaults are left out, and object properties may add several entries
    // each.
    o.Props.reserve(component.Props().size());
    WriteProperties(component, QString(), o.Props);
    return o;
}

void ReadComponent(TKxComponent& component, const TStoredObject& stored, QStringList* skipped) {
    component.SetName(stored.Name);
    ApplyProperties(component, stored.Props, skipped);
    // Must stay last, so that Loaded sees the name and all values that could be applied.
    component.Loaded();
}

void SaveComponentToTextFile(const TKxComponent& component, const QString& fileName) {
    // Encoding finishes before the write starts, so an exception from it leaves the file
    // untouched.
    WriteFileAtomic(fileName, EncodeText(WriteComponent(component)));
}

void LoadComponentFromTextFile(TKxComponent& component, const QString& fileName, QStringList* skipped) {
    ReadComponent(component, DecodeText(ReadWholeFile(fileName)), skipped);
}

void SaveComponentToBinaryFile(const TKxComponent& component, const QString& fileName) {
    WriteFileAtomic(fileName, EncodeBinary(WriteComponent(component)));
}

void LoadComponentFromBinaryFile(TKxComponent& component, const QString& fileName, QStringList* skipped) {
    ReadComponent(component, DecodeBinary(ReadWholeFile(fileName)), skipped);
}

void SaveSettings(const TKxComponent& component, const QString& fileName, TSettingsFormat format) {
    if (format == TSettingsFormat::Text)
        SaveComponentToTextFile(component, fileName);
    else
        SaveComponentToBinaryFile(component, fileName);
    // Reached only if the save did not throw, so a failed save leaves the previous backup in
    // place. A failed copy is reported by BackupFile and does not make the save fail.
    BackupFile(fileName);
}

namespace {

TStoredObject ParseFile(const QString& fileName, TSettingsFormat format) {
    const QByteArray bytes = ReadWholeFile(fileName);
    return format == TSettingsFormat::Text ? DecodeText(bytes) : DecodeBinary(bytes);
}

} // namespace

// Tries the file, then its backup, then gives up, and tells the caller which one was used.
// Failures derived from std::exception are reported, not thrown. The component must hold its
// defaults before the call, because nothing here sets them.
TSettingsSource LoadSettings(TKxComponent& component, const QString& fileName, TSettingsFormat format) {
    // Covers only a missing or empty file. One that has content but does not decode is handled by
    // the second attempt below.
    RestoreFromBackup(fileName, false);
    QString mainError;
    try {
        // ParseFile finishes before ReadComponent starts, so a file that does not decode leaves
        // the component untouched for the next attempt.
        ReadComponent(component, ParseFile(fileName, format));
        return TSettingsSource::File;
    } catch (const std::exception& e) {
        mainError = QString::fromStdString(e.what());
    }
    const QString bak = BackupName(fileName);
    // Without this check, a backup that does not exist would add a second, useless error to the
    // message.
    if (FileHasData(bak)) {
        try {
            ReadComponent(component, ParseFile(bak, format));
            ReportFileProblem(
                TFileReportKind::Note, QString(),
                QStringLiteral("Settings file \"%1\" could not be read (%2); loaded its backup copy")
                    .arg(fileName, mainError));
            return TSettingsSource::Backup;
        } catch (const std::exception& e) {
            mainError += QStringLiteral("; backup: ") + QString::fromStdString(e.what());
        }
    }
    ReportFileProblem(TFileReportKind::Note, QString(),
                      QStringLiteral("Settings file \"%1\" could not be read (%2); using defaults")
                          .arg(fileName, mainError));
    return TSettingsSource::Defaults;
}

} // namespace kx
