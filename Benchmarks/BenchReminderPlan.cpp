// The schedule plan over a vault's reminder list: 2,000 reminders (one-shot, daily, weekdays and monthly)
// against 60 pending requests, in Europe/Berlin. Anchor: sorting the same 2,000 instants and hashing the
// pending identifiers, the part of the work the plan cannot avoid. No goal beyond staying linear apart
// from its sorts.

#include "Generators/BenchData.h"
#include "Reminders/ReminderSchedule.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <vector>

using namespace vesk;
namespace NR = vesk::NoteReminder;

namespace {

// Must stay above `now`, which is built from it: namespace-scope objects in one file are
// initialised in order of definition.
const ReminderCalendar calendar(QByteArrayLiteral("Europe/Berlin"));
// A fixed instant in mid-year keeps the plan independent of the clock and leaves generated dates
// on both sides of it.
const QDateTime now = *calendar.date(2025, 6, 10, 10, 0);

// The seed is fixed, so both benchmarks work on the same reminders for a given count.
std::vector<NoteIndexReminder> generate(int count)
{
    bench::Random random(20250610);
    std::vector<NoteIndexReminder> list;
    for (int i = 0; i < count; ++i) {
        NoteIndexReminder r;
        // The index keeps paths distinct even when two notes land in the same folder.
        r.path = QStringLiteral("Folder %1/Note %2.md").arg(random.below(50)).arg(i);
        r.title = QStringLiteral("Note %1").arg(i);
        // Days stop at 28, so the date exists in every month, February included, and the result
        // can be dereferenced unchecked.
        r.date = *calendar.date(2025, 1 + random.below(12), 1 + random.below(28), random.below(24), random.below(60));
        switch (random.below(4)) {
        case 1:
            r.repeatRule = NR::Repeat::daily;
            break;
        case 2:
            r.repeatRule = NR::Repeat::weekdays;
            break;
        case 3:
            r.repeatRule = NR::Repeat::monthly;
            break;
        // Case 0 leaves the rule unset: about a quarter of the list is one-shot.
        default:
            break;
        }
        list.push_back(r);
    }
    return list;
}

// Takes every seventh reminder until 60 are held: 2,000 reminders give indices 0 to 413, while 100
// would give only 15 requests.
std::vector<NR::PendingRequest> pendingOf(const std::vector<NoteIndexReminder>& list)
{
    std::vector<NR::PendingRequest> pending;
    for (std::size_t i = 0; i < list.size() && pending.size() < 60; i += 7)
        pending.push_back(NR::PendingRequest{NR::identifier(list[i].path), {}, false, list[i].title});
    return pending;
}

void BM_SchedulePlan(benchmark::State& state)
{
    const auto list = generate(int(state.range(0)));
    const auto pending = pendingOf(list);
    for (auto _ : state) {
        const NR::SchedulePlan plan = NR::schedulePlan(list, pending, now, 60, calendar);
        benchmark::DoNotOptimize(plan.add.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SchedulePlan)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_AnchorSortAndHash(benchmark::State& state)
{
    const auto list = generate(int(state.range(0)));
    const auto pending = pendingOf(list);
    for (auto _ : state) {
        // Rebuilt in each iteration, since sorting in place would hand later iterations sorted
        // input. Pairs compare by date, then by path.
        std::vector<std::pair<QDateTime, QString>> keys;
        keys.reserve(list.size());
        for (const auto& r : list)
            keys.emplace_back(r.date, r.path);
        std::stable_sort(keys.begin(), keys.end());
        QHash<QString, int> byID;
        for (const auto& p : pending)
            byID.insert(p.identifier, 0);
        benchmark::DoNotOptimize(byID.size() + keys.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnchorSortAndHash)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
