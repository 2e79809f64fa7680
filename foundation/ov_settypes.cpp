/*
 * Implements the parts of the settings types that need more than stored properties: copying,
 * default categories, device lookup, and styles that follow the screen's resolution. Device
 * settings hold identifiers, and GetDeviceIdx turns them into a current index by searching the
 * list from the installed lister, so the answer can change as devices come and go. TOVStyle stores
 * its fonts together with the DPI they were made for; Read uses that value to rescale them and
 * Save refreshes it. The lister is guarded by a mutex and the DPI override is atomic.
 */
#include "foundation/ov_settypes.h"

#include "foundation/ov_datafolder.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace kx {

const TEnumNames kOutputDevTypeNames{"odMixer", "odRegular", "odNotUsed"};
const TEnumNames kDSPTypeNames{"dspPlugin", "dspIntegrated"};
const TEnumNames kPluginTypeNames{"ptDSP", "ptGEN", "ptVST"};
const TEnumNames kPluginStateNames{"psOff", "psActive"};
const TEnumNames kIntDSPKindNames{"dspEqualizer", "dspCompressor"};

// ---------------------------------------------------------------- categories

void TPlFileType::AssignTo(TPlFileType& d) const {
    // Name, Id and Color are not copied, so the target category keeps its own identity while
    // taking over the playback behaviour.
    d.Amp = Amp();
    d.Mix = Mix();
    d.FadeOut = FadeOut();
    d.FadeIn = FadeIn();
    d.IsMix = IsMix();
    d.IsFadeOut = IsFadeOut();
    d.IsFadeIn = IsFadeIn();
    d.DoNotSendTitle = DoNotSendTitle();
    d.IdentSearch = IdentSearch();
    d.IncludeInReport = IncludeInReport();
    d.MixPointDetect = MixPointDetect();
    d.StartFadeoutOnMix = StartFadeoutOnMix();
    d.DoNotMix = DoNotMix();
    d.OverrideMix = OverrideMix();
    d.CustomTitleFormat = CustomTitleFormat();
    d.CustomTitleFormatStr = CustomTitleFormatStr();
    d.VoiceTrack = VoiceTrack();
    d.UseBed = UseBed();
    d.BedFilename = BedFilename();
    d.BedLevel = BedLevel();
    d.SkipAfterScheduled = SkipAfterScheduled();
    d.SkipTwoOrMore = SkipTwoOrMore();
    d.FileTypeFolders = FileTypeFolders();
}

TPlFileType& TFileTypesArray::GetItem(int index) const {
    // The custom category lives in its own one-item collection, outside the normal index range.
    // Its index must be caught here, before the base class lookup.
    if (index == kCustomCategoryIndex) {
        if (!FCF || FCF->Count() == 0) throw std::runtime_error("CF is not set");
        return FCF->GetItem(0);
    }
    return TKxCollectionOf<TPlFileType>::GetItem(index);
}

void TFileTypesArray::Init() {
    // Discards any previous custom category with its values, so references to it end here. Until
    // this has run, GetItem throws for the custom index.
    FCF = std::make_unique<TKxCollectionOf<TPlFileType>>();
    FCF->Add();
}

void TFileTypesArray::MakeDefaults() {
    // The old categories go first, so references to them must not be kept across this call.
    Clear();
    struct TDef {
        const char* name;
        const char* id;
        TColor color;
    };
    // The position in this table becomes the category index, 0 to 8. Reordering the rows would
    // change the meaning of an index and also which category gets the mix settings below.
    static const TDef defs[] = {{"Type 0", "Type0", clNone},
                                {"Type 1", "Type1", clNone},
                                {"Commercial", "Commercial", 0x0909A2},
                                {"Jingle", "Jingle", 0x800000},
                                {"Time Announcement", "saytime", 0x408000},
                                {"Network Stream", "://", clNone},
                                {"Command", ".command", clNone},
                                {"Text to Speech", "tts=", clNone},
                                {"Teaser", "teaser=", clNone}};
    for (const TDef& d : defs) {
        TPlFileType& t = Add();
        t.Name = d.name;
        t.Id = d.id;
        t.Color = d.color;
    }
    // Index 1 is the "Type 1" row; it alone gets mixing and fade defaults here.
    TPlFileType& music = GetItem(1);
    music.Mix = 2.5f;
    music.FadeOut = 2.0f;
    music.FadeIn = 1.5f;
    music.IsMix = true;
    music.IsFadeOut = true;
    music.IsFadeIn = true;
    music.MixPointDetect = true;
}

