#pragma once
// Settings objects and their files. A settings object declares its stored
// keys as members, one short line per key, in file order; the component text
// and binary formats (kx_compstream.h) are written from and read into that
// declaration.
//
//   enum TNPVisMode { visNone, visWaveform, visSpectrum };
//   inline const kx::TEnumNames kNPVisModeNames{"visNone", "visWaveform", "visSpectrum"};
//
//   class TPlFileType : public kx::TKxCollectionItem {
//       KX_PERSISTENT(TPlFileType)
//   public:
//       kx::TStrProp Name{this, "Name"};
//       kx::TColorProp Color{this, "Color", kx::clNone};
//       kx::TSingleProp Mix{this, "Mix"};
//       kx::TBoolProp IncludeInReport{this, "IncludeInReport", true};
//   };
//   class TFileTypesArray : public kx::TKxCollectionOf<TPlFileType> {};
//
//   class TPlayerIni : public kx::TKxComponent {
//       KX_PERSISTENT(TPlayerIni)
//   public:
//       kx::TBoolProp SmoothSeek{this, "SmoothSeek", true};        // always written
//       kx::TIntProp PauseFadeOut{this, "PauseFadeOut", 150};
//       kx::TIntProp AuxOutput{this, "AuxOutput", 1, kx::kDefault}; // written only when not 1
//       kx::TFloatProp Threshold{this, "Threshold", 0.0177827941};
//       kx::TStrProp FadeSign{this, "FadeSign"};
//       kx::TEnumProp<TNPVisMode> NowPlayingVis{this, "NowPlayingVis", kNPVisModeNames, visSpectrum};
//       kx::TObjectProp<kx::TKxFont> MainFont{this, "MainFont"};    // MainFont.Color = …
//       kx::TObjectProp<TFileTypesArray> FileTypes{this, "FileTypes"}; // FileTypes = <…>
//       kx::TStringsProp VTBeds{this, "VTBeds"};                     // VTBeds.Strings = (…)
//       kx::TIntProp Scratch{this, "Scratch", 0, kx::kNotStored};   // run-time only
//   };
//
//   TPlayerIni ini;                 // every key holds its initial value
//   ini.PauseFadeOut = 200;         // typed access: assignment, conversion,
//   int ms = ini.PauseFadeOut;      // ini.PauseFadeOut() and Get()/Set()
//   ini.FileTypes->Add().Name = "Jingle";
//   kx::SaveSettings(ini, path);    // atomic save, then the ".bak" copy
//   kx::LoadSettings(ini, path);    // falls back to the ".bak", else defaults
//
// Rules the declaration follows: a key's place among the members is its place
// in the file (base-class keys first); the third argument is the initial value
// a new object has; kDefault makes that value the declared default (an
// ordinal key equal to it is not written); kNotStored keeps a key out of the
// file. Ordinal keys without kDefault are always written; texts are written
// when not empty, floats when not 0, collections always, string lists when
// they hold a line.
//
// Settings objects are not copyable (their keys register themselves with the
// object); Assign copies every key of an object of the same class. Main thread
// or the one thread that owns the object.

#include "toolkit/kx_color.h"
#include "toolkit/kx_compstream.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <typeinfo>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

class TPropBase;

enum TPropFlags : unsigned {
    kNoFlags = 0,
    kDefault = 1,   // the initial value is the declared default
    kNotStored = 2, // never written, still read
};

// ---------------------------------------------------------------- name tables

struct TIdentEntry {
    int32_t Value;
    const char* Name;
};

// Names of integer values (colours, character sets); case-insensitive lookup.
class TIdentTable {
public:
    TIdentTable(std::initializer_list<TIdentEntry> entries) : FEntries(entries) {}
    bool ToName(int32_t value, QString& name) const;
    bool ToValue(QStringView name, int32_t& value) const;

private:
    std::vector<TIdentEntry> FEntries;
};

