// Video pictures: our decoder thread (FFmpeg decode plus the conversion of
// every frame to an RGB image) against ffmpeg decoding the same 1080p file to
// null, frames per second of wall time, median of alternating runs.
#include "audio/bass_v2_filters.h"
#include "bench/kx_bench.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <climits>
#include <cstdio>
#include <vector>

namespace {

using kxbench::Fail;
using kxbench::Median;

constexpr int kRuns = 3;
constexpr int kFrames = 300; // 12 s at 25 frames per second

// Decodes the whole file through our decoder; returns its frames per second.
double OursOnce(const QString& file) {
    kx::TV2VideoDecoder dec;
    QString why;
    if (!dec.Open(file, &why)) Fail("cannot open " + file.toStdString() + ": " + why.toStdString());
    const double w0 = kxbench::WallSeconds();
    dec.Start();
    int frames = 0;
    kx::TV2Frame f;
    while (!dec.Drained()) {
        const int n = dec.TakeFrames(INT64_MAX, &f, false);
        if (n == 0) dec.WaitForFrame(100);
        frames += n;
    }
    const double wall = kxbench::WallSeconds() - w0;
    if (frames < kFrames - 1 || f.Image.size() != QSize(1920, 1080))
        Fail("our decoder gave " + std::to_string(frames) + " frames");
    return frames / wall;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("v1080.mp4");
    const kxbench::TToolRun made = kxbench::RunTool(
        "ffmpeg", {"-v",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(kFrames / 25),
                   "-f",
                   "lavfi",
                   "-i",
                   QStringLiteral("sine=frequency=1000:duration=%1").arg(kFrames / 25),
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-pix_fmt",
                   "yuv420p",
                   "-c:a",
                   "aac",
                   file});
    if (!made.Ok()) Fail("ffmpeg could not make the 1080p file: " + made.err.toStdString());

    std::vector<double> ours, ref;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(OursOnce(file));
        const kxbench::TFfmpegTimes t = kxbench::FfmpegBench({"-an", "-i", file, "-f", "null", "-"});
        if (!t.ok || t.rtime <= 0) Fail("ffmpeg printed no -benchmark figure: " + t.err.toStdString());
        ref.push_back(kFrames / t.rtime);
    }
    kxbench::Print(
        "video_decode_fps", Median(ours), Median(ref), "fps",
        "ffmpeg -an -f null on the same 1080p file (its -benchmark rtime; ours also converts every "
        "frame to RGB), median of 3 alternating");
    return 0;
}
