#include "foundation/ov_translate.h"

#include "foundation/ov_hostsettings.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QMetaProperty>
#include <QtCore/QStringList>
#include <QtGui/QAction>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <array>
#include <mutex>

namespace kx {

namespace {

const std::array<const char*, kLangStringCount>& BuiltIn() {
    static const std::array<const char*, kLangStringCount> texts = [] {
        std::array<const char*, kLangStringCount> t{};
        t.fill("");
        t[0] = "Ошибка: генератор не запущен!";
        t[1] = "Сохранить текущий плейлист?";
        t[2] = "Ошибка: база не запущена! Функция поиска в базе будет недоступна.";
        t[3] = "Треков";
        t[4] = "Больше ничего не найдено!";
        t[5] = "Детектор тишины";
        t[6] = "Приоритет";
        t[7] = "Bкл";  // Latin B
        t[8] = "Bыкл"; // Latin B
        t[9] = "Настройки вступят в силу после перезапуска программы.";
        t[10] = "Внимание! Удалятся файлы с диска. Продолжить?";
        t[12] = "Ошибка: не введено имя файла или команды!";
        t[13] = "Ошибка: плейлист не может быть запущен поверх эфира!";
        t[18] = "Male";
        t[19] = "Female";
        t[20] = "Group";
        t[21] = "Last repeat: ";
        t[22] = "Playing time left:";
        t[23] = "Male Group";
        t[24] = "Female Group";
        t[25] = "Duet";
        t[26] = "(All)";
        t[28] = "You don't have permission to perform this action.";
        t[29] = "Error playing file (code %d: \"%s\"). Please check \"Prelisten\" device settings. Do you "
                "want to "
                "open Settings window now?";
        t[30] = "Not found.";
        t[31] = "Are you sure?";
        t[32] = "Warning: expiration date is in the past. The event will not be removed. Proceed?";
        t[33] = "Настройки вступят в силу после перезапуска программы. Перезапустить сейчас?";
        t[34] = "S|M|T|W|T|F|S";
        t[35] =
            "Unable to initialize playback device for preview (PFL). Please click the Help button for more "
            "information. ";
        t[36] = "Please save music library before using this feature.";
        t[37] = "Please save preset before using this feature.";
        t[38] = "File already exists. Overwrite?";
        t[39] = "Current";
        t[40] = "Peak";
        t[41] = "Sorry, events in the list cannot be dragged when one or more groups are currently minimized "
                "or if "
                "the filter is active.";
        t[42] = "Est. duration";
        t[43] = "Virtual sound cards installed: %d";
        t[44] = "Please wait...";
        t[45] =
            "Main sound card cannot be initialized. Please check the sound card configuration.\r\nClick "
            "\"Yes\" "
            "to use the default sound card, \"No\" to open the settings window, or \"Cancel\" to do nothing.";
        t[46] = "> right-click: seek \r\n> middle-click: switch mode";
        t[47] = "Encoder settings have been changed. Reconnection required for the changes to take effect. "
                "Reconnect now?";
        t[48] = "File type identifier can not be empty.";
        t[49] = "Ads were changed but playlists and events were not updated. Update now?";
        t[50] = "Rule condition value can not be empty.";
        t[51] = "d";
        t[52] = "h";
        t[53] = "m";
        t[55] = "The minutes string is incorrect.";
        t[56] = "Save profile";
        t[57] = "Profile name:";
        t[58] = "Screen reader mode";
        t[59] = "enabled";
        t[60] = "disabled";
        t[61] = "Please restart Orvalis.";
        t[62] = "Orvalis needs to be closed in order to install an update. Proceed?";
        t[63] = "Are you sure you want to turn off broadcasting?";
        return t;
    }();
    return texts;
}

std::mutex gLangLock; // guards the language-string table
std::array<QString, kLangStringCount>& Table() {
    static std::array<QString, kLangStringCount> table = [] {
        std::array<QString, kLangStringCount> t;
        for (int i = 0; i < kLangStringCount; ++i)
            t[size_t(i)] = QString::fromUtf8(BuiltIn()[size_t(i)]);
        return t;
    }();
    return table;
}

// The string property that a "Caption" or "Hint" of the file addresses.
const char* PropertyFor(const QObject* o, const QString& propName) {
    if (propName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
        return o->metaObject()->indexOfProperty("toolTip") >= 0 ? "toolTip" : nullptr;
    if (propName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
        for (const char* p : {"text", "title"})
            if (int i = o->metaObject()->indexOfProperty(p);
                i >= 0 && o->metaObject()->property(i).isWritable() &&
                o->metaObject()->property(i).metaType().id() == QMetaType::QString)
                return p;
        return nullptr;
    }
    const QByteArray name = propName.toLatin1();
    const int i = o->metaObject()->indexOfProperty(name.constData());
    return i >= 0 ? o->metaObject()->property(i).name() : nullptr;
}

bool IsFrame(const QObject* o) {
    return o->property("kxFrame").toBool();
}

// Whether o lies on a frame below the window (not counting the window).
bool OnFrame(const QObject* o, const QObject* window) {
    for (const QObject* p = o->parent(); p && p != window; p = p->parent())
        if (IsFrame(p)) return true;
    return false;
}

void SetText(QObject* o, const QString& propName, const QString& value) {
    if (const char* p = PropertyFor(o, propName)) o->setProperty(p, value);
}

} // namespace

QString ResolveLangDir() {
    const auto host = HostSettings();
    QString dir = host->LangDir;
    if (dir != QLatin1String("/")) return dir;
    dir = QStringLiteral("En");
    TKxIniFile setup(host->ProgramFolder + QStringLiteral("setup.ini"));
    if (setup.LoadError().isEmpty()) {
        const QString lang =
            setup.ReadString(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("En"));
        if (!lang.isEmpty() && !lang.contains(u'/') && !lang.contains(u'\\') && lang != QLatin1String("..") &&
            QDir(host->ProgramFolder + QStringLiteral("Lang/") + lang).exists())
            dir = lang;
    }
    if (host->StoreLangDir) host->StoreLangDir(dir);
    return dir;
}

QString GetLangFileName() {
    return HostSettings()->ProgramFolder + QStringLiteral("Lang/") + ResolveLangDir() +
           QStringLiteral("/lang.ini");
}

QString DequoteLangValue(const QString& value) {
    if (!value.startsWith(u'\'')) return value;
    QString out;
    for (int i = 1; i < value.size(); ++i) {
        if (value[i] == u'\'') {
            if (i + 1 < value.size() && value[i + 1] == u'\'') {
                out += u'\'';
                ++i;
                continue;
            }
            return out;
        }
        out += value[i];
    }
    return out;
}

void TranslateForm(QWidget* window, const QString& fileName, const QString& section, bool withFrames,
                   const QString& propName) {
    if (!window) return;
    const TKxIniFile ini(fileName);
    QHash<QString, QString> table;
    const QLatin1String tsSection("TranslationStrings");
    for (const QString& key : ini.ReadSection(tsSection)) {
        const QString v = DequoteLangValue(ini.ReadString(tsSection, key));
        if (!v.isEmpty()) table.insert(key, v);
    }

    auto inScope = [&](const QObject* o) { return withFrames || !OnFrame(o, window); };

    for (const QString& key : ini.ReadSection(section)) {
        if (key == QLatin1String("@")) {
            if (window->isWindow()) window->setWindowTitle(DequoteLangValue(ini.ReadString(section, key)));
            continue;
        }
        const QString value = DequoteLangValue(ini.ReadString(section, key));
        for (QObject* o : window->findChildren<QObject*>(key))
            if (inScope(o)) SetText(o, propName, value);
    }

    if (table.isEmpty()) return;
    for (QObject* o : window->findChildren<QObject*>()) {
        if (!inScope(o) || !(o->isWidgetType() || qobject_cast<QAction*>(o))) continue;
        const char* p = PropertyFor(o, propName);
        if (!p) continue;
        const auto it = table.constFind(o->property(p).toString());
        if (it != table.constEnd()) o->setProperty(p, *it);
    }
}

void TranslateWindow(QWidget* window, const QString& section) {
    TranslateForm(window, GetLangFileName(), section, false, QStringLiteral("Caption"));
}

void LoadLangStrings(const QString& fileName) {
    const TKxIniFile ini(fileName);
    std::array<QString, kLangStringCount> t;
    const QLatin1String sec("Strings");
    for (int i = 0; i < kLangStringCount; ++i) {
        const QString key = QStringLiteral("s%1").arg(i);
        QString v;
        if (ini.ValueExists(sec, key)) {
            v = ini.ReadString(sec, key);
            // The language strings' reader strips one quote at each end.
            if (v.startsWith(u'\'')) {
                v.remove(0, 1);
                if (v.endsWith(u'\'')) v.chop(1);
            }
        } else {
            v = QString::fromUtf8(BuiltIn()[size_t(i)]);
        }
        v.replace(u'\t', QLatin1String("\r\n"));
        t[size_t(i)] = v;
    }
    std::lock_guard lock(gLangLock);
    Table() = std::move(t);
}

QString LangStr(int index) {
    if (index < 0 || index >= kLangStringCount) return {};
    std::lock_guard lock(gLangLock);
    return Table()[size_t(index)];
}

QString BuiltInLangStr(int index) {
    return index >= 0 && index < kLangStringCount ? QString::fromUtf8(BuiltIn()[size_t(index)]) : QString();
}

void PrepareDialog(QWidget* dialog) {
    const auto host = HostSettings();
    if (!dialog || !host->ProfileLoaded || host->AuxFontName.isEmpty()) return;
    QFont f = dialog->font();
    f.setFamily(host->AuxFontName);
    if (host->AuxFontSize > 0) f.setPointSize(host->AuxFontSize);
    dialog->setFont(f);
}

void ApplySystemDialogFont(QWidget* dialog) {
    if (dialog) ApplySystemUIFont(dialog);
}

} // namespace kx
