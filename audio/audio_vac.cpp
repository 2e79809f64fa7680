/*
 * Brings back missing null sinks by running pactl as a child process. RecreateVirtualSoundCards
 * first lists the sinks that exist, filters them through VacSinks, and then loads one module for
 * each valid name not among them. The same name check applies to pactl's output, the stored
 * setting and the names about to be loaded.
 */
#include "audio/audio_vac.h"

#include <QtCore/QProcess>

namespace kx {

namespace {

const QString kVacPrefix = QStringLiteral("orvalis_vac_");

// Accepts the prefix followed by one or more ASCII digits: the suffix 12 passes, an empty one or
// 1a does not.
bool IsVacName(const QString& name) {
    if (!name.startsWith(kVacPrefix) || name.size() == kVacPrefix.size()) return false;
    for (qsizetype i = kVacPrefix.size(); i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9') return false;
    return true;
}

// Runs pactl; false when it cannot start, fails or outlasts the bound.
bool RunPactl(const QStringList& args, int timeoutMs, QString* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    // The time limit applies to starting and to finishing separately.
    if (!p.waitForStarted(timeoutMs)) return false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Lets the killed child end before its QProcess is destroyed.
        p.waitForFinished(1000);
        return false;
    }
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

QStringList VacSinks(const QString& pactlSinks) {
    QStringList out;
    for (const QString& line : pactlSinks.split('\n', Qt::SkipEmptyParts)) {
        // The short list separates its columns with tabs; the sink name is the second.
        const QStringList f = line.split('\t');
        if (f.size() > 1 && IsVacName(f[1])) out << f[1];
    }
    return out;
}

QStringList VacNamesFromSetting(const QString& setting) {
    QStringList out;
    for (const QString& part : setting.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (IsVacName(name) && !out.contains(name)) out << name;
    }
    return out;
}

QStringList RecreateVirtualSoundCards(const QStringList& names, int timeoutMs) {
    QStringList loaded;
    if (names.isEmpty()) return loaded;
    QString sinks;
    // Without the list it is unknown which cards exist, so none is loaded.
    if (!RunPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, timeoutMs,
                  &sinks))
        return loaded;
    const QStringList present = VacSinks(sinks);
    for (const QString& name : names) {
        // Only our own names reach the command line, as one argument each.
        if (!IsVacName(name) || present.contains(name) || loaded.contains(name)) continue;
        if (RunPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=") + name,
                      QStringLiteral("sink_properties=device.description=") + name},
                     timeoutMs))
            loaded << name;
    }
    return loaded;
}

} // namespace kx
