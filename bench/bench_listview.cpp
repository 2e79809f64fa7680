// List view figures on a 100,000-row list: painting one screen while
// scrolling (against plain drawText of the same cells, alternating),
// pasting 10,000 rows with the undo snapshot (against QStandardItemModel
// taking the same rows), and sorting. CPU time of the painting thread.
#include "bench/kx_bench.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include <algorithm>
#include <random>

namespace {

constexpr int kRows = 100000;
constexpr int kPaste = 10000;

kx::TVirtualItemData MakeRow(int i, std::mt19937& rng) {
    kx::TVirtualItemData r;
    r.Caption = QString::number(i + 1);
    r.SubItems[0] = QStringLiteral("12:%1:%2").arg(i % 60, 2, 10, QChar('0')).arg(i % 59, 2, 10, QChar('0'));
    r.SubItems[1] = QStringLiteral("Artist %1 - Title number %2").arg(rng() % 5000).arg(rng() % 100000);
    r.SubItems[2] = QStringLiteral("0:%1").arg(rng() % 30);
    r.SubItems[3] = QStringLiteral("0:%1").arg(rng() % 20);
    r.SubItems[4] = QStringLiteral("3:%1").arg(rng() % 60, 2, 10, QChar('0'));
    r.SubItems[5] = QStringLiteral("/music/library/folder %1/track %2.mp3").arg(i / 100).arg(i);
    r.SubItems[6] = QString::number(80 + rng() % 100);
    r.SubItems[7] = QStringLiteral("[~rating]%1").arg(rng() % 11);
    r.Duration = 180000 + rng() % 120000;
    r.ItemID = i;
    return r;
}

void Fill(kx::TKxListModel& m, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<kx::TVirtualItemData> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back(MakeRow(i, rng));
    std::vector<const kx::TVirtualItemData*> ptrs;
    for (const auto& r : rows)
        ptrs.push_back(&r);
    m.InsertRows(m.Count(), ptrs);
}

// ---- one screen of the view while scrolling

struct TScreen {
    kx::TKxListView view;
    QImage image;
    TScreen() {
        std::vector<kx::TColumnRec> cols;
        const int widths[] = {50, 70, 260, 50, 50, 60, 300, 50, 110};
        for (int i = 0; i < 9; ++i)
            cols.push_back({Qt::AlignLeft, false, QString("C%1").arg(i), -1, 0, 0, widths[i], 0, i});
        view.SetColumns(cols);
        view.SetFullCustomDraw(true);
        view.resize(1000, 700);
        view.show();
        Fill(view, kRows, 1);
        view.SetiMarked(5000);
        image = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
};

constexpr int kScreens = 100;

void ScrollOurs(TScreen& s) {
    int top = 0;
    for (int i = 0; i < kScreens; ++i) {
        top = (top + 37) % (kRows - 50);
        s.view.SetTopIndex(top);
        s.view.viewport()->render(&s.image);
    }
}

// Reference: the same cells of the same rows written with plain drawText.
void ScrollPlain(TScreen& s) {
    const QFont font = s.view.font();
    const int rows = s.view.viewport()->height() / s.view.I_H + 1;
    const auto cols = s.view.Columns();
    int top = 0;
    for (int i = 0; i < kScreens; ++i) {
        top = (top + 37) % (kRows - 50);
        QPainter p(&s.image);
        p.fillRect(s.image.rect(), Qt::white);
        p.setFont(font);
        for (int r = 0; r < rows; ++r) {
            const kx::TVirtualItem& item = *s.view._items.Get(top + r);
            int x = 0;
            for (size_t c = 0; c < cols.size(); ++c) {
                const QString& text = c == 0 ? item.Caption : item.SubItems[int(c) - 1];
                p.drawText(QRect(x + 4, r * s.view.I_H, cols[c].Width - 8, s.view.I_H), Qt::AlignVCenter,
                           text);
                x += cols[c].Width;
            }
        }
    }
}

// ---- paste 10,000 rows into 100,000, undo snapshot included

struct TPasteSetup {
    kx::TKxListModel model;
    TPasteSetup() {
        Fill(model, kRows, 2);
        kx::TKxListModel source;
        Fill(source, kPaste, 3);
        source.SelectRange(0, kPaste - 1);
        source._edit_copy();
        model.SetSelected(kRows / 2, true);
        model.AddUndo(); // the list has a history, as a list being edited has
    }
};

void BM_Paste(benchmark::State& state) {
    TPasteSetup s;
    for (auto _ : state) {
        s.model._edit_paste();
        state.PauseTiming();
        if (s.model.Count() != kRows + kPaste) state.SkipWithError("the rows were not pasted");
        s.model.Undo();
        s.model.SetSelected(kRows / 2, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first snapshot of a freshly filled list copies every row once.
void BM_FirstSnapshot(benchmark::State& state) {
    kx::TKxListModel m;
    Fill(m, kRows, 5);
    for (auto _ : state) {
        m.AddUndo();
        state.PauseTiming();
        m.Undo();
        for (kx::PVItem p : m._items.Raw())
            p->FUndoCopy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSnapshot)->Unit(benchmark::kMillisecond)->Iterations(10);

// Reference: Qt's QStandardItemModel holding the same 100,000 rows (nine
// texts each) taking the same 10,000 rows at the same place.
void BM_StandardModelInsert(benchmark::State& state) {
    TPasteSetup s;
    QStandardItemModel model(0, 9);
    auto fill = [&](const std::vector<kx::PVItem>& from, int at) {
        model.insertRows(at, int(from.size()));
        for (size_t r = 0; r < from.size(); ++r)
            for (int c = 0; c < 9; ++c)
                model.setItem(at + int(r), c,
                              new QStandardItem(c == 0 ? from[r]->Caption : from[r]->SubItems[c - 1]));
    };
    fill(s.model._items.Raw(), 0);
    const std::vector<kx::PVItem>& rows = kx::ItemClipboard().Raw();
    if (rows.size() != size_t(kPaste)) {
        state.SkipWithError("the clipboard does not hold the rows");
        return;
    }
    for (auto _ : state) {
        fill(rows, kRows / 2 + 1);
        state.PauseTiming();
        if (model.rowCount() != kRows + kPaste) state.SkipWithError("the rows were not taken");
        model.removeRows(kRows / 2 + 1, kPaste);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StandardModelInsert)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- sort 100,000 rows by the title column

int CompareTitle(const kx::TVirtualItem* a, const kx::TVirtualItem* b) {
    return QString::compare(a->SubItems[1], b->SubItems[1]);
}

struct TSortSetup {
    kx::TKxListModel model;
    std::vector<kx::PVItem> shuffled;
    TSortSetup() {
        Fill(model, kRows, 4);
        shuffled = model._items.Raw();
    }
};

void BM_CustomSort(benchmark::State& state) {
    TSortSetup s;
    for (auto _ : state) {
        state.PauseTiming();
        s.model._items.Raw() = s.shuffled;
        state.ResumeTiming();
        s.model.CustomSort(
            [](const kx::TVirtualItem* a, const kx::TVirtualItem* b) { return CompareTitle(a, b); });
    }
}
BENCHMARK(BM_CustomSort)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StdSort(benchmark::State& state) {
    TSortSetup s;
    std::vector<kx::PVItem> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = s.shuffled;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [](const kx::TVirtualItem* a, const kx::TVirtualItem* b) {
            return CompareTitle(a, b) < 0;
        });
    }
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TScreen screen; // a widget: gone before the application is
    ScrollOurs(screen); // both once before timing
    ScrollPlain(screen);
    const kxbench::TPair scroll =
        kxbench::Alternate(25, true, [&] { ScrollOurs(screen); }, [&] { ScrollPlain(screen); });
    kxbench::Print("listview_scroll_100k", scroll.ours / kScreens * 1e6, scroll.ref / kScreens * 1e6, "us",
                   "plain drawText of the same cells of the same rows into the same image, per screen; CPU time, "
                   "median of 25 alternating rounds of 100 screens");
    return kxbench::Main(
        argc, argv,
        {{"listview_paste_10k", "BM_Paste/iterations:20", "BM_StandardModelInsert/iterations:20", "ms",
          "QStandardItemModel holding the same 100000 rows taking the same 10000 rows (nine texts each) at the "
          "same place; ours includes the undo snapshot; CPU time",
          true},
         {"listview_first_undo_100k", "BM_FirstSnapshot/iterations:10", "", "ms", "-", true},
         {"listview_sort_100k", "BM_CustomSort/iterations:20", "BM_StdSort/iterations:20", "ms",
          "std::sort of the same row pointers by the same key; CPU time", true}});
}
