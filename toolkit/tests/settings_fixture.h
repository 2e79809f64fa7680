/*
 * Builds a settings object with scalars, text, enums, sets, a font, string lists, raw bytes and
 * two levels of nested collections. A fresh TTestIni carries the initial values; FillAll then
 * moves nearly all keys away from them, with values that strain a file format. FillAll appends to
 * the collections, so a second call on the same object adds the items once more.
 */
#pragma once
// A settings object with a key of every kind, for the settings-file tests.

#include "toolkit/kx_settings.h"

namespace kxtest {

enum TMode { mdOne, mdTwo, mdThree };
inline const kx::TEnumNames kModeNames{"mdOne", "mdTwo", "mdThree"};

class TColumnItem : public kx::TKxCollectionItem {
    KX_PERSISTENT(TMyColumn)
public:
    kx::TIntProp Width{this, "Width"};
    kx::TIntProp Idx{this, "Idx"};
    // FillAll leaves this at its default 0, so even a filled object has a key that still holds its
    // default.
    kx::TIntProp Version{this, "Version", 0, kx::kDefault};
};
class TColumns : public kx::TKxCollectionOf<TColumnItem> {};

class TTabItem : public kx::TKxCollectionItem {
    KX_PERSISTENT(TPlaylistTab)
public:
    kx::TStrProp Caption{this, "Caption"};
    kx::TObjectProp<TColumns> Cols{this, "Cols"};
    kx::TIntProp AuxOutput{this, "AuxOutput", 1, kx::kDefault};
    kx::TStringsProp Notes{this, "Notes"};
};
class TTabs : public kx::TKxCollectionOf<TTabItem> {};

class TTestIni : public kx::TKxComponent {
    KX_PERSISTENT(TTestIni)
public:
    kx::TBoolProp Flag{this, "Flag", true};
    kx::TBoolProp Quiet{this, "Quiet", false, kx::kDefault};
    kx::TIntProp Count{this, "Count", 450};
    kx::TIntProp Small{this, "Small", 0, kx::kDefault};
    kx::TCardinalProp Mask{this, "Mask"};
    kx::TInt64Prop Big{this, "Big"};
    kx::TFloatProp Level{this, "Level"};
    kx::TSingleProp Mix{this, "Mix"};
    kx::TDateTimeProp When{this, "When"};
    kx::TStrProp Title{this, "Title"};
    kx::TEnumProp<TMode> Mode{this, "Mode", kModeNames, mdTwo};
    kx::TSetProp<kx::TFontStyle> Styles{this, "Styles", kx::kFontStyleNames};
    kx::TColorProp Back{this, "Back", kx::clWindow};
    kx::TCharsetProp Charset{this, "Charset", kx::DEFAULT_CHARSET, kx::kDefault};
    kx::TObjectProp<kx::TKxFont> MainFont{this, "MainFont"};
    kx::TObjectProp<TColumns> Columns{this, "Columns"};
    kx::TObjectProp<TTabs> Tabs{this, "Tabs"};
    kx::TStringsProp Recent{this, "Recent"};
    kx::TBinaryProp Blob{this, "Blob"};
    kx::TIntProp Runtime{this, "Runtime", 7, kx::kNotStored};

    int LoadedCalls = 0;
    void Loaded() override { ++LoadedCalls; }
};

// Every key away from its initial value, with awkward content.
inline void FillAll(TTestIni& o) {
    o.Flag = false;
    o.Quiet = true;
    // The numbers need the width of their types: -70000 does not fit 16 bits, 300 does not fit 8,
    // 4294967295 exceeds a signed 32-bit integer, and Big is -1099511627776, beyond 32 bits.
    o.Count = -70000;
    o.Small = 300;
    o.Mask = 4294967295u;
    o.Big = -(int64_t(1) << 40);
    o.Level = 0.0177827941;
    o.Mix = 2.5f;
    o.When = 45000.75;
    // Holds both kinds of quotes, a Cyrillic letter, a character that takes two UTF-16 units, a
    // line break and a run of 80 characters.
    o.Title = QString::fromUtf8("It's \"Ф\" 𝄞\r\nline two ") + QString(80, QLatin1Char('x'));
    o.Mode = mdThree;
    o.Styles = kx::TSetProp<kx::TFontStyle>::Of({kx::fsBold, kx::fsStrikeOut});
    o.Back = 0x123456;
    o.Charset = kx::RUSSIAN_CHARSET;
    o.MainFont->Color = kx::clRed;
    o.MainFont->Height = -13;
    o.MainFont->Name = "DejaVu Sans";
    o.MainFont->Style.Include(kx::fsItalic);
    o.MainFont->Pitch = kx::fpFixed;
    for (int i = 0; i < 3; ++i) {
        auto& c = o.Columns->Add();
        c.Width = 100 + i;
        c.Idx = i;
    }
    auto& tab = o.Tabs->Add();
    tab.Caption = QString::fromUtf8("Über");
    tab.Cols->Add().Width = 5;
    tab.AuxOutput = 2;
    tab.Notes = QStringList{"a", "", "c'"};
    o.Recent = QStringList{"/music/one.mp3", QString::fromUtf8("/music/ä.mp3")};
    // The explicit length 2 keeps the zero byte, at which a plain C string would end. The blob is
    // 72 bytes long.
    o.Blob = QByteArray(70, '\x5A') + QByteArray("\x00\xFF", 2);
}

} // namespace kxtest
