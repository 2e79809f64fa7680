#pragma once
// Virtual sound cards: PulseAudio null sinks named "orvalis_vac_<n>" that
// other programs play into and record from. A loaded module lives only as
// long as the sound server, so the program keeps their names in the system
// settings ("VirtualSoundCards") and loads the missing ones at start.

#include <QtCore/QStringList>

namespace kx {

// The sink names of pactl's short sink list that are virtual cards.
QStringList VacSinks(const QString& pactlSinks);
// The stored form of the names: separated by ",".
QStringList VacNamesFromSetting(const QString& setting);
// Loads a null sink for every valid card name of names that the sound
// server lacks; pactl runs as a child with an argument list, each run
// bounded by timeoutMs. Returns the names it loaded. Without a server (or
// without pactl) nothing happens. Main thread or a worker.
QStringList RecreateVirtualSoundCards(const QStringList& names, int timeoutMs = 5000);

} // namespace kx
