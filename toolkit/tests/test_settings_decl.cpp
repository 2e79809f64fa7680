// The declaration mechanism as later settings objects use it (the example of
// the header comment), Assign, and the file order of inherited keys.
#include "toolkit/kx_settings.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace {

enum TNPVisMode { visNone, visWaveform, visSpectrum };
const kx::TEnumNames kNPVisModeNames{"visNone", "visWaveform", "visSpectrum"};

class TPlFileType : public kx::TKxCollectionItem {
    KX_PERSISTENT(TPlFileType)
public:
    kx::TStrProp Name{this, "Name"};
    kx::TColorProp Color{this, "Color", kx::clNone};
    kx::TSingleProp Mix{this, "Mix"};
    kx::TBoolProp IncludeInReport{this, "IncludeInReport", true};
};
class TFileTypesArray : public kx::TKxCollectionOf<TPlFileType> {};

class TBroadcastSettings : public kx::TKxComponent {
    KX_PERSISTENT(TBroadcastSettings)
public:
    kx::TIntProp OutputCount{this, "OutputCount", 1};
};

class TPlayerIni : public TBroadcastSettings {
    KX_PERSISTENT(TPlayerIni)
public:
    kx::TBoolProp SmoothSeek{this, "SmoothSeek", true};
    kx::TIntProp PauseFadeOut{this, "PauseFadeOut", 150};
    kx::TIntProp AuxOutput{this, "AuxOutput", 1, kx::kDefault};
    kx::TFloatProp Threshold{this, "Threshold", 0.0177827941};
    kx::TStrProp FadeSign{this, "FadeSign"};
    kx::TEnumProp<TNPVisMode> NowPlayingVis{this, "NowPlayingVis", kNPVisModeNames, visSpectrum};
    kx::TObjectProp<kx::TKxFont> MainFont{this, "MainFont"};
    kx::TObjectProp<TFileTypesArray> FileTypes{this, "FileTypes"};
    kx::TStringsProp VTBeds{this, "VTBeds"};
    kx::TIntProp Scratch{this, "Scratch", 0, kx::kNotStored};
};

} // namespace

TEST(SettingsDeclaration, HeaderExampleSavesAndLoads) {
    QTemporaryDir dir;
    const QString path = dir.filePath("player.ini");
    TPlayerIni ini;
    ini.PauseFadeOut = 200;
    int ms = ini.PauseFadeOut;
    EXPECT_EQ(ms, 200);
    ini.FileTypes->Add().Name = "Jingle";
    ini.VTBeds.Strings().append("/beds/one.wav");
    ini.Scratch = 5;
    kx::SaveSettings(ini, path);
    const QByteArray text = kx::EncodeText(kx::WriteComponent(ini));
    // Inherited keys first, then the class's own in declaration order.
    EXPECT_TRUE(text.startsWith("object TPlayerIni\r\n  OutputCount = 1\r\n  SmoothSeek = True\r\n"
                                "  PauseFadeOut = 200\r\n  Threshold = 0.017782794100000000\r\n"
                                "  NowPlayingVis = visSpectrum\r\n"))
        << text.constData();
    EXPECT_FALSE(text.contains("AuxOutput"));
    EXPECT_FALSE(text.contains("Scratch"));
    TPlayerIni back;
    EXPECT_EQ(kx::LoadSettings(back, path), kx::TSettingsSource::File);
    EXPECT_EQ(back.PauseFadeOut(), 200);
    ASSERT_EQ(back.FileTypes->Count(), 1);
    EXPECT_EQ(back.FileTypes->GetItem(0).Name(), "Jingle");
    EXPECT_EQ(back.FileTypes->GetItem(0).Color, kx::clNone);
    EXPECT_EQ(back.VTBeds(), QStringList{"/beds/one.wav"});
    EXPECT_EQ(back.Scratch, 0);
}

TEST(SettingsDeclaration, AssignCopiesEveryKeyOfTheSameClass) {
    TPlayerIni a;
    a.PauseFadeOut = 1;
    a.Scratch = 2;
    a.MainFont->Style.Include(kx::fsBold);
    a.FileTypes->Add().Mix = 2.5f;
    a.FileTypes->Add().Name = "b";
    TPlayerIni b;
    b.FileTypes->Add();
    b.Assign(a);
    EXPECT_EQ(b.PauseFadeOut, 1);
    EXPECT_EQ(b.Scratch, 2);
    EXPECT_TRUE(b.MainFont->Style.Has(kx::fsBold));
    ASSERT_EQ(b.FileTypes->Count(), 2);
    EXPECT_EQ(b.FileTypes->GetItem(0).Mix, 2.5f);
    EXPECT_EQ(kx::EncodeText(kx::WriteComponent(b)), kx::EncodeText(kx::WriteComponent(a)));
    TBroadcastSettings other;
    EXPECT_THROW(other.Assign(a), std::bad_cast);
}
