/*
 * Edits the start verbs of a text file line by line and creates or removes the desktop entry that
 * launches the player at log-in. A verb change goes through Read, Set and Write on one
 * TAutoexecFile, which carries the encoding and line ending found by Read so that Write can
 * reproduce them. The autostart side derives its path from the environment and the user id, and
 * the same quoting serves both to build an entry and to recognise an older one. Both store
 * functions report a failed write through the bool result and the optional error text.
 */
#include "dialogs/ov_settingsfiles.h"

#include "toolkit/kx_safefile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

#include <exception>

namespace kx {

// ---------------------------------------------------------------- autoexec.ini

TAutoexecFile TAutoexecFile::Read(const QString& fileName) {
    // With no file to open, the caller gets the defaults: no lines, UTF-8 without a mark, CRLF
    // endings. A later Write then creates the file in that form.
    TAutoexecFile f;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return f;
    const QByteArray bytes = file.readAll();
    QString text;
    // The byte order mark is cut off before decoding, so it never becomes part of the first line,
    // where it would stop a verb from matching. Write puts it back.
    if (bytes.startsWith("\xFF\xFE")) {
        f.Encoding = TEncoding::Utf16LE;
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        f.Encoding = TEncoding::Utf16BE;
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        f.Encoding = TEncoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        text = QString::fromUtf8(bytes);
    }
    // A single CRLF makes the whole file count as CRLF, so a file with mixed endings is written
    // back uniformly. Text without any line feed, the empty file included, also counts as CRLF.
    f.Crlf = text.contains(QLatin1String("\r\n")) || !text.contains(QLatin1Char('\n'));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    f.Lines = text.split(QLatin1Char('\n'));
    // Text ending in a line break splits into one empty string too many: "a\nb\n" gives "a", "b"
    // and "". Write ends each line with a break, so keeping that last piece would add a blank line
    // on every save.
    if (!f.Lines.isEmpty() && f.Lines.last().isEmpty()) f.Lines.removeLast();
    return f;
}

bool TAutoexecFile::Has(const QString& verb) const {
    for (const QString& l : Lines)
        if (l.trimmed().compare(verb, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void TAutoexecFile::Remove(const QString& verb) {
    Lines.removeIf([&](const QString& l) { return l.trimmed().compare(verb, Qt::CaseInsensitive) == 0; });
}

// A verb already present is left where it stands, in its own spelling, so switching it on twice
// adds nothing.
void TAutoexecFile::Set(const QString& verb, bool on) {
    if (!on)
        Remove(verb);
    else if (!Has(verb))
        Lines << verb;
}

bool TAutoexecFile::Write(const QString& fileName, QString* error) const {
    const QString eol = Crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& l : Lines)
        text += l + eol;
    QByteArray bytes;
    switch (Encoding) {
    // The string encoders write no mark by default, so it is put in front by hand.
    case TEncoding::Utf16LE: bytes = QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE).encode(text); break;
    case TEncoding::Utf16BE: bytes = QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE).encode(text); break;
    case TEncoding::Utf8Bom: bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8(); break;
    case TEncoding::Utf8: bytes = text.toUtf8(); break;
    }
    try {
        WriteFileAtomic(fileName, bytes);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool StoreStartVerbs(const QString& fileName, bool startPlay, bool resumePlay, QString* error) {
    // Resume wins: with both true, "startplaylist" is removed from the file and only
    // "resumeplaylist" is kept or appended.
    if (startPlay && resumePlay) startPlay = false;
    TAutoexecFile f = TAutoexecFile::Read(fileName);
    f.Set(QStringLiteral("startplaylist"), startPlay);
    f.Set(QStringLiteral("resumeplaylist"), resumePlay);
    return f.Write(fileName, error);
}

// ---------------------------------------------------------------- autostart

QString AutostartFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored just like an unset one, because it would depend on the
    // current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString AutostartFile(const QString& userId) {
    return AutostartFolder() + QStringLiteral("/Orvalis_") + userId + QStringLiteral(".desktop");
}

// Only the presence of the file counts; its content is not looked at.
bool AutostartEnabled(const QString& userId) {
    return QFile::exists(AutostartFile(userId));
}

// Backslashes must be doubled after the quoting step, so that those added by it are doubled too.
// For example a$b%c becomes a\$b%c, then a\\$b%c, then a\\$b%%c, and finally gets its surrounding
// double quotes.
QString DesktopExecQuote(const QString& arg) {
    // Inside double quotes '"', '`', '$' and '\' are escaped with a
    // backslash; the entry's string escaping then doubles each backslash.
    QString q;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    q.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    // A literal percent sign is written twice (field codes start with one).
    q.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString AutostartEntry(const QString& programPath, int startupDelay) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orvalis\n"
                          "Comment=Radio automation\n"
                          "Exec=%1 --delay=%2\n"
                          "Terminal=false\n")
        .arg(DesktopExecQuote(programPath))
        .arg(startupDelay);
}

namespace {

// Returns the value of the first line starting with "Exec=", or an empty string when the file
// cannot be opened or has no such line.
QString ExecLine(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5)).trimmed();
    return {};
}

} // namespace

bool StoreAutostart(const QString& userId, const QString& programPath, bool on, int startupDelay, QString* error) {
    bool ok = true;
    const QDir dir(AutostartFolder());
    // The whole Exec value must equal the quoted program, so an entry that goes on with "--delay="
    // is not matched. The clean-up runs whether autostart is being switched on or off.
    const QString older = DesktopExecQuote(programPath);
    // Older entries that started the program directly.
    for (const QString& name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files))
        if (ExecLine(dir.filePath(name)).compare(older, Qt::CaseInsensitive) == 0) QFile::remove(dir.filePath(name));
    const QString file = AutostartFile(userId);
    if (on) {
        try {
            QDir().mkpath(AutostartFolder());
            WriteFileAtomic(file, AutostartEntry(programPath, startupDelay).toUtf8());
        } catch (const std::exception& e) {
            ok = false;
            if (error) *error = QString::fromLocal8Bit(e.what());
        }
    } else if (QFile::exists(file) && !QFile::remove(file)) {
        ok = false;
        if (error) *error = QStringLiteral("%1 cannot be removed").arg(file);
    }
    return ok;
}

} // namespace kx
