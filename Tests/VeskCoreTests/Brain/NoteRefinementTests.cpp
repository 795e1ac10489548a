#include "Brain/NoteRefinement.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString refineText(const char* utf8) { return QString::fromUtf8(utf8); }

QStringList refineLines(const char* utf8) { return refineText(utf8).split(u'\n'); }

TEST(NoteRefinementFenceTests, EnclosingClosePairsInnerFences)
{
    struct Row {
        const char* name;
        const char* text;
        std::optional<qsizetype> close;
    };
    const Row rows[] = {
        {"one line", "```", std::nullopt},
        {"bare close at the end", "```\nbody\n```", 2},
        {"close then one remark", "```\nbody\n```\nHope this helps!", 2},
        {"close then two remarks", "```\nbody\n```\nHope this helps!\n\nAsk again.", 2},
        {"close then three remarks", "```\nbody\n```\none\ntwo\nthree", std::nullopt},
        {"inner block skipped", "```\nintro\n```swift\nlet x = 1\n```\ntail\n```\nDone.", 6},
        {"inner block opened by a bare fence", "```\nintro\n```\ncode\n```\ntail\n```", 6},
        {"inner closing fence with a label still closes", "```\n```c\nx\n```c\n```\nok", 4},
        {"inner block then chatter but never closed", "```\n```c\nx\n```\ntext", std::nullopt},
        {"fence with trailing blanks is bare", "```\nbody\n```  \t\nok", 2},
        {"indented bare fence is no fence", "```\nbody\n  ```\nok", std::nullopt},
        {"indented fence is no fence", "```\nbody\n  ```x\n```", 3},
        {"remark with a link is content", "```\nbody\n```\nSee [x](y)", std::nullopt},
        {"only blank lines after close", "```\nbody\n```\n \n\t\n", 2},
        {"no closing fence", "```\nbody\nmore", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(noterefinement::enclosingClose(refineLines(row.text)), row.close) << row.name;
}

TEST(NoteRefinementFenceTests, ChatterIsAShortPlainRemark)
{
    const QString longLine = QString(160, u'a');
    // 160 characters, each a decomposed "é" (two units): still within the limit.
    QString decomposed;
    for (int i = 0; i < 160; ++i)
        decomposed += QStringLiteral("e\u0301");
    struct Row {
        const char* name;
        QStringList lines;
        bool chatter;
    };
    const Row rows[] = {
        {"nothing", {}, true},
        {"blank lines only", {QString(), QStringLiteral("  \t")}, true},
        {"two remarks", {QStringLiteral("Done."), QStringLiteral("Anything else?")}, true},
        {"three remarks", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, false},
        {"three lines, one blank", {QStringLiteral("a"), QString(), QStringLiteral("c")}, true},
        {"160 characters", {longLine}, true},
        {"161 characters", {longLine + u'a'}, false},
        {"160 decomposed characters", {decomposed}, true},
        {"link", {QStringLiteral("see [a](b)")}, false},
        {"backtick", {QStringLiteral("use `x`")}, false},
        {"heading", {QStringLiteral("# More")}, false},
        {"list item", {QStringLiteral("- more")}, false},
        {"star item", {QStringLiteral("* more")}, false},
        {"plus item", {QStringLiteral("+ more")}, false},
        {"quote", {QStringLiteral("> more")}, false},
        {"table row", {QStringLiteral("| a |")}, false},
        {"image", {QStringLiteral("![a](b.png)")}, false},
        {"numbered item", {QStringLiteral("1. more")}, false},
        {"numbered item with parenthesis", {QStringLiteral("12) more")}, false},
        {"indented numbered item", {QStringLiteral("   3. more")}, false},
        {"Arabic-Indic digits numbered", {QStringLiteral("\u0661. more")}, false},
        {"number without space", {QStringLiteral("1.5 more")}, true},
        {"year in prose", {QStringLiteral("2024 was good.")}, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(noterefinement::isChatter(row.lines), row.chatter) << row.name;
}

TEST(NoteRefinementFenceTests, CleanUnwrapsFencesAndDropsRemarks)
{
    struct Row {
        const char* name;
        const char* reply;
        const char* cleaned;
    };
    const Row rows[] = {
        {"plain reply trimmed", "\n  Hello there.  \n\n", "Hello there."},
        {"unlabelled fence", "```\nText here\n```", "Text here"},
        {"language label with bare last fence", "```python\nprint(1)\n```", "print(1)"},
        {"markdown label and remark", "```markdown\n# T\n\nBody\n```\nHope this helps.", "# T\n\nBody"},
        {"md label upper case and remark", "``` MD \nBody\n```\nDone.", "Body"},
        {"text label and remark", "```text\nBody\n```\nDone.", "Body"},
        {"txt label and remark", "```txt\nBody\n```\nDone.", "Body"},
        {"unlabelled fence, text, fence, sentence", "```\nThe text.\n```\nI kept your links.", "The text."},
        {"other language with remark stays fenced", "```python\nprint(1)\n```\nDone.",
         "```python\nprint(1)\n```\nDone."},
        {"three remarks stay", "```\nBody\n```\none\ntwo\nthree", "```\nBody\n```\none\ntwo\nthree"},
        {"remark with link stays", "```\nBody\n```\nSee [a](b).", "```\nBody\n```\nSee [a](b)."},
        {"inner code block survives a remark", "```\nIntro\n```swift\nlet x = 1\n```\nOutro\n```\nDone.",
         "Intro\n```swift\nlet x = 1\n```\nOutro"},
        {"bare last fence removed without looking inside", "```\nIntro\n```swift\nlet x = 1\n```",
         "Intro\n```swift\nlet x = 1"},
        {"single fence line", "```", "```"},
        {"empty fenced block", "```\n```", ""},
        {"content trimmed after unwrap", "```\n\n  Body  \n\n```", "Body"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(noterefinement::clean(refineText(row.reply)), refineText(row.cleaned)) << row.name;
}

} // namespace
