// Text extraction of a saved web page: a generated 2 MB page with the usual mix of markup (navigation
// lists, headings, paragraphs with inline tags and references, tables, code blocks, scripts, comments,
// hidden content). The goal is under 40 ms per page in a Release build.

#include "Generators/BenchData.h"
#include "Markdown/HTMLText.h"
#include "Markdown/PageDecoding.h"

#include <benchmark/benchmark.h>

namespace {

using vesk::bench::Random;
using vesk::bench::word;

// Draws `words` words from `random` and puts inline markup around some of them. Cases 0 to 4 of
// the 12 each give one kind of tag or character reference, and the other seven fall to `default`
// and stay plain, so about five words in twelve carry markup.
QString sentence(Random& random, int words)
{
    QString text;
    for (int k = 0; k < words; ++k) {
        if (k > 0)
            text += u' ';
        switch (random.below(12)) {
        // The single `arg` call fills both places marked %1, so the link's address and its label
        // hold the same drawn word.
        case 0: text += QStringLiteral("<a href=\"/wiki/%1?x=1&amp;y=2\" class=\"link\">%1</a>").arg(word(random)); break;
        case 1: text += QStringLiteral("<b>") + word(random) + QStringLiteral("</b>"); break;
        case 2: text += QStringLiteral("<span class=\"c%1\" style=\"color: red\">").arg(random.below(9)) + word(random) + QStringLiteral("</span>"); break;
        case 3: text += word(random) + QStringLiteral("&nbsp;&mdash;"); break;
        case 4: text += QStringLiteral("&lt;") + word(random) + QStringLiteral("&gt;"); break;
        default: text += word(random); break;
        }
    }
    return text;
}

// Builds the page in rounds of 20 blocks until it reaches `targetBytes`. The size is tested only
// between rounds, so the page ends somewhat above the target, by up to one round and the closing
// tags.
QString generatedPage(qsizetype targetBytes)
{
    // The seed is a constant, so runs of the same build are meant to time the same page. Adding or
    // moving a draw shifts every later one and makes a different page, whose times no longer
    // compare with earlier ones.
    Random random(7);
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                                  "<title>Generated page &amp; benchmark</title>\n"
                                  "<style>body{font:14px sans-serif} .c1{color:#333}</style>\n"
                                  "<script>window.dataLayer=[];function g(a,b){return a<b&&b>a}</script>\n"
                                  "</head><body>\n<nav><ul>");
    for (int k = 0; k < 40; ++k)
        page += QStringLiteral("<li><a href=\"/n/%1\">%2</a></li>").arg(k).arg(word(random));
    page += QStringLiteral("</ul></nav>\n<main>\n");
    // Only headings advance this number. The comment blocks in case 3 print its current value
    // without changing it.
    int section = 0;
    while (page.size() < targetBytes) { // mostly ASCII: units are close to bytes
        for (int block = 0; block < 20; ++block) {
            // Cases 0 to 5 take one draw in ten each. The remaining four draws in ten go to
            // paragraphs of 30 words or more, which therefore make up the bulk of the text.
            switch (random.below(10)) {
            case 0:
                page += QStringLiteral("<h2 id=\"s%1\">%2</h2>\n").arg(section++).arg(sentence(random, 4));
                break;
            case 1:
                page += QStringLiteral("<table class=\"data\"><tr><th>a</th><th>b</th><th>c</th></tr>");
                for (int row = 0; row < 8; ++row)
                    page += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                                .arg(word(random), QString::number(random.below(1000)), word(random));
                page += QStringLiteral("</table>\n");
                break;
            case 2:
                page += QStringLiteral("<pre><code>for (int i = 0; i &lt; n; ++i) {\n    sum += a[i];\n}\n# %1\n</code></pre>\n")
                            .arg(word(random));
                break;
            case 3:
                page += QStringLiteral("<!-- generated block %1 --><div hidden><p>%2</p></div>\n")
                            .arg(section)
                            .arg(sentence(random, 10));
                break;
            case 4:
                // The first `arg` fills %1 with the number, and the two-string `arg` then fills %2
                // and %3 in one pass.
                page += QStringLiteral("<figure><img src=\"i%1.png\" alt=\"%2\"><figcaption>%3</figcaption></figure>\n")
                            .arg(random.below(100))
                            .arg(word(random), sentence(random, 6));
                break;
            case 5:
                // The tag inside the JSON string is script data and not markup, so an extractor
                // that looked for tags within scripts would wrongly report "not text".
                page += QStringLiteral("<script type=\"application/json\">{\"k\": \"<p>not text</p>\"}</script>\n");
                break;
            default:
                page += QStringLiteral("<p>") + sentence(random, 30 + random.below(60)) + QStringLiteral("</p>\n");
                break;
            }
        }
    }
    page += QStringLiteral("</main></body></html>\n");
    return page;
}

// Built on the first call and then shared by the benchmarks. Each of them calls this before its
// loop, so generating the page is not timed.
const QString& page()
{
    static const QString generated = generatedPage(2'000'000);
    return generated;
}

void BM_PageTextExtract(benchmark::State& state)
{
    const QString& html = page();
    for (auto _ : state) {
        vesk::HTMLExtract extract = vesk::HTMLText::extract(html, true);
        benchmark::DoNotOptimize(extract.text.data());
    }
    // The rate is given in UTF-8 bytes, while `html` counts UTF-16 units. The conversion runs
    // once, after the timed loop.
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
BENCHMARK(BM_PageTextExtract)->Unit(benchmark::kMillisecond);

// What the index does with the bytes of a page: decode, extract, cap.
void BM_PageTextFromBytes(benchmark::State& state)
{
    // Encoded before the loop, so that only the work on the bytes is timed.
    const QByteArray bytes = page().toUtf8();
    for (auto _ : state) {
        const QString text = vesk::HTMLText::decode(bytes);
        const vesk::HTMLExtract extract = vesk::HTMLText::extract(text, true);
        benchmark::DoNotOptimize(vesk::HTMLText::capped(extract.text, vesk::HTMLText::maxPageTextBytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PageTextFromBytes)->Unit(benchmark::kMillisecond);

// Passes the bytes of the whole page, although the title stands near its start. No byte rate is
// reported here.
void BM_PageTitle(benchmark::State& state)
{
    const QByteArray bytes = page().toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(vesk::HTMLText::title(bytes));
}
BENCHMARK(BM_PageTitle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
