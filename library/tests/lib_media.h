#pragma once
// Media made by ffmpeg for the tests, and the peers that read them back.

#include "tests/support/kx_testutil.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx::test {

inline bool HaveFfmpeg() {
    return HaveTool(QStringLiteral("ffmpeg")) && HaveTool(QStringLiteral("ffprobe"));
}

// A 1 s tone in the format the extension names (".mp3", ".ogg", ".opus",
// ".flac", ".m4a", ".wav"); extra arguments go before the output name.
inline bool MakeAudio(const QString& path, const QStringList& extra = {}, double seconds = 1.0) {
    QStringList args = {
        "-hide_banner", "-loglevel", "error", "-y",
        "-f",           "lavfi",     "-i",    QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
        "-ac",          "2"};
    if (path.endsWith(".mp3"))
        args << "-c:a"
             << "libmp3lame"
             << "-b:a"
             << "128k";
    if (path.endsWith(".ogg"))
        args << "-c:a"
             << "libvorbis";
    if (path.endsWith(".opus"))
        args << "-c:a"
             << "libopus";
    if (path.endsWith(".m4a"))
        args << "-c:a"
             << "aac";
    args << extra << path;
    return RunTool("ffmpeg", args).exitCode == 0;
}

// MD5 of the decoded audio only (tags do not count).
inline QByteArray AudioMd5(const QString& path) {
    const auto r = RunTool(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"});
    return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
}

// The tags ffprobe sees, lower-case keys, "key=value" lines of the format and the stream.
inline QString FfprobeTag(const QString& path, const QString& key) {
    for (const char* section : {"format_tags", "stream_tags"}) {
        const auto r = RunTool("ffprobe", {"-v", "error", "-show_entries", QString::fromLatin1(section),
                                           "-of", "default=noprint_wrappers=1", path});
        for (const QByteArray& line : r.out.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq < 0) continue;
            QString k = QString::fromUtf8(line.left(eq));
            k = k.mid(k.lastIndexOf(':') + 1);
            if (k.compare(key, Qt::CaseInsensitive) == 0) return QString::fromUtf8(line.mid(eq + 1));
        }
    }
    return {};
}

// Reads the common fields with mutagen, whatever the container.
inline const char* kMutagenRead = R"(
import sys, json, mutagen
f = mutagen.File(sys.argv[1])
t = f.tags
def get(keys):
    if t is None: return ''
    for k in list(t.keys()):
        for want in keys:
            if k == want or (want.endswith('*') and k.startswith(want[:-1])) or k.lower() == want.lower():
                v = t[k]
                v = v.text if hasattr(v, 'text') else v
                return str(v[0]) if isinstance(v, list) else str(v)
    return ''
out = dict(title=get(['TIT2','title','\xa9nam']), artist=get(['TPE1','artist','\xa9ART']),
           album=get(['TALB','album','\xa9alb']), date=get(['TDRC','date','\xa9day']),
           genre=get(['TCON','genre','\xa9gen']), comment=get(['COMM*','comment','\xa9cmt']))
if hasattr(t, 'version'): out['id3'] = '%d.%d' % t.version[:2]
sys.stdout.write(json.dumps(out))
)";

// Runs a python3 script with mutagen; the file name is sys.argv[1].
inline TToolResult Mutagen(const QString& script, const QStringList& args) {
    return RunTool("/usr/bin/python3", QStringList{"-c", script} + args);
}

} // namespace kx::test
