#pragma once
// Stored list items of the settings objects: track categories, HTTP
// notification targets, output and input devices, integer and string lists,
// column layouts, playlist tabs, the DSP chain items and cart-wall carts, and
// the visual style (TOVStyle) with its ".ovstyle" files.
//
// Plain settings data: main thread, or read-only from any thread.

#include "toolkit/kx_settings.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kx {

// A stored list of one item class: Add, Insert, GetItem and SetItem (which
// assigns into the item at that index).
template <class TItem> class TSettingsListOf : public TKxCollectionOf<TItem> {
public:
    void SetItem(int index, const TItem& item) { this->GetItem(index).Assign(item); }
};

// ---------------------------------------------------------------- categories

class TPlFileType : public TKxCollectionItem {
    KX_PERSISTENT(TPlFileType)
public:
    TStrProp Name{this, "Name"};
    TStrProp Id{this, "Id"};
    TColorProp Color{this, "Color", clNone};
    TColorProp BackColor{this, "BackColor", clNone};
    TIntProp Amp{this, "Amp"};
    TSingleProp Mix{this, "Mix"};
    TSingleProp FadeOut{this, "FadeOut"};
    TSingleProp FadeIn{this, "FadeIn"};
    TBoolProp IsMix{this, "IsMix"};
    TBoolProp IsFadeOut{this, "IsFadeOut"};
    TBoolProp IsFadeIn{this, "IsFadeIn"};
    TBoolProp DoNotSendTitle{this, "DoNotSendTitle"};
    TBoolProp IncludeInReport{this, "IncludeInReport", true};
    TBoolProp MixPointDetect{this, "MixPointDetect"};
    TFloatProp MixPointThreshold{this, "MixPointThreshold", 0.199526231496888};
    TBoolProp StartFadeoutOnMix{this, "StartFadeoutOnMix"};
    TBoolProp DoNotMix{this, "DoNotMix"};
    TSingleProp OverrideMix{this, "OverrideMix"};
    TBoolProp CustomTitleFormat{this, "CustomTitleFormat"};
    TStrProp CustomTitleFormatStr{this, "CustomTitleFormatStr"};
    TBoolProp VoiceTrack{this, "VoiceTrack"};
    TBoolProp UseBed{this, "UseBed"};
    TStrProp BedFilename{this, "BedFilename"};
    TIntProp BedLevel{this, "BedLevel"};
    TBoolProp SkipAfterScheduled{this, "SkipAfterScheduled"};
    TBoolProp SkipTwoOrMore{this, "SkipTwoOrMore"};
    TIntProp IdentSearch{this, "IdentSearch"};
    TStrProp FileTypeFolders{this, "FileTypeFolders"};

    bool FICMix = false; // run-time
    bool FICFadeOut = false;

    // Copies the rules (not the name, identifier, colours or threshold).
    void AssignTo(TPlFileType& dest) const;
};

// Index of the custom category in GetItem.
constexpr int kCustomCategoryIndex = 30000;

class TFileTypesArray : public TKxCollectionOf<TPlFileType> {
public:
    // Index 30000 answers the custom category; throws std::runtime_error
    // "CF is not set" before Init.
    TPlFileType& GetItem(int index) const;
    TPlFileType& operator[](int index) const { return GetItem(index); }
    void SetItem(int, const TPlFileType&) {} // does nothing
    // Makes the custom category list with one default item.
    void Init();
    bool HasCF() const { return FCF != nullptr; }
    TKxCollectionOf<TPlFileType>* CF() const { return FCF.get(); }
    // Replaces the items by the nine default categories.
    void MakeDefaults();

private:
    std::unique_ptr<TKxCollectionOf<TPlFileType>> FCF;
};

// ---------------------------------------------------------------- HTTP

