#pragma once
// What the settings dialog keeps outside the settings objects: the start
// verbs of "autoexec.ini", the desktop's autostart entry and the process
// priority. No display needed; main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

// ---- autoexec.ini: one verb per line

struct TAutoexecFile {
    QStringList Lines;
    enum class TEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE } Encoding = TEncoding::Utf8;
    bool Crlf = true;
    // Reads the file; a missing or unreadable file gives no lines.
    static TAutoexecFile Read(const QString& fileName);
    bool Has(const QString& verb) const; // a line equal to verb, case-insensitive, blanks trimmed
    void Remove(const QString& verb);    // every such line
    void Set(const QString& verb, bool on); // removed when off; appended at the end when on and absent
    // Writes atomically in the encoding read; false with error set on failure.
    bool Write(const QString& fileName, QString* error) const;
};

// The start verbs as the dialog stores them: both checked keeps only
// "resumeplaylist"; other lines and their order stay. False with error set
// when the file cannot be written.
bool StoreStartVerbs(const QString& fileName, bool startPlay, bool resumePlay, QString* error);

// ---- autostart at log-in

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
QString AutostartFolder();
// "Orvalis_<userId>.desktop" in it.
QString AutostartFile(const QString& userId);
bool AutostartEnabled(const QString& userId);
// A desktop-entry Exec argument quoted by the desktop-entry rules.
QString DesktopExecQuote(const QString& arg);
// The entry's text: Exec = the quoted program and "--delay=<delay>".
QString AutostartEntry(const QString& programPath, int startupDelay);
// Removes older entries (autostart files whose Exec is the quoted program
// alone), then writes or removes the entry. False with error set on a
// failure (the other steps still run).
bool StoreAutostart(const QString& userId, const QString& programPath, bool on, int startupDelay, QString* error);

} // namespace kx
