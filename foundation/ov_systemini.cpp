/*
 * Fills the system settings with their first-run defaults, then loads and saves them as one file
 * in the data folder. The constructors build the default equaliser bands and device lists, Read
 * loads the stored values over them and tops up the outputs, and Save settles the language folder
 * before writing.
 */
#include "foundation/ov_systemini.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QFileInfo>

namespace kx {

const TEnumNames kAddInfoStorageTypeNames{"aiNotSet", "aiAPE", "aiSQLite", "aiMySQL"};

QStringList DefaultPluginFolders() {
    return {QStringLiteral("/usr/lib/lv2/")};
}

TSystemIniBase::TSystemIniBase() {
    for (int hz : {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 18000, 20000})
        EQBands->Add().CenterFreq = float(hz);
}

TSystemIni::TSystemIni() {
    const bool newer = IsNewerSystem();
    TOutputDevice& main = OutputDevice->Add();
    // MixerFreq is already constructed here and still holds its default, so the main output starts
    // at 48000.
    main.SampleFreq = MixerFreq();
    main.Method = newer ? 1 : 0;
    main.DeviceID = newer ? ":auto" : ":default";
    main.BufSize = newer ? 75 : 500;
    OutputDevice->Add().Method = -1;
    TOutputDevice& third = OutputDevice->Add();
    third.DevType = odRegular;
    third.Method = 0;
    third.BufSize = 500;
    for (int i = 0; i < 2; ++i) {
        TOutputDevice& d = OutputDevice->Add();
        d.Method = 0;
        d.DevType = odNotUsed;
    }
    TInputDevice& in = Inputs->Add();
    in.Method = -2;
    in.KeepAlive = true;
    Inputs->Add();
    Inputs->Add();
}

QString TSystemIni::FileName() {
    return DataFolder() + QLatin1String(kFileName);
}

TSettingsSource TSystemIni::Read() {
    const TSettingsSource source = ReadSettingsFile(*this, FileName());
    // Guarantees at least seven outputs after loading: a list of five gets two more, a longer one
    // is left alone.
    while (OutputDevice->Count() < kMinOutputDevices) {
        TOutputDevice& d = OutputDevice->Add();
        d.Method = 0;
        d.DevType = odRegular;
    }
    return source;
}

bool TSystemIni::Save() {
    // Run first so that the file stores a real folder name instead of the "/" placeholder.
    GetLangDir();
    return SaveSettingsFile(*this, FileName(), QLatin1String(kFileName), true);
}

QString TSystemIni::GetLangDir() {
    // "/" means not chosen yet; once a name is stored, setup.ini is no longer consulted.
    if (LangDir() == QLatin1String("/")) {
        QString folder = QStringLiteral("En");
        const TKxIniFile setup(ProgramFolder() + QStringLiteral("setup.ini"));
        if (setup.LoadError().isEmpty()) {
            const QString chosen =
                setup.ReadString(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("En"));
            // The name must be a single existing folder under Lang; an empty name, a slash or ".."
            // leaves "En" in place.
            if (!chosen.isEmpty() && !chosen.contains(u'/') && chosen != QLatin1String("..") &&
                QFileInfo(ProgramFolder() + QStringLiteral("Lang/") + chosen).isDir())
                folder = chosen;
        }
        LangDir = folder;
    }
    return LangDir();
}

void TSystemIni::Loaded() {
    // Rewrites the stored value itself, so 5 becomes 2 and the next Save writes 2.
    if (Priority() >= 3) Priority = 2;
}

} // namespace kx
