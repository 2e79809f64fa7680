#pragma once
// Audio fixtures made with sox at test time, and what FFmpeg says of them.
#include "tests/support/kx_testutil.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

namespace audiotest {

inline QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// sox -n <name> synth ... ; returns the path (made once).
inline QString Sox(const QString& name, const QStringList& effects) {
    const QString path = Dir().filePath(name);
    if (!QFile::exists(path)) {
        QStringList args = {"-n", "-r", "48000", "-c", "2", "-b", "16", path};
        args += effects;
        kx::test::RunTool("sox", args);
    }
    return path;
}

// silence_end of the first and silence_start of the last silence FFmpeg finds.
struct TSilence {
    double firstEnd = -1, lastStart = -1;
};
inline TSilence FfmpegSilence(const QString& path, int noiseDb) {
    const auto r = kx::test::RunTool(
        "ffmpeg", {"-hide_banner", "-nostats", "-i", path, "-af",
                   QStringLiteral("silencedetect=noise=%1dB:d=0.005").arg(noiseDb), "-f", "null", "-"});
    const QString err = QString::fromUtf8(r.err);
    TSilence s;
    QRegularExpression endRe("silence_end: ([0-9.]+)"), startRe("silence_start: ([0-9.]+)");
    auto m = endRe.match(err);
    if (m.hasMatch()) s.firstEnd = m.captured(1).toDouble();
    auto it = startRe.globalMatch(err);
    while (it.hasNext())
        s.lastStart = it.next().captured(1).toDouble();
    return s;
}

} // namespace audiotest