class THTTPRequest : public TKxCollectionItem {
    KX_PERSISTENT(THTTPRequest)
public:
    TBoolProp Enabled{this, "Enabled", true, kDefault};
    TStrProp URL{this, "URL"};
    TIntProp HttpEncoding{this, "HttpEncoding"};
    TBoolProp NotifyPlayback{this, "NotifyPlayback", true};
    TBoolProp NotifyServer{this, "NotifyServer"};
    TBoolProp NotifySilence{this, "NotifySilence"};
    TBoolProp NotifyErrors{this, "NotifyErrors"};
};
class THTTPRequests : public TSettingsListOf<THTTPRequest> {};

// ---------------------------------------------------------------- devices

// The sound devices one method offers, as the device lookup sees them.
// Method 0 is PulseAudio, 1 ALSA, 2 JACK.
struct TAudioDeviceInfo {
    QString Name;          // shown name
    QString Driver;        // driver text (method 0) or driver name (2)
    QString InterfaceName; // interface name (method 0), may be empty
    QString Id;            // device identifier (method 1)
    bool Enabled = true;
    bool IsInput = false;
    bool IsLoopback = false;
};
// Lists the devices of one method (playback or recording); installed by the
// sound layer. Without one, no device is found.
using TAudioDeviceLister = std::function<std::vector<TAudioDeviceInfo>(int method, bool recording)>;
void SetAudioDeviceLister(TAudioDeviceLister lister);

enum TOutputDevType { odMixer, odRegular, odNotUsed };
extern const TEnumNames kOutputDevTypeNames;

class TOutputDevice : public TKxCollectionItem {
    KX_PERSISTENT(TOutputDevice)
public:
    TIntProp Method{this, "Method"}; // 0 PulseAudio, 1 ALSA, 2 JACK, -1 not used
    TIntProp SampleFreq{this, "SampleFreq", 48000};
    TCardinalProp Speakers{this, "Speakers"};
    TIntProp BufSize{this, "BufSize", 500};
    TIntProp Chan1{this, "Chan1"};
    TIntProp Chan2{this, "Chan2"};
    TStrProp DeviceName2{this, "DeviceName2"};
    TStrProp DeviceID{this, "DeviceID"}; // or ":default", ":decode", ":auto"
    TStrProp Chan1Name{this, "Chan1Name"};
    TStrProp Chan2Name{this, "Chan2Name"};
    TEnumProp<TOutputDevType> DevType{this, "DevType", kOutputDevTypeNames, odMixer};
    TBoolProp EventDriven{this, "EventDriven"};
    TBoolProp Exclusive{this, "Exclusive"};

    int PrvMethod = -1, PrvDeviceIdx = -1, PrvChan1 = -1, PrvChan2 = -1; // run-time

    // The sound layer's device index of the stored device; -1 when none.
    int GetDeviceIdx(bool useInterfaceName = false) const;
    void SetDeviceIdx(int) {}
};
class TOutputDevicesList : public TSettingsListOf<TOutputDevice> {};

class TInputDevice : public TKxCollectionItem {
    KX_PERSISTENT(TInputDevice)
public:
    TIntProp Method{this, "Method", -1}; // -1 not used, 0/3 PulseAudio, 1 ALSA, 2 JACK
    TIntProp Chan1{this, "Chan1"};
    TIntProp Chan2{this, "Chan2"};
    TStrProp DeviceID{this, "DeviceID"};
    TStrProp DeviceName2{this, "DeviceName2"};
    TStrProp Chan1Name{this, "Chan1Name"};
    TStrProp Chan2Name{this, "Chan2Name"};
    TIntProp MixerSrc{this, "MixerSrc"};
    TBoolProp Stereo{this, "Stereo"};
    TBoolProp EventDriven{this, "EventDriven"};
    TBoolProp KeepAlive{this, "KeepAlive"};

    // The recording device index; -1, -2 or -3 when not found (see .cpp).
    int GetDeviceIdx(bool useInterfaceName = false) const;
    void SetDeviceIdx(int) {}
};
class TInputDevicesList : public TSettingsListOf<TInputDevice> {};

// ---------------------------------------------------------------- lists

class TIntegerItem : public TKxCollectionItem {
    KX_PERSISTENT(TIntegerItem)
public:
    TIntProp Value{this, "Value"};
};
class TIntegerArr : public TSettingsListOf<TIntegerItem> {};

