// Inline HTML on long lines: the tokenizer must stay linear however many "<", backticks and "&" a line
// holds. Each case reports its throughput; the worst cases are 200,000-unit single lines.

#include "Generators/BenchData.h"
#include "Markdown/HTMLEntities.h"
#include "Markdown/HTMLSpans.h"

#include <benchmark/benchmark.h>

using namespace vesk;

namespace {

constexpr qsizetype lineLength = 200000;

QString repeatedTo(const QString& unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    return text;
}

// Many "<" and a single ">" at the very end: a tokenizer that looks for ">" from every "<" is quadratic.
QString manyOpeningsOneClose() { return repeatedTo(QStringLiteral("a <b c "), lineLength - 1) + u'>'; }

// Ordinary inline HTML, code spans and references mixed with words.
QString mixedLine(QList<TextRange>& codeRanges)
{
    bench::Random random(42);
    QString text;
    while (text.size() < lineLength) {
        switch (random.below(6)) {
        case 0: text += QStringLiteral("<b>") + bench::word(random) + QStringLiteral("</b> "); break;
        case 1: {
            const qsizetype start = text.size();
            text += QStringLiteral("`<i>x</i>`");
            codeRanges.append(TextRange{start, text.size() - start});
            text += u' ';
            break;
        }
        case 2: text += QStringLiteral("<span style='color: #c00; font-weight: bold'>") + bench::word(random)
                        + QStringLiteral("</span> "); break;
        case 3: text += QStringLiteral("a < b &amp; c "); break;
        case 4: text += QStringLiteral("<img src='Attachments/pic.png' alt='x'> "); break;
        default: text += bench::word(random) + u' '; break;
        }
    }
    return text;
}

// Unclosed tags whose attributes run on: each "<" reads up to its 512-unit limit at most.
QString runOnAttributes() { return repeatedTo(QStringLiteral("<a title='x' b c d e f g h i j k l m n "), lineLength - 1) + u'>'; }

// Backticks and "<" interleaved, with a code range per backtick pair.
QString backticksAndOpenings(QList<TextRange>& codeRanges)
{
    QString text;
    while (text.size() < lineLength) {
        const qsizetype start = text.size();
        text += QStringLiteral("`<`");
        codeRanges.append(TextRange{start, 3});
        text += QStringLiteral(" <x ");
    }
    text += u'>';
    return text;
}

void report(benchmark::State& state, qsizetype units)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * units * 2);
}

void BM_ScanManyOpeningsOneClose(benchmark::State& state)
{
    const QString line = manyOpeningsOneClose();
    for (auto _ : state)
        benchmark::DoNotOptimize(HTMLSpans::scan(line, line.size(), {}));
    report(state, line.size());
}

void BM_ScanMixedLine(benchmark::State& state)
{
    QList<TextRange> code;
    const QString line = mixedLine(code);
    for (auto _ : state)
        benchmark::DoNotOptimize(HTMLSpans::scan(line, line.size(), code));
    report(state, line.size());
}

void BM_ScanRunOnAttributes(benchmark::State& state)
{
    const QString line = runOnAttributes();
    for (auto _ : state)
        benchmark::DoNotOptimize(HTMLSpans::scan(line, line.size(), {}));
    report(state, line.size());
}

void BM_ScanBackticksAndOpenings(benchmark::State& state)
{
    QList<TextRange> code;
    const QString line = backticksAndOpenings(code);
    for (auto _ : state)
        benchmark::DoNotOptimize(HTMLSpans::scan(line, line.size(), code));
    report(state, line.size());
}

void BM_DecodeReferences(benchmark::State& state)
{
    const QString text = repeatedTo(QStringLiteral("a &amp; b &#x2014; &unknown; &#99999999999; & "), lineLength);
    for (auto _ : state)
        benchmark::DoNotOptimize(HTMLEntities::decode(text, false));
    report(state, text.size());
}

} // namespace

BENCHMARK(BM_ScanManyOpeningsOneClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanMixedLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRunOnAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBackticksAndOpenings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReferences)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
