/*
 * Supplies the shared blank track record and parses the three-field voice-insert text.
 */
#include "foundation/BaseType.h"

#include <QtCore/QStringList>

namespace kx {

const TPlaylistEntry& EmptyPlaylistEntry() {
    static const TPlaylistEntry empty = [] {
        TPlaylistEntry e;
        e.Intro = e.Outro = e.CueIn = e.CueOut = e.FadeIn = e.FadeOut = -1;
        e.MixPoint = e.HookIn = e.HookOut = e.VoiceIns = -1;
        return e;
    }();
    return empty;
}

bool TVIParams::Parse(const QString& text) {
    Reset();
    const QStringList parts = text.split(u'|');
    if (parts.size() != 3) return false;
    Path = parts[0];
    bool ok = false;
    const int position = parts[1].trimmed().toInt(&ok);
    // Reset ran first, so a field that is not a number keeps its default: "a.mp3|x|50" gives
    // position 0 and probability 50.
    if (ok) Position = position;
    const int probability = parts[2].trimmed().toInt(&ok);
    if (ok) Probability = probability;
    return true;
}

} // namespace kx
