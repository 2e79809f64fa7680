/*
 * Gives the program's windows their texts, positions and file operations. The message texts live
 * in one table shared by the whole process: it starts with built-in texts, LoadBaseStrings
 * overwrites them and BaseString reads them, so a text fetched before loading is the built-in one.
 * The centring code keeps the arithmetic in functions on plain sizes and rectangles, and thin
 * wrappers feed them from real widgets. Moving files tries a rename first and falls back to
 * copying when the kernel reports different file systems.
 */
#include "base/base_helpers.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_translate.h"
#include "platform/system/kx_shell.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>

namespace kx {

QString GetGenderName(int value) {
    // The language string numbers are not consecutive (20 is followed by 23), hence a table and
    // not an offset. The range test below guards the index.
    static constexpr int kStrings[] = {17, 18, 19, 20, 23, 24, 25};
    if (value < 0 || value > 6) return {};
    return LangStr(kStrings[value]);
}

QString FormatDayMonth(const QString& stored) {
    const QString text = stored.trimmed();
    if (text.size() < 10) return {};
    const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return {};
    // The rest is not parsed as a time. It only has to begin with a blank or a "T", so "2024-03-05
    // 10:00:00" passes while "2024-03-051" is refused.
    if (text.size() > 10) {
        const QString rest = text.mid(10);
        if (rest[0] != u' ' && rest[0] != u'T') return {};
    }
    return QLocale().monthName(d.month(), QLocale::ShortFormat) + u' ' +
           QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
}

namespace {
struct TBaseStringDef {
    const char* Key;
    QString Text;
};
// The entries must stand in the order of the TBaseString values, since BaseString uses the value
// as the index. A new message needs a value there, an entry here and a larger array size.
std::array<TBaseStringDef, 8>& BaseStrings() {
    static std::array<TBaseStringDef, 8> strings{{
        {"_p_addtracks", QStringLiteral("Добавление треков...")},
        {"_p_scanfolders", QStringLiteral("Сканирование папок...")},
        {"_p_readtags", QStringLiteral("Чтение тегов...")},
        {"_p_counttime", QStringLiteral("Подсчет времени...")},
        {"_ask_delfile", QStringLiteral("Удалить файл?")},
        {"_ask_savebase", QStringLiteral("База не сохранена! Сохранить?")},
        {"_ask_checkbase", QStringLiteral("Эта операция удалит из базы информацию о файлах, которых больше нет на "
                                          "диске. Продолжить?")},
        {"_str1", QStringLiteral(" записей было удалено")},
    }};
    return strings;
}
} // namespace

QString BaseString(TBaseString key) {
    return BaseStrings()[size_t(key)].Text;
}

void LoadBaseStrings(const QString& langFile) {
    if (!QFileInfo::exists(langFile)) return;
    const TKxIniFile ini(langFile);
    // The present text is passed as the default. After a second load, a key absent from the new
    // file therefore keeps the text of the file loaded before, not the built-in one.
    for (auto& s : BaseStrings())
        s.Text = DequoteLangValue(ini.ReadString(QStringLiteral("Strings"), QLatin1String(s.Key), s.Text));
}

QString BaseLangFileName() {
    return QFileInfo(GetLangFileName()).path() + QStringLiteral("/lang_b.ini");
}

void TranslateBaseForm(QWidget* form, const QString& section) {
    const QString file = BaseLangFileName();
    if (QFileInfo::exists(file)) TranslateForm(form, file, section, false, QStringLiteral("Caption"));
}

QString GetGenreListFileName() {
    return DataFolder() + QStringLiteral("genre.lst");
}
QString GetLanguageListFileName() {
    return DataFolder() + QStringLiteral("language.lst");
}

// On a monitor the result is not limited, so a form larger than the monitor starts outside it. A
// form 800 wide on a monitor 1920 wide with its left edge at 1920 gets x = 960 - 400 + 1920 =
// 2480.
QPoint CenterFormPos(const QSize& form, const QRect& monitor, const QRect& workArea) {
    if (!monitor.isEmpty())
        return {monitor.width() / 2 - form.width() / 2 + monitor.left(),
                monitor.height() / 2 - form.height() / 2 + monitor.top()};
    return {std::max(0, workArea.width() / 2 - form.width() / 2),
            std::max(0, workArea.height() / 2 - form.height() / 2)};
}

void CenterForm(QWidget* form, const QRect& monitor) {
    if (!form) return;
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect();
    // The frame size counts the window's title bar and borders where they are known. Without any
    // screen the work area is empty and the form goes to 0, 0.
    form->move(CenterFormPos(form->frameGeometry().size(), monitor, work));
}

QPoint CenterOverPos(const QSize& a, const QRect& b, const QSize& screen) {
    const int x = b.left() + (b.width() - a.width()) / 2;
    const int y = b.top() + (b.height() - a.height()) / 2;
    // The inner max keeps the upper limit from falling below 0, which std::clamp requires. A
    // window wider than the screen thus lands at 0, with its left edge visible.
    return {std::clamp(x, 0, std::max(0, screen.width() - a.width())),
            std::clamp(y, 0, std::max(0, screen.height() - a.height()))};
}

void CenterWindowOver(QWidget* a, const QWidget* b) {
    if (!a || !b) return;
    const QScreen* screen = b->screen() ? b->screen() : QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(a->width(), a->height());
    a->move(CenterOverPos(a->frameGeometry().size(), b->frameGeometry(), size));
}

bool IsModuleAllowed(const QString& code, const QString& rightsFile) {
    QFile f(rightsFile);
    // A rights file that cannot be opened restricts nothing.
    if (!f.open(QIODevice::ReadOnly)) return true;
    const QString text = QString::fromUtf8(f.readAll());
    // The two-character line end comes first in the pattern so that it counts as one break. The
    // lines are not trimmed, so a code with blanks around it does not match.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines)
        if (line.compare(code, Qt::CaseInsensitive) == 0) return false;
    return true;
}

namespace {
// A rename that never replaces an existing target.
int RenameNoReplace(const QString& from, const QString& to) {
    // The kernel tests for the target and renames in one step, so a file that appears after the
    // caller's own check is still not replaced.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

// Moves one file across file systems: copy to a temporary name beside the
// target, rename onto the target, delete the source.
int CopyAcross(const QString& source, const QString& target) {
    // The temporary name lies in the target's folder, so the final rename stays within one file
    // system and a half-written copy never carries the target name. The random part keeps parallel
    // moves apart.
    const QString temp = QFileInfo(target).path() + QStringLiteral("/.kx-move-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QFile::copy(source, temp)) return EIO;
    if (const int err = RenameNoReplace(temp, target)) {
        QFile::remove(temp);
        return err;
    }
    // The copy is already in place under the target name here. If the source cannot be deleted,
    // both files exist and the caller gets an error.
    if (!QFile::remove(source)) return EACCES;
    return 0;
}
} // namespace

// The sources are handled in order and the first failure ends the call. Files moved before it stay
// moved, so an error does not mean that nothing changed.
int MoveFilesShell(const QStringList& sources, const QString& target) {
    const bool intoFolder = QFileInfo(target).isDir();
    if (!intoFolder && sources.size() != 1) return ENOTDIR;
    for (const QString& source : sources) {
        if (!QFileInfo::exists(source)) return ENOENT;
        const QString dest = intoFolder ? QDir(target).filePath(QFileInfo(source).fileName()) : target;
        // The existence test follows links and answers false for a link whose target is gone. The
        // second test catches that case, so such a link also counts as taken.
        if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink()) return EEXIST;
        const int err = RenameNoReplace(source, dest);
        if (err == 0) continue;
        // Only a rename across file systems is worth a copy. Folders are not copied, so for them
        // the caller receives EXDEV.
        if (err != EXDEV || QFileInfo(source).isDir()) return err;
        if (const int rc = CopyAcross(source, dest)) return rc;
    }
    return 0;
}

bool OpenFolderAndSelect(const QString& path) {
    return sys::ShowItemInFileManager(path);
}

bool OpenFolderAndSelect(const QString& path, const QDBusConnection& bus) {
    return sys::ShowItemInFileManager(path, bus);
}

} // namespace kx