// Names of an enumeration's values, in ordinal order.
class TEnumNames {
public:
    TEnumNames(std::initializer_list<const char*> names) : FNames(names) {}
    int Count() const { return int(FNames.size()); }
    QString Name(int ordinal) const;
    int Find(QStringView name) const; // -1 when unknown; case-insensitive

private:
    std::vector<const char*> FNames;
};

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                 clNone = 0x1FFFFFFF, clDefault = 0x20000000;
constexpr TColor SystemColor(int index) {
    return TColor(0xFF000000u | uint32_t(index));
}
constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1),
                 clActiveCaption = SystemColor(2), clInactiveCaption = SystemColor(3),
                 clMenu = SystemColor(4), clWindow = SystemColor(5), clWindowFrame = SystemColor(6),
                 clMenuText = SystemColor(7), clWindowText = SystemColor(8), clCaptionText = SystemColor(9),
                 clActiveBorder = SystemColor(10), clInactiveBorder = SystemColor(11),
                 clAppWorkSpace = SystemColor(12), clHighlight = SystemColor(13),
                 clHighlightText = SystemColor(14), clBtnFace = SystemColor(15),
                 clBtnShadow = SystemColor(16), clGrayText = SystemColor(17), clBtnText = SystemColor(18),
                 clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24), clHotLight = SystemColor(26),
                 clGradientActiveCaption = SystemColor(27), clGradientInactiveCaption = SystemColor(28),
                 clMenuHighlight = SystemColor(29), clMenuBar = SystemColor(30);

constexpr int32_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, MAC_CHARSET = 77,
                  SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129, JOHAB_CHARSET = 130, GB2312_CHARSET = 134,
                  CHINESEBIG5_CHARSET = 136, GREEK_CHARSET = 161, TURKISH_CHARSET = 162, HEBREW_CHARSET = 177,
                  ARABIC_CHARSET = 178, BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204, THAI_CHARSET = 222,
                  EASTEUROPE_CHARSET = 238, OEM_CHARSET = 255;

const TIdentTable& ColorNames();
const TIdentTable& CharsetNames();

// ---------------------------------------------------------------- objects

