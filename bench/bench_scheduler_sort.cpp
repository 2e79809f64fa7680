// The once-a-second re-sort of a scheduler list of 10,000 events by "Run
// in", next to std::sort of the same row pointers comparing their events'
// IntTimeToStart directly; and the rebuild of the list from the events, row
// by row, next to filling a plain vector with the same heap-made rows
// (beyond 60 ms the benchmark fails).
#include "bench/kx_bench.h"
#include "foundation/ov_schedule.h"
#include "scheduler/ov_schedulesort.h"
#include "toolkit/kx_listmodel.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    constexpr int kEvents = 10000;
    std::vector<std::unique_ptr<kx::TSchedule>> events;
    std::mt19937 rnd(7);
    for (int i = 0; i < kEvents; ++i) {
        auto e = std::make_unique<kx::TSchedule>();
        e->IntTimeToStart = double(rnd() % 86400000);
        e->EnabledEvent = i % 13 != 0;
        events.push_back(std::move(e));
    }
    kx::TKxListModel list;
    auto rebuild = [&] {
        list._ClearList();
        for (size_t i = 0; i < events.size(); ++i) {
            kx::TVirtualItem row;
            row.PData = events[i].get();
            row.StrmID = int32_t(i);
            list._insert(list.Count(), row);
        }
    };
    std::vector<std::unique_ptr<kx::TVirtualItem>> plain;
    const kxbench::TPair built = kxbench::Alternate(9, false, rebuild, [&] {
        plain.clear();
        for (size_t i = 0; i < events.size(); ++i) {
            kx::TVirtualItem row;
            row.PData = events[i].get();
            row.StrmID = int32_t(i);
            plain.push_back(std::make_unique<kx::TVirtualItem>(row));
        }
    });
    if (list.Count() != kEvents || plain.size() != size_t(kEvents))
        kxbench::Fail("the list was not rebuilt whole");

    std::vector<kx::TVirtualItem*> rows;
    for (int i = 0; i < list.Count(); ++i)
        rows.push_back(list._items.Get(i));
    // Each round starts from the same shuffled order, for both.
    std::vector<kx::TVirtualItem*> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), rnd);
    int direction = -1;
    const kxbench::TPair t = kxbench::Alternate(
        15, false,
        [&] {
            auto& raw = list._items.Raw();
            for (size_t i = 0; i < raw.size(); ++i)
                raw[i] = shuffled[i];
            kx::SortScheduleRows(list, events, kx::scRunIn, direction, false);
        },
        [&] {
            std::vector<kx::TVirtualItem*> r = shuffled;
            std::sort(r.begin(), r.end(), [](const kx::TVirtualItem* a, const kx::TVirtualItem* b) {
                const auto* ea = static_cast<const kx::TSchedule*>(a->PData);
                const auto* eb = static_cast<const kx::TSchedule*>(b->PData);
                const double ta = ea->EnabledEvent ? ea->IntTimeToStart : 2147483647.0;
                const double tb = eb->EnabledEvent ? eb->IntTimeToStart : 2147483647.0;
                return ta != tb ? ta < tb : a < b;
            });
        });
    // The order holds: disabled events last.
    const auto* last = static_cast<const kx::TSchedule*>(list._items.Get(list.Count() - 1)->PData);
    if (last->EnabledEvent) kxbench::Fail("the sorted list does not end with a disabled event");
    kxbench::Print(
        "scheduler_list_resort_10k", t.ours * 1000.0, t.ref * 1000.0, "ms",
        "std::sort of the same 10,000 row pointers comparing their events' IntTimeToStart directly");
    kxbench::Print("scheduler_list_rebuild_10k", built.ours * 1000.0, built.ref * 1000.0, "ms",
                   "a plain std::vector filled with the same 10,000 rows made with new");
    if (built.ours * 1000.0 > 60) kxbench::Fail("the list rebuild took more than 60 ms");
    return 0;
}
