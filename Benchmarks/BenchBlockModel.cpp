// The block and table work the editor does on every keystroke, in a 200,000-unit note with 50 pipe tables,
// lists, fenced code and frontmatter: the table work of one edit (cheap test, restyle range, tables in that
// range with the fence state worked out from the text), a full table pass, line classification of the
// whole note, the block list behind move and duplicate, the renumbering of the caret's list, Return, Tab and
// Shift-Tab in a list (also reading the whole note, as they did before they read the blocks around the caret
// only), and Backspace after an item's marker; beside them, as their anchor,
// cmark-gfm's reading of the whole note (CommonMarkTree), which each of them makes at least once. The same
// keys in a note that is one long bulleted list, beside that note's reading.

#include "Editor/BlockCommands.h"
#include "Editor/BlockModel.h"
#include "Editor/BlockRoles.h"
#include "Editor/MarkdownTable.h"
#include "Generators/BenchData.h"
#include "Editor/MarkerBackspace.h"
#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace vesk;

namespace {

constexpr qsizetype noteLength = 200000;
constexpr int tableCount = 50;

QString paragraph(bench::Random& random)
{
    QString line;
    const int words = 8 + random.below(20);
    for (int i = 0; i < words; ++i)
        line += bench::word(random) + u' ';
    return line + u'\n';
}

QString table(bench::Random& random)
{
    QString text = QStringLiteral("| Name | Amount | Note |\n|:---|---:|:-:|\n");
    const int rows = 3 + random.below(8);
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("| ") + bench::word(random) + QStringLiteral(" | ") + QString::number(random.below(1000))
            + QStringLiteral(" | ") + bench::word(random) + QStringLiteral(" \\| ") + bench::word(random) + QStringLiteral(" |\n");
    return text;
}

// Frontmatter, then paragraphs, numbered and bulleted lists, fenced code, image lines and 50 tables spread
// evenly through the note.
const QString& note()
{
    static const QString text = [] {
        bench::Random random(7);
        QString out = QStringLiteral("---\ntitle: Bench\ntags: [a, b]\n---\n");
        const qsizetype spacing = noteLength / tableCount;
        int tables = 0;
        while (out.size() < noteLength) {
            if (tables < tableCount && out.size() >= tables * spacing) {
                out += u'\n' + table(random) + u'\n';
                ++tables;
                continue;
            }
            switch (random.below(8)) {
            case 0:
                for (int i = 1; i <= 4; ++i)
                    out += QString::number(i) + QStringLiteral(". ") + bench::word(random) + u'\n';
                break;
            case 1:
                out += QStringLiteral("- ") + bench::word(random) + QStringLiteral("\n  - [ ] ") + bench::word(random) + u'\n';
                break;
            case 2:
                out += QStringLiteral("```js\nconst a = b | c;\n1. not a list\n```\n");
                break;
            case 3:
                out += QStringLiteral("![pic](Attachments/pic.png) <img src=\"Attachments/a.png\" width=\"20\">\n");
                break;
            case 4:
                out += QStringLiteral("## ") + bench::word(random) + u'\n';
                break;
            default:
                out += paragraph(random);
                break;
            }
        }
        return out;
    }();
    return text;
}

// Edit positions spread through the note, the same on every run.
std::vector<qsizetype> editPositions()
{
    bench::Random random(11);
    std::vector<qsizetype> positions(1000);
    for (qsizetype& position : positions)
        position = qsizetype(random.next() % std::uint64_t(note().size()));
    return positions;
}

// `roles` follow the text, read through as the editor's are once it has styled the note.
qsizetype tableWorkOfOneEdit(const QString& text, std::optional<TextRange> frontmatter, BlockRoles& roles,
                             qsizetype position)
{
    const TextRange edit{position, 1};
    qsizetype found = 0;
    if (MarkdownTable::mightContainTable(text, edit)) {
        const TextRange restyle = MarkdownTable::restyleRange(edit, text, frontmatter, roles);
        found = qsizetype(MarkdownTable::tables(text, restyle, frontmatter, roles).size());
    }
    return found;
}

void BM_TableWorkPerEdit(benchmark::State& state)
{
    const QString& text = note();
    const auto frontmatter = MarkdownSpans::frontmatterRange(text);
    const std::vector<qsizetype> positions = editPositions();
    BlockRoles roles;
    roles.reset(text, frontmatter);
    roles.readAll(text);
    std::vector<double> microseconds;
    size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tableWorkOfOneEdit(text, frontmatter, roles, positions[next]));
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        next = (next + 1) % positions.size();
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p99_us"] = microseconds[std::min(microseconds.size() - 1, microseconds.size() * 99 / 100)];
}
BENCHMARK(BM_TableWorkPerEdit);

