// Printing a schedule of 10,000 events: the shipped template filled with
// every event and the page written, next to python3 filling the same
// template for the same events with str.replace (their texts escaped) and
// writing the same page.
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_schedule.h"
#include "scheduler/ov_scheduleprint.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/print/print_template.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Also sets the smallest page size accepted at the end: 10,000 events at 40 bytes each make
// 400,000 bytes.
constexpr int kEvents = 10000;

// The python script cuts this text by fixed marker lengths, 21 characters for the start marker and
// 19 for the end marker, so a changed marker needs changed offsets there too.
const char* kTemplate =
    "<html><head><meta charset=\"utf-8\"><title>Schedule</title></head><body>\r\n<table>\r\n"
    "<!--EVENTITEMSTART-->\r\n<tr><td>%name</td><td>%date</td><td>%time</td><td>%repeats</td>"
    "<td>%weekdays</td><td>%filename</td></tr>\r\n<!--EVENTITEMEND-->\r\n</table></body></html>";

// The same work in python on the events' texts: split at the markers, fill
// every event's copy of the item, trim it, join with CR LF, write UTF-8
// with a mark.
const char* kPythonFill = R"PY(
import html, sys, time
tpl = open(sys.argv[1], encoding='utf-8', newline='').read()
rows = [l.rstrip('\n').split('\x1f') for l in open(sys.argv[2], encoding='utf-8')]
t0 = time.perf_counter()
s = tpl.index('<!--EVENTITEMSTART-->')
e = tpl.index('<!--EVENTITEMEND-->', s)
head, item, foot = tpl[:s], tpl[s + 21:e], tpl[e + 19:]
if item.startswith('\r\n'):
    item = item[2:]
out = [head]
for fn, name, date, tm, rep, wd in rows:
    out.append(item.replace('%filename', html.escape(fn, False)).replace('%name', html.escape(name, False))
               .replace('%date', date).replace('%time', tm).replace('%repeats', rep)
               .replace('%weekdays', wd).strip())
out.append(foot)
with open(sys.argv[3], 'w', encoding='utf-8-sig', newline='') as f:
    f.write('\r\n'.join(out) + '\r\n')
print((time.perf_counter() - t0) * 1000.0)
)PY";

// WriteOnly empties a file that already exists. A short write counts as failure, and so does a
// missing folder, since QFile does not create one.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    kxbench::InitBenchStation(root);
    const QString data = kx::DataFolder();
    // The folder has to exist before the template is written. The name is appended directly, so
    // the data path must already end with a separator.
    QDir().mkpath(data + "Templates");
    if (!Write(kx::ScheduleTemplateFile(data), kTemplate)) kxbench::Fail("cannot write the template");

    const QLocale us("en_US");
    std::vector<std::unique_ptr<kx::TSchedule>> events;
    QByteArray rowFile;
    for (int i = 0; i < kEvents; ++i) {
        auto e = std::make_unique<kx::TSchedule>();
        // The ampersand and angle brackets make both sides escape the name; without them a missing
        // escape would not show in the comparison.
        e->TaskName = QStringLiteral("Event %1 & <news>").arg(i);
        e->FileName = QStringLiteral("/music/show %1.m3u8").arg(i % 300);
        // The flags repeat at different periods to mix the cases. Weekdays are off only when i
        // divides by 4, so an event without them always has a date.
        e->UseDate = i % 2 == 0;
        // Whole days plus a fraction of a day: i = 3600 gives 12 November 2026 at 3600 / 86400,
        // which is 01:00:00. With 10,000 events the times end at 02:46:39.
        e->Time = kx::EncodeDate(QDate(2026, 1, 1).addDays(i % 365)) + (i % 86400) / 86400.0;
        e->TimeType = i % 7 == 0 ? 1 : 0;
        e->bRepeat = i % 3 == 0;
        e->nRepeatPer = 15;
        e->nRepeat = i % 5;
        e->UseDaysOfWeek = i % 4 != 0;
        e->Days = {'0', '1', '0', '1', '0', '1', char('0' + i % 2)};
        // The texts the page shows, for python.
        QString page = kx::FillScheduleTemplate(
            kx::TPrintTemplate{QString(), QStringLiteral("\x1f%date\x1f%time\x1f%repeats\x1f%weekdays\x1f"), QString()},
            [&] {
                // The template filler takes a list of owned events, so it gets a clone and e stays
                // here for the row and the final list.
                std::vector<std::unique_ptr<kx::TSchedule>> one;
                one.push_back(std::make_unique<kx::TSchedule>());
                e->CloneTo(*one.back());
                return one;
            }(),
            us);
        // The head is empty, so piece 0 is empty and piece 1 is the filled item.
        const QStringList lines = page.split(QStringLiteral("\r\n"));
        // The item starts with a separator and ends with one that is cut off, which leaves the six
        // fields the script unpacks. File name and task name go in raw, because the script escapes
        // them inside its timed part.
        rowFile += (e->FileName + u'\x1f' + e->TaskName + lines.value(1).chopped(1) + u'\n').toUtf8();
        events.push_back(std::move(e));
    }
    const QString script = root.filePath("fill.py"), rowsPath = root.filePath("events.tsv"),
                  pyOut = root.filePath("py.htm");
    if (!Write(script, kPythonFill) || !Write(rowsPath, rowFile)) kxbench::Fail("cannot write the python input");

    std::vector<double> ours, ref;
    // The two sides take turns, so a slow spell of the machine touches both, and the medians drop
    // single outliers.
    for (int round = 0; round < 5; ++round) {
        const double t0 = kxbench::WallSeconds();
        kx::TPrintSchedulePorts ports;
        bool failed = false;
        ports.ShowError = [&](const QString& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e));
            failed = true;
        };
        if (!kx::PrintSchedule(data, events, us, ports) || failed) kxbench::Fail("the schedule page was not written");
        ours.push_back((kxbench::WallSeconds() - t0) * 1000.0);
        // The script times itself after reading its inputs, so interpreter start and file reading
        // stay out of its figure.
        const kxbench::TToolRun py =
            kxbench::RunTool("python3", {script, kx::ScheduleTemplateFile(data), rowsPath, pyOut});
        bool ok = false;
        const double ms = QString::fromUtf8(py.out).trimmed().toDouble(&ok);
        // A script that dies prints no number, so the failed conversion catches it as well as the
        // exit state.
        if (!py.Ok() || !ok) kxbench::Fail("python3 did not fill the template: " + py.err.toStdString());
        ref.push_back(ms);
    }
    // Both did the same work: the same page, byte for byte.
    QFile a(kx::SchedulePageFile(data)), b(pyOut);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) kxbench::Fail("a page is missing");
    const QByteArray pa = a.readAll(), pb = b.readAll();
    // The size floor keeps two equally empty or cut-off pages from passing as the same work.
    if (pa.size() < kEvents * 40 || pa != pb) {
        // Kept outside root, because QTemporaryDir deletes its folder when it is destroyed.
        Write(QDir::tempPath() + "/bench_scheduleprint_ours.htm", pa);
        kxbench::Fail("the two pages differ");
    }
    kxbench::Print("schedule_print_10k", kxbench::Median(ours), kxbench::Median(ref), "ms",
                   "python3 filling the same template for the same 10,000 events with str.replace");
    return 0;
}