// ---------------------------------------------------------------- devices

namespace {
std::mutex gListerLock; // guards gLister
TAudioDeviceLister gLister;

std::vector<TAudioDeviceInfo> ListDevices(int method, bool recording) {
    // The lister is copied under the lock but called outside it, so a slow device scan blocks
    // nobody and a lister may itself call SetAudioDeviceLister without deadlock. With none
    // installed the list is empty and searches find nothing.
    TAudioDeviceLister lister;
    {
        std::lock_guard lock(gListerLock);
        lister = gLister;
    }
    return lister ? lister(method, recording) : std::vector<TAudioDeviceInfo>{};
}

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The last device whose identifier matches, or the first one whose name
// matches as well; -1 when none matches.
template <class FId, class FOk>
int FindDevice(const std::vector<TAudioDeviceInfo>& devices, const QString& id, const QString& name, FId idOf,
               FOk considered) {
    // With identifiers A, B, A, searching for A returns 0 if the first name matches too, and 2 if
    // no name does. The index counts skipped devices as well, so it is a position in the full
    // list.
    int found = -1;
    for (int i = 0; i < int(devices.size()); ++i) {
        const TAudioDeviceInfo& d = devices[size_t(i)];
        if (!considered(d) || !SameText(idOf(d), id)) continue;
        found = i;
        if (SameText(d.Name, name)) break;
    }
    return found;
}

QString DriverText(const TAudioDeviceInfo& d, bool useInterfaceName) {
    // A device without an interface name is still matched by its driver alone.
    return useInterfaceName && !d.InterfaceName.isEmpty() ? d.Driver + d.InterfaceName : d.Driver;
}
} // namespace

void SetAudioDeviceLister(TAudioDeviceLister lister) {
    std::lock_guard lock(gListerLock);
    gLister = std::move(lister);
}

// The result is an index into the list for the device's own method. -1 covers both an unused
// method and a device that is not found now.
int TOutputDevice::GetDeviceIdx(bool useInterfaceName) const {
    const QString id = DeviceID(), name = DeviceName2();
    auto all = [](const TAudioDeviceInfo&) { return true; };
    switch (Method()) {
    case 0: {
        // The two reserved identifiers are answered before the devices are listed. Output uses 1
        // for the default device because 0 means no sound.
        if (SameText(id, QStringLiteral(":default"))) return 1;
        if (SameText(id, QStringLiteral(":decode"))) return 0;
        const auto devices = ListDevices(0, false);
        return FindDevice(
            devices, id, name, [&](const TAudioDeviceInfo& d) { return DriverText(d, useInterfaceName); },
            all);
    }
    case 1:
        return FindDevice(
            ListDevices(1, false), id, name, [](const TAudioDeviceInfo& d) { return d.Id; },
            [](const TAudioDeviceInfo& d) { return d.Enabled && !d.IsInput; });
    case 2:
        return FindDevice(
            ListDevices(2, false), id, name, [](const TAudioDeviceInfo& d) { return d.Driver; }, all);
    default:
        return -1;
    }
}

// Works like the output lookup, but some failures have their own codes: -2 for methods 0 and 3, -3
// for method 1. Method 2 and unknown methods give -1, so callers should test for any negative
// value.
int TInputDevice::GetDeviceIdx(bool useInterfaceName) const {
    const QString id = DeviceID(), name = DeviceName2();
    auto all = [](const TAudioDeviceInfo&) { return true; };
    switch (Method()) {
    case 0:
    // Method 3 searches the same recording list as method 0.
    case 3: {
        // The default is 0 here, not 1 as for outputs.
        if (SameText(id, QStringLiteral(":default"))) return 0;
        const int i = FindDevice(
            ListDevices(0, true), id, name,
            [&](const TAudioDeviceInfo& d) { return DriverText(d, useInterfaceName); }, all);
        return i < 0 ? -2 : i;
    }
    case 1: {
        const int i = FindDevice(
            ListDevices(1, true), id, name, [](const TAudioDeviceInfo& d) { return d.Id; },
            [](const TAudioDeviceInfo& d) { return d.Enabled && d.IsInput && !d.IsLoopback; });
        return i < 0 ? -3 : i;
    }
    case 2:
        return FindDevice(
            ListDevices(2, true), id, name, [](const TAudioDeviceInfo& d) { return d.Driver; }, all);
    default:
        return -1;
    }
}

