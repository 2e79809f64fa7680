#pragma once
// The system settings ("system.ini"): process priority, language folder,
// output and input devices, mixer rate, microphone and side-chain, proxies,
// the user list, accessibility, the store of track parameters and its MySQL
// connection, tag reading and video. The plug-in and equaliser keys of
// TSystemIniBase come first in the file.
//
// One object per process (SystemIni(), ov_settings.h). Stored keys change on
// the main thread only; worker threads read them without a lock.

#include "foundation/BaseType.h"
#include "foundation/ov_settypes.h"

namespace kx {

extern const TEnumNames kAddInfoStorageTypeNames;

class TEQBandsBand : public TKxCollectionItem {
    KX_PERSISTENT(TEQBandsBand)
public:
    TSingleProp CenterFreq{this, "CenterFreq"}; // Hz
};
class TEQBands : public TSettingsListOf<TEQBandsBand> {};

// Folders searched for LV2 plug-ins by default.
QStringList DefaultPluginFolders();

class TSystemIniBase : public TKxComponent {
    KX_PERSISTENT(TSystemIniBase)
public:
    TSystemIniBase();
    TBoolProp AllowWinampPlugins{this, "AllowWinampPlugins"};
    TBoolProp AllowVstPlugins{this, "AllowVstPlugins"};
    TStringsProp VSTFolder{this, "VSTFolder", DefaultPluginFolders()};
    TIntProp BandsNum{this, "BandsNum", 10};
    TObjectProp<TEQBands> EQBands{this, "EQBands"};
    TSingleProp Bandwidth{this, "Bandwidth", 2.5};
};

class TSystemIni : public TSystemIniBase {
    KX_PERSISTENT(TSystemIni)
public:
    TSystemIni();
    TIntProp Priority{this, "Priority", 2};
    TBoolProp Lg{this, "Lg"};
    TStrProp LangDir{this, "LangDir", "/"};
    TObjectProp<TOutputDevicesList> OutputDevice{this, "OutputDevice"};
    TIntProp MixerFreq{this, "MixerFreq", 48000};
    TBoolProp ProduceSilence{this, "ProduceSilence"};
    TIntProp InputWasapiBufSize{this, "InputWasapiBufSize", 20};
    TIntProp InputAsioBufSize{this, "InputAsioBufSize"};
    TObjectProp<TInputDevicesList> Inputs{this, "Inputs"};
    TBoolProp SeparateMicAndMusicDSP{this, "SeparateMicAndMusicDSP", true};
    TIntProp MicMusicVol{this, "MicMusicVol", -15};
    TIntProp MicMusicFade{this, "MicMusicFade", 400};
    TIntProp MicMusicFadeOut{this, "MicMusicFadeOut", 400};
    TIntProp MicPreamp{this, "MicPreamp"};
    TBoolProp MicLocalMute{this, "MicLocalMute"};
    TBoolProp MicSidechain{this, "MicSidechain"};
    TFloatProp MicSidechainThreshold{this, "MicSidechainThreshold", -10.0};
    TIntProp MicSidechainAttack{this, "MicSidechainAttack", 50};
    TIntProp MicSidechainRelease{this, "MicSidechainRelease", 300};
    TIntProp MicSidechainFadeIn{this, "MicSidechainFadeIn", 50};
    TIntProp MicSidechainFadeOut{this, "MicSidechainFadeOut", 75};
    TBoolProp RequireLogin{this, "RequireLogin"};
    TBoolProp DisableVisThread{this, "DisableVisThread"};
    // The virtual sound cards made in the program, loaded again at start
    // (names separated by ",").
    TStrProp VirtualSoundCards{this, "VirtualSoundCards"};
    TBoolProp FirstRun{this, "FirstRun", true};
    TStrProp InetStreamProxy{this, "InetStreamProxy"};
    TStrProp BroadcastProxy{this, "BroadcastProxy"};
    TStrProp Settings{this, "Settings"};
    TBoolProp ScreenReaderMode{this, "ScreenReaderMode"};
    TBoolProp ScreenReaderVSTTextUI{this, "ScreenReaderVSTTextUI"};
    TBoolProp DisableScreensaver{this, "DisableScreensaver", true};
    TBoolProp DisableFP{this, "DisableFP"};
    TBoolProp UseInterfaceName{this, "UseInterfaceName"};
    TEnumProp<TAddInfoStorageType> AdditionalInfoStorage{
        this, "AdditionalInfoStorage", kAddInfoStorageTypeNames, TAddInfoStorageType::aiAPE};
    TStrProp MySqlHost{this, "MySqlHost"};
    TStrProp MySqlUser{this, "MySqlUser"};
    TStrProp MySqlPass{this, "MySqlPass"};
    TStrProp MySqlDatabase{this, "MySqlDatabase", "orvalis"};
    TBoolProp CacheFileTags{this, "CacheFileTags"};
    TBoolProp IsWatchdog{this, "IsWatchdog"};
    TBoolProp EnableVideo{this, "EnableVideo", true};
    TBoolProp DisableTags{this, "DisableTags"};
    TBoolProp TagReadHelper{this, "TagReadHelper"};
    TCardinalProp AnsiCodePage{this, "AnsiCodePage"};
    TBoolProp UseAPEv2TagForFlac{this, "UseAPEv2TagForFlac"};
    TBoolProp ReadCoverArtFromFolder{this, "ReadCoverArtFromFolder"};

    static constexpr const char* kFileName = "system.ini";
    static constexpr int kMinOutputDevices = 7;
    static QString FileName();
    // Restores and reads the file, then fills the output list to seven
    // devices (method 0, odRegular).
    TSettingsSource Read();
    // Resolves the language folder, writes the file owner-only and its
    // ".bak"; errors are reported ("Error saving file (system.ini): %s.").
    bool Save();

    // The stored priority; 2 when it is 3 or more.
    int GetPriority() const { return Priority() >= 3 ? 2 : Priority(); }
    // The language folder, resolved and stored when it is still "/".
    QString GetLangDir();
    void Loaded() override;
};

} // namespace kx
