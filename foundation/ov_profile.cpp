#include "foundation/ov_profile.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_keycodes.h"
#include "foundation/ov_settings.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QFileInfo>
#include <QtCore/Qt>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace kx {

const TEnumNames kAJConditionFieldNames{"cfArtist", "cfGenre", "cfComment", "cfPath"};
const TEnumNames kAJConditionRuleNames{"crStarts",      "crEnds",   "crContains",
                                       "crNotContains", "crEquals", "crNotEquals"};
const TEnumNames kAJPosTypeNames{"ptStartAt", "ptEndAt"};
const TEnumNames kAJPosSpecialNames{"psNone", "psIntro", "psFadeIn"};

const int kDefaultHotKeys[kHotKeyCount] = {0,  80,  83,  78, 66, 82,  77,  84, 32,
                                           13, 188, 190, 1,  1,  119, 117, 88, -68};

// ---------------------------------------------------------------- hot keys

namespace {
struct TKeyPair {
    int Vk;
    int Qt;
};
// Virtual-key codes of the keys a hot key can be, and their Qt keys. Letters
// and digits share their codes and are handled apart. The main keyboard's
// "-" and "/" come before the keypad's: a Qt key finds its main code first.
const TKeyPair kKeyTable[] = {
    {8, Qt::Key_Backspace},    {9, Qt::Key_Tab},
    {13, Qt::Key_Return},      {19, Qt::Key_Pause},
    {20, Qt::Key_CapsLock},    {27, Qt::Key_Escape},
    {32, Qt::Key_Space},       {33, Qt::Key_PageUp},
    {34, Qt::Key_PageDown},    {35, Qt::Key_End},
    {36, Qt::Key_Home},        {37, Qt::Key_Left},
    {38, Qt::Key_Up},          {39, Qt::Key_Right},
    {40, Qt::Key_Down},        {44, Qt::Key_Print},
    {45, Qt::Key_Insert},      {46, Qt::Key_Delete},
    {189, Qt::Key_Minus},      {191, Qt::Key_Slash},
    {106, Qt::Key_Asterisk},   {107, Qt::Key_Plus},
    {109, Qt::Key_Minus},      {111, Qt::Key_Slash},
    {144, Qt::Key_NumLock},    {145, Qt::Key_ScrollLock},
    {186, Qt::Key_Semicolon},  {187, Qt::Key_Equal},
    {188, Qt::Key_Comma},      {190, Qt::Key_Period},
    {192, Qt::Key_QuoteLeft},  {219, Qt::Key_BracketLeft},
    {220, Qt::Key_Backslash},  {221, Qt::Key_BracketRight},
    {222, Qt::Key_Apostrophe}, {13, Qt::Key_Enter},
    {110, Qt::Key_Period},
    // the modifier keys themselves (the cart walls' modifier stamps)
    {16, Qt::Key_Shift},       {17, Qt::Key_Control},
    {18, Qt::Key_Alt},
};
} // namespace

int VirtualKeyToQtKey(int vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk; // Qt::Key_A…, Key_0… alike
    if (vk >= 0x60 && vk <= 0x69) return Qt::Key_0 + (vk - 0x60);        // numeric keypad digits
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);       // F1 … F24
    for (const TKeyPair& p : kKeyTable)
        if (p.Vk == vk) return p.Qt;
    return 0;
}

int QtKeyToVirtualKey(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
    for (const TKeyPair& p : kKeyTable)
        if (p.Qt == qtKey) return p.Vk;
    return 0;
}

int KeyEventToVirtualKey(int qtKey, bool keypad) {
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
        switch (qtKey) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma: // the decimal key of some layouts
            return 110;
        case Qt::Key_Slash:
            return 111;
        default:
            break;
        }
    }
    return QtKeyToVirtualKey(qtKey);
}

void AssignHotKey(TIntegerArr& hotKeys, int position, int key) {
    for (int i = 0; i < hotKeys.Count(); ++i)
        if (i != position && key != 0 && std::abs(int64_t(hotKeys[i].Value())) == std::abs(int64_t(key)))
            hotKeys[i].Value = 0; // widened: the absolute value of the lowest int does not fit an int
    if (position >= 0 && position < hotKeys.Count()) hotKeys[position].Value = key;
}

// ---------------------------------------------------------------- screen

namespace {
std::atomic<int> gScreenW{0}, gScreenH{0};
} // namespace

int SettingsScreenSize(bool width) {
    const int o = width ? gScreenW.load() : gScreenH.load();
    return o > 0 ? o : DisplaySize(width);
}

void SetSettingsScreenSizeOverride(int width, int height) {
    gScreenW = width;
    gScreenH = height;
}

int DefaultFormSize(bool width) {
    const int side = SettingsScreenSize(width) * 3 / 4;
    return std::max(side, width ? 800 : 634);
}

// ---------------------------------------------------------------- profile

TProfile::TProfile() {
    MainFont->Name = "Tahoma";
    MainFont->Height = -11;
    MainFont->Color = clBlack;
    MainFont->Style = 0;
    for (auto* f : {&PlayingFont, &PlayedFont, &NotesFont, &WindowFont, &CountersFont, &AuxFont})
        (*f)->Assign(*MainFont);
    PlayingFont->Style.Include(fsBold);
    CountersFont->Height = -13;
    CountersFont->Style.Include(fsBold);
    CartWallFont->Assign(*WindowFont);

    static const int schedule[][2] = {{80, 0}, {70, 1},  {65, 2}, {20, 3}, {20, 4},
                                      {20, 5}, {100, 6}, {60, 7}, {65, 8}, {70, 9}};
    for (const auto& c : schedule) {
        TMyColumn& col = Col_Schedule->Add();
        col.Width = c[0];
        col.Idx = c[1];
    }
    PlaylistTabs->Add().Caption = "Playlist 1";
    PlaylistTabs->Add().Caption = "Playlist 2";
    CompleteHotKeys();
    FileTypes->MakeDefaults();
    FileTypes->Init();
    // The "Windows 10" first-run style belongs to that system only.
    TabSize = 27;
    RescaleFonts();
}