void BM_AllTables(benchmark::State& state)
{
    const QString& text = note();
    const auto frontmatter = MarkdownSpans::frontmatterRange(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownTable::tables(text, std::nullopt, frontmatter));
    state.counters["tables"] = double(MarkdownTable::tables(text, std::nullopt, frontmatter).size());
}
BENCHMARK(BM_AllTables)->Unit(benchmark::kMillisecond);

void BM_Blocks(benchmark::State& state)
{
    const QString& text = note();
    for (auto _ : state)
        benchmark::DoNotOptimize(BlockModel::blocks(text));
}
BENCHMARK(BM_Blocks)->Unit(benchmark::kMillisecond);

// The anchor: cmark-gfm reads the whole note once.
void BM_CommonMarkTree(benchmark::State& state)
{
    const QString& text = note();
    for (auto _ : state)
        benchmark::DoNotOptimize(CommonMarkTree(text).lineCount());
}
BENCHMARK(BM_CommonMarkTree)->Unit(benchmark::kMillisecond);

// Backspace right after the marker of a list item in the middle of the note: the marker goes once the note
// before and after is read.
void BM_BackspaceAfterMarker(benchmark::State& state)
{
    const QString& text = note();
    const qsizetype marker = text.indexOf(QStringLiteral("\n- "), text.size() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(BlockModel::markerBackspace(text, marker + 3));
}
BENCHMARK(BM_BackspaceAfterMarker)->Unit(benchmark::kMillisecond);

// Return at the end of a numbered item in the middle of the note: the caret's list numbered afresh.
void BM_RenumberCaretsList(benchmark::State& state)
{
    const QString& text = note();
    const QList<QStringView> lines = lines::splitOnLineFeed(text);
    qsizetype line = lines.size() / 2;
    while (line < lines.size() && BlockModel::writtenNumberLength(lines[line]) == 0)
        ++line;
    for (auto _ : state)
        benchmark::DoNotOptimize(BlockModel::renumberList(text, line, BlockModel::ListEdit::itemAdded));
}
BENCHMARK(BM_RenumberCaretsList)->Unit(benchmark::kMillisecond);

// Return, Tab and Shift-Tab on the nested item of a bulleted list in the middle of the note, the caret at
// the item's end: each reads the note, makes its edit and reads the result to check it moved no other block.
// The second argument 1 times the same key reading the whole note for each of those steps, as the key did
// before it read only the blocks around the caret.
void BM_ListKey(benchmark::State& state)
{
    const QString& text = note();
    const qsizetype item = text.indexOf(QStringLiteral("\n  - [ ] "), text.size() / 2);
    const qsizetype end = text.indexOf(u'\n', item + 1);
    using BlockModel::ListKey;
    const ListKey key = ListKey(state.range(0));
    const bool whole = state.range(1) != 0;
    for (auto _ : state) {
        const auto edits = whole ? BlockModel::listKeyReadingWholeNote(text, TextRange{end, 0}, key)
                                 : BlockModel::listKey(text, TextRange{end, 0}, key);
        benchmark::DoNotOptimize(edits.edits.size());
    }
    state.SetLabel(QStringLiteral("%1%2")
                       .arg(key == ListKey::newline ? u"Return"_qs : key == ListKey::tab ? u"Tab"_qs : u"Shift-Tab"_qs,
                            whole ? u", reading the whole note"_qs : QString())
                       .toStdString());
}
BENCHMARK(BM_ListKey)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// A note that is one bulleted list of 200,000 units, each item with a nested task: the same keys on the
// nested item in the middle, beside cmark-gfm's reading of that note.
const QString& listNote()
{
    static const QString text = [] {
        bench::Random random(13);
        QString out;
        while (out.size() < noteLength)
            out += QStringLiteral("- ") + paragraph(random) + QStringLiteral("  - [ ] ") + bench::word(random) + u'\n';
        return out;
    }();
    return text;
}

void BM_CommonMarkTreeOfList(benchmark::State& state)
{
    const QString& text = listNote();
    for (auto _ : state)
        benchmark::DoNotOptimize(CommonMarkTree(text).lineCount());
}
BENCHMARK(BM_CommonMarkTreeOfList)->Unit(benchmark::kMillisecond);

void BM_ListKeyInAList(benchmark::State& state)
{
    const QString& text = listNote();
    const qsizetype item = text.indexOf(QStringLiteral("\n  - [ ] "), text.size() / 2);
    const qsizetype end = text.indexOf(u'\n', item + 1);
    using BlockModel::ListKey;
    const ListKey key = ListKey(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(BlockModel::listKey(text, TextRange{end, 0}, key).edits.size());
    state.SetLabel(key == ListKey::newline ? "Return" : key == ListKey::tab ? "Tab" : "Shift-Tab");
}
BENCHMARK(BM_ListKeyInAList)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