// An object with declared stored properties.
class TKxPersistent {
public:
    TKxPersistent() = default;
    virtual ~TKxPersistent() = default;
    TKxPersistent(const TKxPersistent&) = delete;
    TKxPersistent& operator=(const TKxPersistent&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TPersistent"); }
    const std::vector<TPropBase*>& Props() const { return FProps; }
    // Case-insensitive; hint is the index to try first (updated to the next).
    TPropBase* FindProp(QStringView name, size_t* hint = nullptr) const;
    // Copies every declared property (stored or not) of an object of the same
    // class; throws std::bad_cast for another class.
    virtual void Assign(const TKxPersistent& source);

private:
    friend class TPropBase;
    std::vector<TPropBase*> FProps;
};

#define KX_PERSISTENT(Class)                                                                                 \
public:                                                                                                      \
    QString ClassName() const override {                                                                     \
        return QStringLiteral(#Class);                                                                       \
    }                                                                                                        \
                                                                                                             \
private:

class TKxCollectionItem : public TKxPersistent {
public:
    QString ClassName() const override { return QStringLiteral("TCollectionItem"); }
};

// An ordered list of items of one class, stored as "<item … end …>".
class TKxCollection : public TKxPersistent {
public:
    QString ClassName() const override { return QStringLiteral("TCollection"); }
    int Count() const { return int(FItems.size()); }
    TKxCollectionItem& ItemAt(int index) const { return *FItems.at(size_t(index)); }
    TKxCollectionItem& AddItem() { return InsertItem(Count()); }
    TKxCollectionItem& InsertItem(int index);
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    // Moves an item to index to; the items in between shift by one. The item
    // object itself moves (its run-time fields go with it).
    void Move(int from, int to) {
        auto item = std::move(FItems.at(size_t(from)));
        FItems.erase(FItems.begin() + from);
        FItems.insert(FItems.begin() + to, std::move(item));
    }
    void Clear() { FItems.clear(); }
    void Assign(const TKxPersistent& source) override; // properties and items
    virtual std::unique_ptr<TKxCollectionItem> NewItem() const = 0;

protected:
    std::vector<std::unique_ptr<TKxCollectionItem>> FItems;
};

template <class TItem> class TKxCollectionOf : public TKxCollection {
public:
    TItem& Add() { return static_cast<TItem&>(AddItem()); }
    TItem& Insert(int index) { return static_cast<TItem&>(InsertItem(index)); }
    TItem& GetItem(int index) const { return static_cast<TItem&>(ItemAt(index)); }
    TItem& operator[](int index) const { return GetItem(index); }
    std::unique_ptr<TKxCollectionItem> NewItem() const override { return std::make_unique<TItem>(); }

    class iterator {
    public:
        using It = std::vector<std::unique_ptr<TKxCollectionItem>>::const_iterator;
        explicit iterator(It it) : FIt(it) {}
        TItem& operator*() const { return static_cast<TItem&>(**FIt); }
        iterator& operator++() {
            ++FIt;
            return *this;
        }
        bool operator!=(const iterator& o) const { return FIt != o.FIt; }

    private:
        It FIt;
    };
    iterator begin() const { return iterator(FItems.begin()); }
    iterator end() const { return iterator(FItems.end()); }
};

// ---------------------------------------------------------------- properties

class TPropBase {
public:
    TPropBase(TKxPersistent* owner, const char* name, unsigned flags);
    virtual ~TPropBase() = default;
    TPropBase(const TPropBase&) = delete;
    TPropBase& operator=(const TPropBase&) = delete;

    const char* Name() const { return FName; }
    bool IsStored() const { return !(FFlags & kNotStored); }
    bool HasDeclaredDefault() const { return FFlags & kDefault; }

    // Appends this property's lines (none when skipped) with prefix in front.
    virtual void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const = 0;
    // Applies a value to path[next…] below this property (next == size: to
    // the property itself). Throws on a value the property cannot take.
    virtual void ReadFrom(const QStringList& path, qsizetype next, const TStoredValue& value);
    virtual void Apply(const TStoredValue& value) = 0;
    virtual void CopyFrom(const TPropBase& source) = 0;

protected:
    [[noreturn]] void BadValue() const;
    void Put(std::vector<TStoredProperty>& out, const QString& prefix, TStoredValue value) const;

    const char* FName;
    unsigned FFlags;
};

template <class T> class TTypedProp : public TPropBase {
public:
    TTypedProp(TKxPersistent* owner, const char* name, T initial, unsigned flags)
        : TPropBase(owner, name, flags), FValue(initial), FDefault(initial) {}
    const T& operator()() const { return FValue; }
    const T& Get() const { return FValue; }
    operator const T&() const { return FValue; }
    void Set(const T& value) { FValue = value; }
    TTypedProp& operator=(const T& value) {
        FValue = value;
        return *this;
    }
    const T& DeclaredDefault() const { return FDefault; }
    void CopyFrom(const TPropBase& source) override {
        FValue = dynamic_cast<const TTypedProp&>(source).FValue;
    }

protected:
    bool EqualsDeclaredDefault() const { return (FFlags & kDefault) && FValue == FDefault; }
    T FValue;
    T FDefault;
};

#define KX_PROP_ASSIGN(Class, T)                                                                             \
    Class& operator=(const T& value) {                                                                       \
        this->FValue = value;                                                                                \
        return *this;                                                                                        \
    }

// Integer keys: TIntProp (signed 32-bit), TCardinalProp (unsigned 32-bit,
// stored as the signed value of the same bits: 4294967295 is -1) and
// TInt64Prop (any integer kind on reading).
template <class I> class TIntegerPropOf : public TTypedProp<I> {
public:
    TIntegerPropOf(TKxPersistent* owner, const char* name, I initial = 0, unsigned flags = 0)
        : TTypedProp<I>(owner, name, initial, flags) {}
    KX_PROP_ASSIGN(TIntegerPropOf, I)
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override {
        if (!this->IsStored() || this->EqualsDeclaredDefault()) return;
        const int64_t v = sizeof(I) == 8 ? int64_t(this->FValue) : int64_t(int32_t(this->FValue));
        this->Put(out, prefix, TStoredValue::Integer(v));
    }
    void Apply(const TStoredValue& value) override {
        const bool ok = sizeof(I) == 8
                            ? value.IsInteger()
                            : value.Type == vaInt8 || value.Type == vaInt16 || value.Type == vaInt32;
        if (!ok) this->BadValue();
        this->FValue = sizeof(I) == 8 ? I(value.Int) : I(int32_t(value.Int));
    }
};
using TIntProp = TIntegerPropOf<int32_t>;
using TCardinalProp = TIntegerPropOf<uint32_t>;
using TInt64Prop = TIntegerPropOf<int64_t>;

class TBoolProp : public TTypedProp<bool> {
public:
    TBoolProp(TKxPersistent* owner, const char* name, bool initial = false, unsigned flags = 0)
        : TTypedProp(owner, name, initial, flags) {}
    KX_PROP_ASSIGN(TBoolProp, bool)
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override;
    void Apply(const TStoredValue& value) override;
};

// Double, Single and date-time (days since 1899-12-30) keys; not written when 0.
template <class F> class TFloatPropOf : public TTypedProp<F> {
public:
    TFloatPropOf(TKxPersistent* owner, const char* name, F initial = 0, unsigned flags = 0)
        : TTypedProp<F>(owner, name, initial, flags) {}
    KX_PROP_ASSIGN(TFloatPropOf, F)
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override {
        if (this->IsStored() && this->FValue != 0)
            this->Put(out, prefix, TStoredValue::Extended(double(this->FValue)));
    }
    void Apply(const TStoredValue& value) override;
};
using TFloatProp = TFloatPropOf<double>;
using TSingleProp = TFloatPropOf<float>;
using TDateTimeProp = TFloatPropOf<double>;

class TStrProp : public TTypedProp<QString> {
public:
    TStrProp(TKxPersistent* owner, const char* name, const QString& initial = {}, unsigned flags = 0)
        : TTypedProp(owner, name, initial, flags) {}
    TStrProp(TKxPersistent* owner, const char* name, const char* initial, unsigned flags = 0)
        : TTypedProp(owner, name, QString::fromUtf8(initial), flags) {}
    KX_PROP_ASSIGN(TStrProp, QString)
    TStrProp& operator=(const char* value) {
        FValue = QString::fromUtf8(value);
        return *this;
    }
    friend bool operator==(const TStrProp& a, const char* b) { return a.FValue == QString::fromUtf8(b); }
    friend bool operator==(const TStrProp& a, const QString& b) { return a.FValue == b; }
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override;
    void Apply(const TStoredValue& value) override;
};

// An integer with names for some values (colours, character sets).
class TIdentIntProp : public TTypedProp<int32_t> {
public:
    TIdentIntProp(TKxPersistent* owner, const char* name, const TIdentTable& names, int32_t initial = 0,
                  unsigned flags = 0)
        : TTypedProp(owner, name, initial, flags), FNames(names) {}
    KX_PROP_ASSIGN(TIdentIntProp, int32_t)
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override;
    void Apply(const TStoredValue& value) override;

private:
    const TIdentTable& FNames;
};

class TColorProp : public TIdentIntProp {
public:
    TColorProp(TKxPersistent* owner, const char* name, TColor initial = clBlack, unsigned flags = 0)
        : TIdentIntProp(owner, name, ColorNames(), initial, flags) {}
    KX_PROP_ASSIGN(TColorProp, int32_t)
};

class TCharsetProp : public TIdentIntProp {
public:
    TCharsetProp(TKxPersistent* owner, const char* name, int32_t initial = DEFAULT_CHARSET,
                 unsigned flags = 0)
        : TIdentIntProp(owner, name, CharsetNames(), initial, flags) {}
    KX_PROP_ASSIGN(TCharsetProp, int32_t)
};

// Shared code of enumeration and set properties (ordinal values by name).
class TNamedOrdinal {
protected:
    static TStoredValue EnumValue(const TEnumNames& names, int ordinal);
    static int EnumOrdinal(const TEnumNames& names, const TStoredValue& value); // -1: not acceptable
    static TStoredValue SetValue(const TEnumNames& names, uint64_t bits);
    static bool SetBits(const TEnumNames& names, const TStoredValue& value, uint64_t& bits);
};

// An enumeration key seen by its ordinal, whatever its enumeration type
// (dialogs bind enumeration keys like integers through it).
class TOrdinalAccess {
public:
    virtual ~TOrdinalAccess() = default;
    virtual int Ordinal() const = 0;
    virtual void SetOrdinal(int ordinal) = 0; // outside 0 … OrdinalCount()-1: ignored
    virtual int OrdinalCount() const = 0;
    virtual int DefaultOrdinal() const = 0; // the initial value a new object holds
};

template <class E> class TEnumProp : public TTypedProp<E>, public TOrdinalAccess, private TNamedOrdinal {
public:
    TEnumProp(TKxPersistent* owner, const char* name, const TEnumNames& names, E initial = E(0),
              unsigned flags = 0)
        : TTypedProp<E>(owner, name, initial, flags), FNames(names) {}
    KX_PROP_ASSIGN(TEnumProp, E)
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override {
        if (this->IsStored() && !this->EqualsDeclaredDefault())
            this->Put(out, prefix, EnumValue(FNames, int(this->FValue)));
    }
    void Apply(const TStoredValue& value) override {
        const int ord = EnumOrdinal(FNames, value);
        if (ord < 0) this->BadValue();
        this->FValue = E(ord);
    }
    int Ordinal() const override { return int(this->FValue); }
    void SetOrdinal(int ordinal) override {
        if (ordinal >= 0 && ordinal < FNames.Count()) this->FValue = E(ordinal);
    }
    int OrdinalCount() const override { return FNames.Count(); }
    int DefaultOrdinal() const override { return int(this->FDefault); }

private:
    const TEnumNames& FNames;
};

// A set of enumeration values (up to 64), held as bits 1 << ordinal.
template <class E> class TSetProp : public TTypedProp<uint64_t>, private TNamedOrdinal {
public:
    TSetProp(TKxPersistent* owner, const char* name, const TEnumNames& names, uint64_t initial = 0,
             unsigned flags = 0)
        : TTypedProp(owner, name, initial, flags), FNames(names) {}
    KX_PROP_ASSIGN(TSetProp, uint64_t)
    bool Has(E e) const { return FValue & (uint64_t(1) << int(e)); }
    void Include(E e) { FValue |= uint64_t(1) << int(e); }
    void Exclude(E e) { FValue &= ~(uint64_t(1) << int(e)); }
    static uint64_t Of(std::initializer_list<E> members) {
        uint64_t b = 0;
        for (E e : members)
            b |= uint64_t(1) << int(e);
        return b;
    }
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override {
        if (IsStored() && !EqualsDeclaredDefault()) Put(out, prefix, SetValue(FNames, FValue));
    }
    void Apply(const TStoredValue& value) override {
        uint64_t bits = 0;
        if (!SetBits(FNames, value, bits)) BadValue();
        FValue = bits;
    }

private:
    const TEnumNames& FNames;
};

// Binary data, written as hexadecimal when not empty.
class TBinaryProp : public TTypedProp<QByteArray> {
public:
    TBinaryProp(TKxPersistent* owner, const char* name, const QByteArray& initial = {}, unsigned flags = 0)
        : TTypedProp(owner, name, initial, flags) {}
    KX_PROP_ASSIGN(TBinaryProp, QByteArray)
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override;
    void Apply(const TStoredValue& value) override;
};

// A string list, stored as "<Name>.Strings = ( … )" when it holds a line.
class TStringsProp : public TPropBase {
public:
    TStringsProp(TKxPersistent* owner, const char* name, const QStringList& initial = {}, unsigned flags = 0)
        : TPropBase(owner, name, flags), FValue(initial) {}
    const QStringList& operator()() const { return FValue; }
    const QStringList& Get() const { return FValue; }
    operator const QStringList&() const { return FValue; }
    QStringList& Strings() { return FValue; }
    void Set(const QStringList& value) { FValue = value; }
    TStringsProp& operator=(const QStringList& value) {
        FValue = value;
        return *this;
    }
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override;
    void ReadFrom(const QStringList& path, qsizetype next, const TStoredValue& value) override;
    void Apply(const TStoredValue& value) override;
    void CopyFrom(const TPropBase& source) override {
        FValue = dynamic_cast<const TStringsProp&>(source).FValue;
    }

private:
    QStringList FValue;
};

// Shared code of object properties.
class TObjectPropBase : public TPropBase {
public:
    using TPropBase::TPropBase;
    virtual TKxPersistent& Object() const = 0;
    void WriteTo(std::vector<TStoredProperty>& out, const QString& prefix) const override;
    void ReadFrom(const QStringList& path, qsizetype next, const TStoredValue& value) override;
    void Apply(const TStoredValue& value) override;
    void CopyFrom(const TPropBase& source) override {
        Object().Assign(dynamic_cast<const TObjectPropBase&>(source).Object());
    }
};

// An object owned by its settings object (a font, a collection, …); its keys
// are stored as "<Name>.<Key>", a collection's items as "<Name> = <…>".
template <class T> class TObjectProp : public TObjectPropBase {
public:
    TObjectProp(TKxPersistent* owner, const char* name, unsigned flags = 0)
        : TObjectPropBase(owner, name, flags) {}
    TKxPersistent& Object() const override { return FObject; }
    T& Get() const { return FObject; }
    T& operator*() const { return FObject; }
    T* operator->() const { return &FObject; }

private:
    mutable T FObject;
};

// A settings object: its name goes into the file header, its loaded
// notification runs after a load. Tag is its first key, written when not 0.
class TKxComponent : public TKxPersistent {
public:
    QString ClassName() const override { return QStringLiteral("TComponent"); }
    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    // Runs when a load has applied every property.
    virtual void Loaded() {}

    TIntProp Tag{this, "Tag", 0, kDefault};

private:
    QString FName;
};

// ---------------------------------------------------------------- fonts

enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
enum TFontQuality {
    fqDefault,
    fqDraft,
    fqProof,
    fqNonAntialiased,
    fqAntialiased,
    fqClearType,
    fqClearTypeNatural
};
extern const TEnumNames kFontPitchNames;
extern const TEnumNames kFontStyleNames;
extern const TEnumNames kFontQualityNames;

// A font as the settings store it (the point size is not stored; Height < 0
// is the character height in pixels).
class TKxFont : public TKxPersistent {
    KX_PERSISTENT(TFont)
public:
    TCharsetProp Charset{this, "Charset", DEFAULT_CHARSET};
    TColorProp Color{this, "Color", clWindowText};
    TIntProp Height{this, "Height", -11};
    TStrProp Name{this, "Name", "Tahoma"};
    TIntProp Orientation{this, "Orientation", 0, kDefault};
    TEnumProp<TFontPitch> Pitch{this, "Pitch", kFontPitchNames, fpDefault, kDefault};
    TSetProp<TFontStyle> Style{this, "Style", kFontStyleNames};
    TEnumProp<TFontQuality> Quality{this, "Quality", kFontQualityNames, fqDefault, kDefault};
};

// ---------------------------------------------------------------- files

// The object's tree, and a tree applied to an object. Applying skips every
// property the object does not have or cannot take (their names are added to
// skipped when given) and then runs Loaded().
TStoredObject WriteComponent(const TKxComponent& component);
void ReadComponent(TKxComponent& component, const TStoredObject& stored, QStringList* skipped = nullptr);
// The same for the properties of any object (collection items, fonts).
void WriteProperties(const TKxPersistent& object, const QString& prefix, std::vector<TStoredProperty>& out);
void ApplyProperties(TKxPersistent& object, const std::vector<TStoredProperty>& props, QStringList* skipped);

// Writes the component's text form; the file is replaced atomically, so a
// failure (thrown as EFileStreamError) leaves the previous file as it was.
void SaveComponentToTextFile(const TKxComponent& component, const QString& fileName);
// Reads a text file into the existing component. Throws EFileStreamError or
// EParserError; on a parse error nothing is applied.
void LoadComponentFromTextFile(TKxComponent& component, const QString& fileName,
                               QStringList* skipped = nullptr);
void SaveComponentToBinaryFile(const TKxComponent& component, const QString& fileName);
// Throws EFileStreamError or EReadError; a damaged stream applies nothing.
void LoadComponentFromBinaryFile(TKxComponent& component, const QString& fileName,
                                 QStringList* skipped = nullptr);

enum class TSettingsFormat { Text, Binary };
enum class TSettingsSource {
    File,     // the file itself
    Backup,   // the file was missing, empty or damaged; its ".bak" was read
    Defaults, // neither could be read; the object is as it was
};

// The save every settings object uses: the file (atomically), then its
// ".bak" copy. Throws when the file could not be written; the ".bak" keeps
// the last good save then. A failed ".bak" copy is reported, not thrown.
void SaveSettings(const TKxComponent& component, const QString& fileName,
                  TSettingsFormat format = TSettingsFormat::Text);
// The load every settings object uses: RestoreFromBackup, the file, and when
// the file cannot be read or parsed, its ".bak". Never throws; problems are
// reported through the file reporter (kx_safefile.h).
TSettingsSource LoadSettings(TKxComponent& component, const QString& fileName,
                             TSettingsFormat format = TSettingsFormat::Text);

} // namespace kx