void TProfile::RescaleFonts() {
    const int screen = SettingsScreenDpi();
    for (auto* f : {&NotesFont, &MainFont, &CountersFont, &WindowFont, &AuxFont, &PlayingFont, &PlayedFont})
        RescaleFont(**f, SavedDPI(), screen);
    SavedDPI = screen;
}

void TProfile::CompleteHotKeys() {
    while (HotKeys->Count() < kHotKeyCount)
        HotKeys->Add().Value = kDefaultHotKeys[HotKeys->Count()];
}

bool TProfile::Read(const QString& fileName) {
    if (ReadSettingsFile(*this, fileName) == TSettingsSource::Defaults) {
        FFailedFile = QFileInfo::exists(fileName) ? fileName : QString();
        return false;
    }
    FFailedFile.clear();
    RescaleFonts();
    CompleteHotKeys();
    return true;
}

bool TProfile::Save(const QString& fileName) {
    if (!FFailedFile.isEmpty() && fileName == FFailedFile && QFileInfo::exists(fileName)) {
        ReportFileProblem(TFileReportKind::Error, QStringLiteral("Error"),
                          QStringLiteral("Error saving profile: %1.")
                              .arg(QStringLiteral("the profile \"%1\" could not be read and is kept as it is")
                                       .arg(fileName)));
        return false;
    }
    SavedDPI = SettingsScreenDpi();
    return SaveSettingsFile(*this, fileName, QStringLiteral("Error saving profile: %1."), false);
}

bool TProfile::ApplyStyle(const QString& name) {
    if (!QFileInfo::exists(TOVStyle::GetFN(name))) return false;
    TOVStyle style;
    try {
        if (!style.Read(name)) return false;
    } catch (const std::exception&) {
        return false;
    }
    MainFont->Assign(*style.MainFont);
    AuxFont->Assign(*style.AuxFont);
    CountersFont->Assign(*style.CountersFont);
    PlayingFont->Assign(*style.PlayingFont);
    PlayedFont->Assign(*style.PlayedFont);
    WindowFont->Assign(*style.WindowFont);
    PlayingBg = style.PlayingBackground();
    PlayedBg = style.PlayedBackground();
    PlaylistBg = style.PlaylistBg();
    WindowColor = style.WindowColor();
    SplitterColor = style.SplitterColor();
    TabsColor = style.TabsColor();
    ListsColor = style.ListsColor();
    FrameColor = style.FrameColor();
    PlaybackButtonStyle = style.PlaybackButtonStyle();
    SavedDPI = style.SavedDPI();
    WindowStyle = "Windows";
    return true;
}

TProfileStd::TProfileStd() {
    for (int i = 0; i < 10; ++i)
        Jingles->Add();
}

// ---------------------------------------------------------------- columns

void ApplyColumnLayout(const TMyColumns& layout, TColumnView& view) {
    const int n = view.ColumnCount();
    if (n >= layout.Count()) {
        // Each item is a position: the column shown there and its width (as
        // SaveColumnLayout writes them), so a width goes to the column its
        // item names; an item naming no column, or one named before, gives
        // its width to the column of its own index.
        std::vector<bool> named(size_t(n), false);
        for (int i = 0; i < layout.Count(); ++i) {
            int col = layout[i].Idx();
            if (col < 0 || col >= n || named[size_t(col)]) col = i;
            named[size_t(col)] = true;
            view.SetColumnWidth(col, layout[i].Width());
        }
    }
    std::vector<int> order = layout.GetOrderArray();
    if (int(order.size()) < n)
        for (int i = 0; i < n; ++i)
            if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    if (int(order.size()) == n) view.SetColumnOrder(order);
}

void SaveColumnLayout(TMyColumns& layout, const TColumnView& view) {
    layout.Clear();
    const std::vector<int> order = view.ColumnOrder();
    for (int pos = 0; pos < view.ColumnCount(); ++pos) {
        TMyColumn& c = layout.Add();
        const int idx = pos < int(order.size()) ? order[size_t(pos)] : pos;
        c.Idx = idx;
        c.Width = view.ColumnWidth(idx);
        if (pos == 0) c.Version = 1;
    }
}

void HideOnePixelColumns(TColumnView& view) {
    std::vector<int> order = view.ColumnOrder();
    for (int i = 0; i < view.ColumnCount(); ++i) {
        if (view.ColumnWidth(i) != 1) continue;
        view.SetColumnWidth(i, 0);
        MoveToFront(order, i);
    }
    view.SetColumnOrder(order);
}

void MoveToFront(std::vector<int>& values, int key) {
    const auto it = std::find(values.begin(), values.end(), key);
    if (it != values.end()) std::rotate(values.begin(), it, it + 1);
}

void MoveToEnd(std::vector<int>& values, int key) {
    const auto it = std::find(values.begin(), values.end(), key);
    if (it != values.end()) std::rotate(it, it + 1, values.end());
}

} // namespace kx