class TStringItem : public TKxCollectionItem {
    KX_PERSISTENT(TStringItem)
public:
    TStrProp Value{this, "Value"};
};
class TStringArr : public TSettingsListOf<TStringItem> {};

class TMyColumn : public TKxCollectionItem {
    KX_PERSISTENT(TMyColumn)
public:
    TIntProp Width{this, "Width"};
    TIntProp Idx{this, "Idx"};
    TIntProp Version{this, "Version", 0, kDefault};
};
class TMyColumns : public TSettingsListOf<TMyColumn> {
public:
    std::vector<int> GetOrderArray() const;
    std::vector<int> GetWidthArray() const;
};

class TPlaylistTab : public TKxCollectionItem {
    KX_PERSISTENT(TPlaylistTab)
public:
    TStrProp Caption{this, "Caption"};
    TIntProp TabType{this, "TabType"};
    TStrProp FileName{this, "FileName"};
    TIntProp SearchIdx{this, "SearchIdx"};
    TIntProp SearchSortDir{this, "SearchSortDir", 1};
    TStrProp BaseName{this, "BaseName"};
    TObjectProp<TMyColumns> Cols{this, "Cols"};
    TBoolProp ReadInfo{this, "ReadInfo"};
    TBoolProp NonPlayable{this, "NonPlayable"};
    TStrProp PlaylistContents{this, "PlaylistContents"};
    TStrProp NotepadContents{this, "NotepadContents"};
    TIntProp AuxOutput{this, "AuxOutput", 1, kDefault};
    TBoolProp AuxRepeat{this, "AuxRepeat", false, kDefault};
    TIntProp AuxVolume{this, "AuxVolume", 1000};
    TBoolProp AuxFade{this, "AuxFade", false, kDefault};
    TBoolProp SortResults{this, "SortResults"};
    TIntProp SourceType{this, "SourceType"};
    TStrProp Folder{this, "Folder"};
    TBoolProp QueueMode{this, "QueueMode"};
    TIntProp StatPeriodIndex{this, "StatPeriodIndex"};

    // Copies Caption, FileName and TabType only.
    void AssignTo(TPlaylistTab& dest) const;
};
class TPlaylistTabs : public TSettingsListOf<TPlaylistTab> {};

// ---------------------------------------------------------------- DSP chain

enum TDSPType { dspPlugin, dspIntegrated };
enum TPluginType { ptDSP, ptGEN, ptVST };
enum TPluginState { psOff, psActive };
enum TIntDSPKind { dspEqualizer, dspCompressor };
extern const TEnumNames kDSPTypeNames, kPluginTypeNames, kPluginStateNames, kIntDSPKindNames;

// What a running built-in effect is to the item that owns it; the DSP layer
// (audio/ov_dspmanager.h, TIntegratedDSP) derives from it, so the stored
// model stays below the sound layer.
class TDSPEffectObject {
public:
    virtual ~TDSPEffectObject() = default;
};

// One effect of a DSP chain (stored model; running it is the DSP layer's).
// The run-time fields are never stored and exist only while the item runs.
class TDSPItemC : public TKxCollectionItem {
    KX_PERSISTENT(TDSPItemC)
public:
    TDSPItemC();
    ~TDSPItemC() override;
    TEnumProp<TDSPType> T{this, "T", kDSPTypeNames, dspPlugin};
    TStringsProp Params{this, "Params"};
    TStrProp DispName{this, "DispName"};
    TStrProp PluginPath{this, "PluginPath"};
    TEnumProp<TPluginType> PluginType{this, "PluginType", kPluginTypeNames, ptDSP};
    TEnumProp<TPluginState> State{this, "State", kPluginStateNames, psOff};
    TEnumProp<TIntDSPKind> IntDSPKind{this, "IntDSPKind", kIntDSPKindNames, dspEqualizer};
    TStrProp PresetName{this, "PresetName"};

    // Run-time: the item's open parameter window (freed with the item), the
    // handle of the running plug-in (0: not running), for a DSP (LADSPA)
    // item the effect it runs as on its channel (its parameters; 0: not
    // running), and the running built-in effect.
    std::unique_ptr<QWidget> Frm;
    uint32_t H = 0;
    uint32_t Fx = 0;
    std::unique_ptr<TDSPEffectObject> IntDsp;

