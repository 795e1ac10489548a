// The rewrite comparison on any two texts: the unchanged and removed runs give back the old text exactly,
// the unchanged and added runs the new text up to canonical equivalence; no run is empty, no two neighbours
// share a kind, ids count from 0 without gaps, no added run comes right before a removed one, and texts that
// are canonically equivalent compare without changes. The input is the old text, a NUL unit, the new text.

#include "FuzzSupport.h"

#include "Diff/WordDiff.h"
#include "Markdown/UnicodeText.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fuzz::textOf(data, size);
    const qsizetype split = input.indexOf(QChar(0));
    const QString oldText = split < 0 ? input : input.left(split);
    const QString newText = split < 0 ? QString() : input.mid(split + 1);
    const WordDiff::Result result = WordDiff::compare(oldText, newText);

    QString oldJoined;
    QString newJoined;
    bool changed = false;
    for (std::size_t i = 0; i < result.runs.size(); ++i) {
        const WordDiff::Run& run = result.runs[i];
        FUZZ_CHECK(run.id == std::int64_t(i), QString::number(run.id));
        FUZZ_CHECK(!run.text.isEmpty(), QString::number(i));
        if (i > 0) {
            const WordDiff::Kind before = result.runs[i - 1].kind;
            FUZZ_CHECK(run.kind != before, QString::number(i));
            FUZZ_CHECK(!(run.kind == WordDiff::Kind::removed && before == WordDiff::Kind::added), QString::number(i));
        }
        if (run.kind != WordDiff::Kind::added)
            oldJoined += run.text;
        if (run.kind != WordDiff::Kind::removed)
            newJoined += run.text;
        changed |= run.kind != WordDiff::Kind::same;
    }
    FUZZ_CHECK(oldJoined == oldText, oldJoined);
    FUZZ_CHECK(unicode::nfc(newJoined) == unicode::nfc(newText), newJoined);
    FUZZ_CHECK(result.hasChanges == changed, QString());
    if (unicode::nfc(oldText) == unicode::nfc(newText))
        FUZZ_CHECK(!result.hasChanges, oldText);
    FUZZ_CHECK(result.added >= 0 && result.removed >= 0, QString());
    return 0;
}