// ---------------------------------------------------------------- lists

std::vector<int> TMyColumns::GetOrderArray() const {
    // Values follow the collection's order, as in GetWidthArray, so the same position in both
    // results refers to the same column.
    std::vector<int> v;
    for (const TMyColumn& c : *this)
        v.push_back(c.Idx());
    return v;
}

std::vector<int> TMyColumns::GetWidthArray() const {
    std::vector<int> v;
    for (const TMyColumn& c : *this)
        v.push_back(c.Width());
    return v;
}

void TPlaylistTab::AssignTo(TPlaylistTab& dest) const {
    dest.Caption = Caption();
    dest.FileName = FileName();
    dest.TabType = TabType();
}

// ---------------------------------------------------------------- DSP chain

TDSPItemC::TDSPItemC() = default;
TDSPItemC::~TDSPItemC() = default;

void TDSPItemC::AssignTo(TDSPItemC& dest) const {
    dest.T = T();
    dest.DispName = DispName();
    dest.PluginPath = PluginPath();
    dest.PluginType = PluginType();
    dest.IntDSPKind = IntDSPKind();
    dest.H = H;
}

// ---------------------------------------------------------------- screen

namespace {
// Zero or less means no override, and the measured DPI is used.
std::atomic<int> gDpiOverride{0};
} // namespace

int SettingsScreenDpi() {
    const int o = gDpiOverride.load();
    return o > 0 ? o : ScreenDpi();
}

int DisplaySize(bool width) {
    // The cast gives null both without an application and with one that has no GUI, where asking
    // for a screen is not possible. Such runs get 1024 by 768.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!screen) return width ? 1024 : 768;
    return width ? screen->size().width() : screen->size().height();
}

void SetSettingsScreenDpiOverride(int dpi) {
    gDpiOverride = dpi;
}

void RescaleFont(TKxFont& font, int fromDpi, int toDpi) {
    // An unknown source DPI leaves the height as stored, since there is no ratio to apply.
    if (fromDpi <= 0 || fromDpi == toDpi) return;
    // Rounded half away from zero, as the stored heights were computed.
    font.Height = int(std::lround(double(font.Height()) * toDpi / fromDpi));
}

// ---------------------------------------------------------------- style

TOVStyle::TOVStyle() {
    // The base fonts get their colour first because the fonts below are copied from them. Each
    // copy is adjusted only after its Assign, which would otherwise overwrite the changes.
    for (auto* f : {&MainFont, &AuxFont, &CountersFont, &WindowFont})
        (*f)->Color = clBlack;
    PlayingFont->Assign(*MainFont);
    PlayingFont->Style.Include(fsBold);
    PlayingFont->Color = clNone;
    PlayedFont->Assign(*MainFont);
    PlayedFont->Color = clNone;
    CartWallFont->Assign(*WindowFont);
}

QString TOVStyle::GetFN(const QString& name) {
    return DataFolder() + QStringLiteral("Style/") + name + QStringLiteral(".ovstyle");
}

bool TOVStyle::Read(const QString& name) {
    const QString fn = GetFN(name);
    // Has to come before the load, so that a usable backup is back in place when the style file is
    // opened.
    RestoreFromBackup(fn, true);
    // Defaults means no stored style was read, so the fonts are not rescaled and the caller gets
    // false.
    if (LoadSettings(*this, fn) == TSettingsSource::Defaults) return false;
    const int screen = SettingsScreenDpi();
    for (auto* f : {&MainFont, &CountersFont, &WindowFont, &AuxFont, &PlayingFont, &PlayedFont})
        RescaleFont(**f, SavedDPI(), screen);
    // The heights now fit this screen, so the DPI must say so; otherwise a later rescale would
    // apply the ratio twice.
    SavedDPI = screen;
    return true;
}

bool TOVStyle::Save(const QString& name) {
    // Set before writing, so the file records the DPI its font heights belong to and Read can
    // convert them on another screen.
    SavedDPI = SettingsScreenDpi();
    try {
        SaveSettings(*this, GetFN(name));
        return true;
    } catch (const std::exception& e) {
        ReportFileProblem(TFileReportKind::Error, QStringLiteral("Error"),
                          QStringLiteral("Error saving style file: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void TOVStyle::Delete(const QString& name) {
    const QString fn = GetFN(name);
    QFile::remove(fn);
    // The backup must go too, or a later Read of the same name could bring the deleted style back.
    QFile::remove(BackupName(fn));
}

} // namespace kx
