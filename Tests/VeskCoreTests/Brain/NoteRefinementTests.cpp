#include "Brain/NoteRefinement.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace vesk;

namespace vesk::noterefinement {
void PrintTo(const FileReference& reference, std::ostream* out)
{
    *out << '{' << reference.target.toStdString() << " @" << reference.line << '}';
}
} // namespace vesk::noterefinement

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

namespace {

// SHA-256 of the prompt texts as `sha256sum` gives it for the prompt written to a file without a final
// line break.
TEST(NoteRefinementTextTests, PromptsAndLabels)
{
    struct Row {
        NoteRefinement refinement;
        const char* raw;
        const char* title;
        const char* symbol;
        const char* summary;
        const char* instructionSha256;
    };
    const Row rows[] = {
        {NoteRefinement::clarify, "clarify", "Rewrite Clearly", "text.badge.checkmark",
         "Same meaning, clearer words. You approve the result before it is saved.",
         "f2b175856819f406b3f297d8ce291614c7fec29e1c93c25ac7cf0959b953fbe8"},
        {NoteRefinement::deepen, "deepen", "Add Depth", "text.badge.plus",
         "Context, detail and examples added around what you wrote. You approve first.",
         "97815e3cc75aee8ca213755e0e70b402042809a01ad6b74efdb596312d4a8635"},
    };
    ASSERT_EQ(noterefinement::allCases().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(noterefinement::allCases()[i], row.refinement);
        EXPECT_EQ(noterefinement::rawValue(row.refinement), refineText(row.raw));
        EXPECT_EQ(noterefinement::fromRawValue(refineText(row.raw)), row.refinement);
        EXPECT_EQ(noterefinement::title(row.refinement), refineText(row.title));
        EXPECT_EQ(noterefinement::symbol(row.refinement), refineText(row.symbol));
        EXPECT_EQ(noterefinement::summary(row.refinement), refineText(row.summary));
        const QByteArray prompt = noterefinement::instruction(row.refinement).toUtf8();
        EXPECT_EQ(QCryptographicHash::hash(prompt, QCryptographicHash::Sha256).toHex(), QByteArray(row.instructionSha256))
            << row.raw;
    }
    EXPECT_FALSE(noterefinement::fromRawValue(QStringLiteral("Clarify")));
    EXPECT_FALSE(noterefinement::fromRawValue(QString()));
    EXPECT_EQ(noterefinement::userMessage(QStringLiteral("Body\n")), QStringLiteral("Apply that to this note:\n\nBody\n"));
    EXPECT_EQ(noterefinement::maxBodyCharacters, 24000);
}

TEST(NoteRefinementSplitTests, FrontmatterBlockAndBody)
{
    struct Row {
        const char* name;
        const char* note;
        const char* prefix;
    };
    const Row rows[] = {
        {"no frontmatter", "Hello\n", ""},
        {"empty note", "", ""},
        {"frontmatter and body", "---\ntitle: A\n---\nBody\n", "---\ntitle: A\n---\n"},
        {"frontmatter only", "---\na: 1\n---\n", "---\na: 1\n---\n"},
        {"body with emoji", "---\na: 1\n---\n\xF0\x9F\x98\x80 x", "---\na: 1\n---\n"},
        {"unclosed block is body", "---\na: 1\nBody", ""},
        {"carriage return pairs throughout", "---\r\na: 1\r\n---\r\nBody\r\n", "---\r\na: 1\r\n---\r\n"},
        // The parsed body has its line feeds turned into CR LF, so it is no suffix of the note.
        {"mixed line endings", "---\r\na: 1\r\n---\nBody\nMore\n", ""},
    };
    for (const Row& row : rows) {
        const QString note = refineText(row.note);
        const auto [prefix, body] = noterefinement::split(note);
        EXPECT_EQ(prefix, refineText(row.prefix)) << row.name;
        EXPECT_EQ(prefix + body, note) << row.name;
    }
}

TEST(NoteRefinementFileTests, FileReferencesInLineOrder)
{
    using Ref = noterefinement::FileReference;
    struct Row {
        const char* name;
        const char* text;
        std::vector<Ref> references;
    };
    const Row rows[] = {
        {"image", "![alt](img.png)", {{"img.png", 0}}},
        {"web image counts", "![x](https://e.com/a.png)", {{"https://e.com/a.png", 0}}},
        {"image of any extension", "![x](pic)", {{"pic", 0}}},
        {"pdf link", "See [doc](files/report.pdf).", {{"files/report.pdf", 0}}},
        {"note link", "[n](Other.md)", {}},
        {"link without extension", "[n](Other)", {}},
        {"web pdf", "[w](https://e.com/a.pdf)", {}},
        {"plain web link", "[w](http://e.com/a.zip)", {}},
        {"mail link", "[m](mailto:a@b.zip)", {}},
        {"angle brackets and title", "![a](<img.png> \"Title\")", {{"img.png", 0}}},
        {"wiki embed with size", "![[photo.jpg|200]]", {{"photo.jpg", 0}}},
        {"wiki embed with section", "![[Diagram#part]]", {{"Diagram", 0}}},
        {"wiki link is no embed", "[[Note]]", {}},
        {"markdown before wiki on one line", "![[b.png]] and ![a](a.png)", {{"a.png", 0}, {"b.png", 0}}},
        {"line index", "text\n\n![a](a.png)\n[d](x.docx)", {{"a.png", 2}, {"x.docx", 3}}},
        // CommonMark's links: none in code or raw HTML, none spelled with escapes, one whose destination
        // has spaces inside angle brackets; the line is the link's first.
        {"in a code span", "`![a](a.png)` and `![[b.png]]`", {}},
        {"in a fenced block", "```\n![a](a.png)\n![[b.png]]\n```", {}},
        {"in indented code", "text\n\n    ![a](a.png)", {}},
        {"in an HTML comment", "<!-- ![a](a.png) -->", {}},
        {"escaped", "\\![a](a.png) and \\[d](x.pdf)", {{"a.png", 0}}},
        {"a destination with spaces", "![a](<my photo.png>)", {{"my photo.png", 0}}},
        {"a link over two lines", "see [the\ndoc](x.pdf)", {{"x.pdf", 0}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(noterefinement::fileReferences(refineText(row.text)), row.references) << row.name;
}

TEST(NoteRefinementFileTests, DroppedReferencesComeBackNearWhereTheyStood)
{
    struct Row {
        const char* name;
        const char* body;
        const char* refined;
        const char* restored;
    };
    const Row rows[] = {
        {"nothing dropped", "A ![](a.png)\n", "B ![](a.png)", "B ![](a.png)"},
        {"embed from the middle of a paragraph goes after it",
         "Intro line one.\nSecond ![img](pic.png) here.\nThird line.\n\nNext para.",
         "Intro line one.\nSecond line, clearer.\nThird line.\n\nNext para.",
         "Intro line one.\nSecond line, clearer.\nThird line.\n\nSecond ![img](pic.png) here.\n\nNext para."},
        {"paragraph running to the end", "Intro line one.\n![](a.png)\nMore.", "Intro line one.\nMore words.",
         "Intro line one.\nMore words.\n\n![](a.png)"},
        {"under a kept heading", "# Title\n\n![](a.png)\n\nText.", "# Title\n\nBetter text.",
         "# Title\n\n![](a.png)\n\nBetter text."},
        {"heading followed directly by text", "## Part\n![](a.png)\nText.", "## Part\nNew text.",
         "## Part\n\n![](a.png)\n\nNew text."},
        {"paragraph stops at a heading", "Lead.\n![](a.png)\n# Next", "Lead.\nMore lead.\n# Next",
         "Lead.\nMore lead.\n\n![](a.png)\n\n# Next"},
        {"second half without anchor goes to the end", "Alpha.\nBeta.\nGamma.\n![](end.png)", "A.\nB.\nC.",
         "A.\nB.\nC.\n\n![](end.png)"},
        {"first half without anchor goes to the start", "![](start.png)\nAlpha.\nBeta.\nGamma.", "A.\nB.\nC.",
         "![](start.png)\n\nA.\nB.\nC."},
        {"extended line of twelve characters anchors",
         "This is long.\n![](a.png)\n\nEnd.", "This is long. And longer.\nMore.\n\nEnd.",
         "This is long. And longer.\nMore.\n\n![](a.png)\n\nEnd."},
        {"short line is no prefix anchor", "Short.\n![](a.png)\nx\ny", "Short. Longer now.\nx\ny",
         "![](a.png)\n\nShort. Longer now.\nx\ny"},
        {"last equal line is the anchor", "Same.\n![](a.png)\nOther.", "Same.\n\nSame.\nOther.",
         "Same.\n\nSame.\nOther.\n\n![](a.png)"},
        {"the whole old line comes back, carriage returns trimmed", "a\r\nSee ![](x.png) here\r\nb",
         "a\r\nb", "a\r\nb\n\nSee ![](x.png) here"},
        {"two references on one line restored once", "A.\n![](a.png) ![](b.png)", "A.",
         "A.\n\n![](a.png) ![](b.png)"},
        {"only the missing one counts", "A.\n![](a.png) ![](b.png)", "A. a.png", "A. a.png\n\n![](a.png) ![](b.png)"},
        {"note, web and mail links are not restored",
         "[n](Other.md) [w](https://x.org/a.html) [m](mailto:a@b.c)", "Nothing.", "Nothing."},
        {"web image and pdf link are restored", "One.\nTwo.\n![](https://x.org/p.png)\n[d](a.pdf)", "One.\nTwo.",
         "One.\nTwo.\n\n![](https://x.org/p.png)\n\n[d](a.pdf)"},
        {"wiki embed restored", "Text.\n![[scan.pdf]]", "Text!", "Text!\n\n![[scan.pdf]]"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(noterefinement::restoringFiles(refineText(row.refined), refineText(row.body)),
                  refineText(row.restored))
            << row.name;
    }
}

TEST(NoteRefinementProposalTests, RewrapRestoresLeadAndOneFinalBreak)
{
    struct Row {
        const char* name;
        const char* body;
        const char* wrapped;
    };
    const Row rows[] = {
        {"two leading breaks and a final one", "\n\nText\n", "\n\nNew\n"},
        {"several final breaks give one", "Text\n\n\n", "New\n"},
        {"no breaks", "Text", "New"},
        {"only breaks", "\n\n", "\n\nNew"},
        {"carriage return pairs", "\r\nText\r\n", "\r\nNew\r\n"},
        {"line separator at the end", "Text\u2028", "New\u2028"},
        {"final break after a space", "Text \n", "New\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(noterefinement::rewrap(QStringLiteral("New"), refineText(row.body)), refineText(row.wrapped))
            << row.name;
}

TEST(NoteRefinementProposalTests, ProposalFromReply)
{
    struct Row {
        const char* name;
        const char* reply;
        const char* body;
        std::optional<const char*> proposal;
    };
    const Row rows[] = {
        {"empty reply", "  \n", "Body\n", std::nullopt},
        {"empty fence", "```\n```", "Body\n", std::nullopt},
        {"same text apart from blank lines", "\n\nBody text.\n\n", "\nBody text.\n", std::nullopt},
        {"same text in a fence", "```markdown\nBody text.\n```", "Body text.\n", std::nullopt},
        {"changed text rewrapped", "```\nNew text\n```\nEnjoy!", "\n\nOld text\n", "\n\nNew text\n"},
        {"dropped image restored", "Clear words.", "Words ![](a.png)\n", "Words ![](a.png)\n\nClear words.\n"},
        {"an empty reply is not rescued by restored files", "", "![](a.png)\n", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto result = noterefinement::proposal(refineText(row.reply), refineText(row.body));
        if (row.proposal)
            EXPECT_EQ(result, std::optional<QString>(refineText(*row.proposal))) << row.name;
        else
            EXPECT_EQ(result, std::nullopt) << row.name;
    }
}

} // namespace