    // Copies T, DispName, PluginPath, PluginType, IntDSPKind and H; leaves the
    // target's Params, State and PresetName as they are.
    void AssignTo(TDSPItemC& dest) const;
};
class TDSPItemsC : public TSettingsListOf<TDSPItemC> {};

// ---------------------------------------------------------------- carts

// One cart of a cart-wall page (stored model; the cart wall shows it).
class TCartItem : public TKxCollectionItem {
    KX_PERSISTENT(TCartItem)
public:
    TColorProp Color{this, "Color", clMoneyGreen};
    TColorProp FontColor{this, "FontColor", clBlack};
    TStrProp FN{this, "FN"};
    TStrProp Title{this, "Title"};
    TIntProp Len{this, "Len"};
    TBoolProp Loop{this, "Loop"};
    TIntProp Volume{this, "Volume", 100, kDefault};
};
class TCartItemsColl : public TSettingsListOf<TCartItem> {};

// ---------------------------------------------------------------- screen

// The screen's dots per inch as the settings objects see it (the display's
// value; tests may pin it). Main thread.
int SettingsScreenDpi();
void SetSettingsScreenDpiOverride(int dpi); // 0: the display's value
// The primary screen's width or height (1024 x 768 without a screen).
int DisplaySize(bool width);
// Scales a stored font's pixel height from one dpi to another.
void RescaleFont(TKxFont& font, int fromDpi, int toDpi);

// ---------------------------------------------------------------- style

class TOVStyle : public TKxComponent {
    KX_PERSISTENT(TOVStyle)
public:
    TOVStyle();
    TColorProp PlaylistBg{this, "PlaylistBg", clWhite};
    TColorProp PlaylistSelectionColor{this, "PlaylistSelectionColor", clHighlight};
    TObjectProp<TKxFont> MainFont{this, "MainFont"};
    TObjectProp<TKxFont> PlayingFont{this, "PlayingFont"};
    TObjectProp<TKxFont> PlayedFont{this, "PlayedFont"};
    TObjectProp<TKxFont> WindowFont{this, "WindowFont"};
    TObjectProp<TKxFont> AuxFont{this, "AuxFont"};
    TObjectProp<TKxFont> CountersFont{this, "CountersFont"};
    TObjectProp<TKxFont> CartWallFont{this, "CartWallFont"};
    TColorProp PlayingBackground{this, "PlayingBackground", clNone};
    TColorProp PlayedBackground{this, "PlayedBackground", clNone};
    TColorProp WindowColor{this, "WindowColor", 0xE1E1E1};
    TColorProp SplitterColor{this, "SplitterColor", 0xC7C7C7};
    TColorProp TabsColor{this, "TabsColor", clWhite};
    TColorProp ListsColor{this, "ListsColor", clWindow};
    TColorProp FrameColor{this, "FrameColor", clGray};
    TStrProp PlaybackButtonStyle{this, "PlaybackButtonStyle"};
    TStrProp WindowStyle{this, "WindowStyle"};
    TColorProp PrevTrackColor{this, "PrevTrackColor", 0x97CBFF};
    TColorProp CurTrackColor{this, "CurTrackColor", 0xB3FFB1};
    TColorProp NextTrackColor{this, "NextTrackColor", 0xC0F5EF};
    TIntProp TabSize{this, "TabSize", 27};
    TIntProp SavedDPI{this, "SavedDPI", 96};

    // Data folder + "Style/" + name + ".ovstyle".
    static QString GetFN(const QString& name);
    // Restores a missing or empty file from its ".bak" (a failed restore
    // throws), reads it and rescales the fonts to the screen; false when the
    // file cannot be read or parsed (the object keeps its values then).
    bool Read(const QString& name);
    // Writes the file and its ".bak"; errors are reported, not thrown.
    bool Save(const QString& name);
    static void Delete(const QString& name);
};

} // namespace kx
