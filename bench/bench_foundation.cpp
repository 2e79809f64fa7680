// Foundation figures: title macros (one title with every macro), date macros
// with both weather files present, and the command classifier, each per call.
#include "bench/kx_bench.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_macros.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

// The services, show name and next-song provider are installed before the timing loop and the
// entry is filled there too, so the measured time is the expansion alone.
void BM_ExpandTitleMacros(benchmark::State& state) {
    kx::TFoundationServices s;
    s.ListenerCount = [] { return 17; };
    kx::SetFoundationServices(s);
    kx::SetShowName("Morning Show");
    kx::SetNextSongProvider([] { return QStringLiteral("Next Artist - Next Title"); });
    kx::TPlaylistEntry e = kx::EmptyPlaylistEntry();
    e.artist = "The Artist";
    e.title = "A Fairly Ordinary Title";
    e.album = "Album";
    e.year = "1999";
    e.comment = "comment";
    e.genre = "Rock";
    e.filename = "/music/The Artist - A Fairly Ordinary Title.mp3";
    e.time = 225000;
    e.PlayCount = 12;
    const QString format =
        "%artist - %title [%album, %year] %len %comment %genre %filename %seconds %playcount "
        "%listeners %path %showname %nextsong %yyyy-%yy-%mm-%m-%dd-%d %hh:%h:%nn:%ss %ampm";
    // DoNotOptimize keeps the returned string in use; without it the compiler could drop work
    // whose result nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::ExpandTitleMacros(format, e, 0));
    // These setters outlive the function, so the provider and the services are put back to empty
    // ones before another benchmark runs.
    kx::SetNextSongProvider({});
    kx::SetFoundationServices({});
}
BENCHMARK(BM_ExpandTitleMacros);

void BM_ExpandDateMacros(benchmark::State& state) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Temp");
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QStringLiteral("Temp/") + name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        // Reopened because setFileTime needs an open file, and only after the close, since
        // flushing the written bytes later would stamp the file with the current time again.
        // ReadWrite keeps the contents, where WriteOnly alone would truncate them.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    };
    write("weather.txt", "<current><temperature value=\"280.4\"/><humidity value=\"71\"/>"
                         "<wind><speed value=\"3.2\" name=\"Breeze\"/></wind></current>");
    write("weather-tomorrow.txt", "<weatherdata><forecast/></weatherdata>");
    kx::TFoundationServices s;
    // The lambda holds its own copy of the path, with the trailing slash that lets
    // "Temp/weather.txt" be appended directly.
    s.DataFolder = [p = dir.path() + "/"] { return p; };
    kx::SetFoundationServices(s);
    const QString text = "/news/?-1d?yyyy-?mm-?dd/?hh?nn_?dw ?temp ?humidity ?wind_name.mp3";
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::ExpandDateMacros(text, false));
    // Done while dir still exists: its destructor removes the folder at the closing brace, and the
    // services would otherwise keep naming a deleted path.
    kx::SetFoundationServices({});
}
BENCHMARK(BM_ExpandDateMacros);

void BM_ClassifyCommand(benchmark::State& state) {
    const QStringList texts = {"stop",        "playlist Evening", "setvol 80 3000",  "'getfile /jingles/'",
                               "pause 00:10", "adsremote",        "/music/song.mp3", "eqpreset Rock",
                               "STOP NOW",    "resetplayedstate", "relaystop",       "http://host/stream"};
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::ClassifyCommand(texts[i]));
        // Cycles through the twelve texts: after index 11, i becomes 12 and returns to 0. The
        // figure is thus an average over the mix, not the cost of one command.
        if (++i == texts.size()) i = 0;
    }
}
BENCHMARK(BM_ClassifyCommand);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The second field of each row repeats a name registered by BENCHMARK above, so renaming a
    // benchmark function means changing its row too.
    return kxbench::Main(argc, argv,
                         {{"expand_title_macros", "BM_ExpandTitleMacros", "", "ns", "-"},
                          {"expand_date_macros", "BM_ExpandDateMacros", "", "ns", "-"},
                          {"classify_command", "BM_ClassifyCommand", "", "ns", "-"}});
}
