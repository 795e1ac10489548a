// The Word document reader: document XML cases by element, packages made in the test (missing parts,
// truncated XML, an entity bomb, media order), and documents written by pandoc and LibreOffice read against
// pandoc's own plain text.

#include "Import/DocxReader.h"
#include "Import/ImportModel.h"
#include "Import/Unarchive.h"
#include "TestSupport/TestFiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Turns Word content into Markdown through DocxReader at three depths and compares the result.
// Fragments of document XML, written with the macros below and wrapped here in a document that
// declares the prefixes they use, go straight to markdownOfDocumentXML. Whole packages, built once
// per suite by a Python script, go through convert, which adds media, relationships, budgets and
// failures. Stored documents are then held against what pandoc reads from them, first as bags of
// words and at the end as rendered structure, for which both HTML outputs are reduced to
// comparable tokens.
QByteArray documentWith(const char* body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
                      "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\" "
                      "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>")
        + body + "</w:body></w:document>";
}

struct DocxCase {
    const char* name;
    const char* body;
    const char16_t* markdown;
};

class DocxDocumentTest : public ::testing::TestWithParam<DocxCase> {};

TEST_P(DocxDocumentTest, Converts)
{
    // These are the targets the cases refer to. The underscore in rId5 must come through
    // unescaped, the space and parenthesis in rId6 force the angle-bracket form of a link, and
    // rId7 is a picture. The cases for unknown ids use rId9 and rId99, so those two must stay
    // undefined here.
    const QHash<QString, QString> relationships{{"rId5", "https://example.org/a_b"}, {"rId6", "https://example.org/a b)"},
                                                {"rId7", "media/image1.png"}};
    const std::optional<QString> markdown = DocxReader::markdownOfDocumentXML(documentWith(GetParam().body), relationships);
    // The result is absent for XML that cannot be read, so a mistake in a case's markup stops here
    // and the next line does not read an empty optional.
    ASSERT_TRUE(markdown);
    EXPECT_EQ(*markdown, QString::fromUtf16(GetParam().markdown));
}

// These are macros and not functions because a case is one string literal: neighbouring pieces are
// joined by the compiler. The arguments must be literals themselves, and they land in XML, so "&"
// and "<" are written as entities.
#define P(text) "<w:p><w:r><w:t>" text "</w:t></w:r></w:p>"
// The first argument is the style's id. Without a styles part the id is all the reader has to go
// by.
#define STYLED(style, text) "<w:p><w:pPr><w:pStyle w:val=\"" style "\"/></w:pPr><w:r><w:t>" text "</w:t></w:r></w:p>"
// The numbering properties are empty: they make the paragraph an item but name no list and no
// level, so the level has to come from the left indent, given in twentieths of a point.
#define ITEM(left, text) "<w:p><w:pPr><w:numPr/><w:ind w:left=\"" left "\"/></w:pPr><w:r><w:t>" text "</w:t></w:r></w:p>"

// Heading levels are brought into the range Markdown has: "Heading0" gives one hash and "Heading9"
// gives six. "Heading12" gives one as well, and "H2" counts as a heading, while "Heading" without
// a number and "Hyperlink" do not. In "tabStopDefinitionsVanishAtTheStart" the w:tab inside w:tabs
// defines a tab stop and is no typed tab, though both have the same element name; nothing of it
// may show before the "x".
INSTANTIATE_TEST_SUITE_P(
    Paragraphs, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"onlyEmptyParagraphs", "<w:p/><w:p></w:p><w:p><w:r><w:t> </w:t></w:r></w:p>", u""},
        DocxCase{"emptyParagraphsBetween", P("a") "<w:p/><w:p/><w:p/>" P("b"), u"a\n\nb"},
        DocxCase{"headingAfterParagraph", P("plain") STYLED("Heading2", "Head") P("next"), u"plain\n\n## Head\n\nnext"},
        DocxCase{"titleAndSubtitle", STYLED("Title", "T") STYLED("Subtitle", "S"), u"# T\n\n# S"},
        DocxCase{"headingLevels", STYLED("Heading0", "a") STYLED("Heading9", "b") STYLED("Heading12", "c") STYLED("H2", "d"),
                 u"# a\n\n###### b\n\n# c\n\n## d"},
        DocxCase{"notHeadings", STYLED("Heading", "a") STYLED("Hyperlink", "b") STYLED("Normal", "c"), u"a\n\nb\n\nc"},
        DocxCase{"escapedAtLineStarts", P("# not *bold* [x] `c` a_b") P("- dash"),
                 u"\\# not \\*bold\\* \\[x\\] \\`c\\` a\\_b\n\n\\- dash"},
        DocxCase{"outsideTextIgnored", "<w:p><w:r>stray<w:t>kept</w:t></w:r></w:p>", u"kept"},
        DocxCase{"tabAndBreak", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>", u"a b\\\nc"},
        DocxCase{"tabStopDefinitionsVanishAtTheStart",
                 "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>x</w:t></w:r></w:p>", u"x"}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected nesting in "indentLevels" follows left / 720 - 1 with whole-number division and no
// level below 0: 720 gives 0, 1440 and 2159 give 1, 2160 gives 2. An item goes at most one level
// below the one above it, so "f" at 5040 is written one step under "e". A negative or unreadable
// indent counts as level 0. In "numberedHeadingKeepsListState" the heading style wins over the
// numbering, and the list ends there.
INSTANTIATE_TEST_SUITE_P(
    Lists, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"indentLevels", ITEM("0", "a") ITEM("720", "b") ITEM("1440", "c") ITEM("2159", "d") ITEM("2160", "e")
                                     ITEM("5040", "f") ITEM("99999", "g") ITEM("-720", "h") ITEM("x1", "i"),
                 u"- a\n- b\n  - c\n  - d\n    - e\n      - f\n      - g\n- h\n- i"},
        DocxCase{"levelWinsOverIndent",
                 "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/></w:numPr><w:ind w:left=\"0\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>",
                 u"- a"},
        DocxCase{"listWithoutIndent", "<w:p><w:pPr><w:numPr/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>" P("after"), u"- a\n\nafter"},
        DocxCase{"paragraphBeforeList", P("intro") ITEM("0", "a"), u"intro\n\n- a"},
        DocxCase{"numberedHeadingKeepsListState",
                 ITEM("0", "a") "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr/></w:pPr><w:r><w:t>H</w:t></w:r></w:p>" P("x"),
                 u"- a\n\n# H\n\nx"}),
    [](const auto& info) { return std::string(info.param.name); });

// A toggle such as w:b is on when it stands alone, and off for "0", "false", "none" and "off" in
// any letter case. With several formats the strike markers go innermost. Bold set on the paragraph
// mark reaches the first run and no further. In the tracked deletion even a plain w:t is dropped,
// as the surrounding w:del decides and not the kind of text element. In "fieldInstructionHidden"
// the field has neither separator nor end, and its later text still comes through.
INSTANTIATE_TEST_SUITE_P(
    Runs, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"boldWithoutValue", "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>", u"**x**"},
        DocxCase{"offValues",
                 "<w:p><w:r><w:rPr><w:b w:val=\"0\"/></w:rPr><w:t>a</w:t></w:r><w:r><w:rPr><w:b w:val=\"FALSE\"/></w:rPr><w:t>b</w:t></w:r>"
                 "<w:r><w:rPr><w:b w:val=\"None\"/></w:rPr><w:t>c</w:t></w:r><w:r><w:rPr><w:b w:val=\"off\"/></w:rPr><w:t>d</w:t></w:r>"
                 "<w:r><w:rPr><w:b w:val=\"on\"/></w:rPr><w:t>e</w:t></w:r></w:p>",
                 u"abcd**e**"},
        DocxCase{"allThree", "<w:p><w:r><w:rPr><w:b/><w:i/><w:strike/></w:rPr><w:t>a*b</w:t></w:r></w:p>", u"***~~a\\*b~~***"},
        DocxCase{"doubleStrikeAndItalic", "<w:p><w:r><w:rPr><w:i/><w:dstrike/></w:rPr><w:t>x</w:t></w:r></w:p>", u"*~~x~~*"},
        DocxCase{"paragraphMarkPropertiesLastUntilFirstRunEnds",
                 "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r></w:p>", u"**a**b"},
        DocxCase{"trackedDeletionDroppedInsertionKept",
                 "<w:p><w:r><w:t>keep </w:t></w:r><w:del><w:r><w:delText>gone</w:delText><w:t>also gone</w:t></w:r></w:del>"
                 "<w:ins><w:r><w:t>new</w:t></w:r></w:ins></w:p>",
                 u"keep new"},
        DocxCase{"fieldInstructionHidden",
                 "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
                 "<w:r><w:t>7</w:t></w:r></w:p>",
                 u"7"},
        DocxCase{"piecesOfOneRunOneSpan", "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:t>b</w:t></w:r></w:p>", u"**ab**"}),
    [](const auto& info) { return std::string(info.param.name); });

// The properties are raw markup placed in w:rPr and may be empty for a plain run. The space
// attribute marks blanks at the edges as part of the text, which matters here because those blanks
// decide where markers may stand.
#define RUN(properties, text) "<w:r><w:rPr>" properties "</w:rPr><w:t xml:space=\"preserve\">" text "</w:t></w:r>"

// Markdown reads "**a **" and "**a****b**" literally: runs of one format are one span, white space at a
// span's edges stands outside its markers, and spans nest rather than close and reopen.
INSTANTIATE_TEST_SUITE_P(
    Emphasis, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"trailingSpacesOutside", "<w:p>" RUN("<w:b/>", "Foo bar.            ") RUN("", "Next") "</w:p>",
                 u"**Foo bar.**            Next"},
        DocxCase{"leadingSpacesOutside", "<w:p>" RUN("", "a") RUN("<w:i/>", " \u00A0b") "</w:p>", u"a \u00A0*b*"},
        DocxCase{"adjacentRunsOfOneFormatMerge", "<w:p>" RUN("<w:b/>", "Accomplices") RUN("<w:b/><w:sz w:val=\"20\"/>", ":") RUN("", " none") "</w:p>",
                 u"**Accomplices:** none"},
        DocxCase{"mergeAcrossBookmarksAndProofingMarks",
                 "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"h\"/>" RUN("<w:b/>", "a") "<w:bookmarkEnd w:id=\"0\"/><w:proofErr w:type=\"spellStart\"/>"
                 RUN("<w:b/>", "b") "<w:proofErr w:type=\"spellEnd\"/><w:del><w:r><w:delText>x</w:delText></w:r></w:del>" RUN("<w:b/>", "c") "</w:p>",
                 u"**abc**"},
        DocxCase{"spacesBetweenRunsOfOneFormatStayInside", "<w:p>" RUN("<w:b/>", "a") RUN("", " ") RUN("<w:b/>", "b") "</w:p>", u"**a b**"},
        DocxCase{"onlySpacesGetNoMarkers", "<w:p>" RUN("", "a") RUN("<w:b/><w:i/>", "  ") RUN("", "b") "</w:p>", u"a  b"},
        DocxCase{"nested", "<w:p>" RUN("<w:b/>", "a ") RUN("<w:b/><w:i/>", "b") RUN("<w:b/>", " c") RUN("<w:i/>", "d") "</w:p>",
                 u"**a *b* c***d*"},
        DocxCase{"spanEndsAtALink",
                 "<w:p>" RUN("<w:b/>", "see ") "<w:hyperlink r:id=\"rId5\">" RUN("<w:b/>", "site ") "</w:hyperlink>" RUN("<w:b/>", "now") "</w:p>",
                 u"**see** [**site** ](https://example.org/a_b)**now**"},
        DocxCase{"spanEndsAtATabAndABreak", "<w:p>" RUN("<w:i/>", "a") "<w:r><w:rPr><w:i/></w:rPr><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>",
                 u"*a* *b*\\\n*c*"},
        DocxCase{"superscriptAndSubscript",
                 "<w:p>" RUN("", "m") RUN("<w:vertAlign w:val=\"superscript\"/>", "2") RUN("", ", H") RUN("<w:vertAlign w:val=\"subscript\"/>", "2")
                 RUN("", "O, 1") RUN("<w:vertAlign w:val=\"superscript\"/>", "st") RUN("<w:vertAlign w:val=\"baseline\"/>", " x") "</w:p>",
                 u"m\u00B2, H\u2082O, 1<sup>st</sup> x"},
        DocxCase{"boldSuperscriptInsideBold",
                 "<w:p>" RUN("<w:b/>", "m") RUN("<w:b/><w:vertAlign w:val=\"superscript\"/>", "2") RUN("<w:b/><w:vertAlign w:val=\"superscript\"/>", "3")
                 "</w:p>",
                 u"**m\u00B2\u00B3**"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both texts and the break sit in one run, so the same properties hold before and after the break.
// The text after it begins a new line of the Markdown, which is where block syntax could take
// effect.
#define BR_RUN(properties, before, after) \
    "<w:r><w:rPr>" properties "</w:rPr><w:t xml:space=\"preserve\">" before "</w:t><w:br/><w:t xml:space=\"preserve\">" after "</w:t></w:r>"

// Text that would begin a block at a line's start is escaped there, at a paragraph's start and after each
// of its line breaks, in items and quotes too; breaks are hard breaks ("\\" at the line's end), a break at
// the start or end of a paragraph shows nothing, an empty line between two breaks is a break of its own.
INSTANTIATE_TEST_SUITE_P(
    LineStarts, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"orderedMarkers", P("1986. A great year.") P("2) second") P("3.") P("12 monkeys"),
                 u"1986\\. A great year.\n\n2\\) second\n\n3\\.\n\n12 monkeys"},
        DocxCase{"bulletsQuotesHeadings", P("- a") P("+ b") P("> c") P("#d") P("= e"), u"\\- a\n\n\\+ b\n\n\\> c\n\n\\#d\n\n\\= e"},
        DocxCase{"setextUnderlineAfterABreak", "<w:p>" BR_RUN("", "Line one", "===") "</w:p>", u"Line one\\\n\\==="},
        DocxCase{"tableDelimiterAfterABreak", "<w:p>" BR_RUN("", "| a | b |", "|---|---|") "</w:p><w:p>" BR_RUN("", "a | b", ":-|-:") "</w:p>",
                 u"\\| a | b |\\\n\\|---|---|\n\na | b\\\n\\:-|-:"},
        DocxCase{"thematicBreakAndFence", P("***") P("- - -") P("~~~") P("```"), u"\\*\\*\\*\n\n\\- - -\n\n\\~\\~\\~\n\n\\`\\`\\`"},
        DocxCase{"inlineSyntax", P("&amp;#91; &amp;amp; &amp;#x5B; AT&amp;T a &amp; \\* ~x~ &lt;div&gt; &lt;= &lt;!-- x &lt;"),
                 u"\\&#91; \\&amp; \\&#x5B; AT&T a & \\\\\\* \\~x\\~ \\<div> <= \\<!-- x \\<"},
        DocxCase{"breaksAtTheEdgesAndTwice", "<w:p><w:r><w:br/><w:t>a</w:t><w:br/><w:br/><w:t>  - b</w:t><w:br/></w:r></w:p>",
                 u"a\\\n\\\n\\- b"},
        DocxCase{"itemLinesAtItsTextColumn", "<w:p><w:pPr><w:numPr/></w:pPr>" BR_RUN("", "1. a", "# b") "</w:p>",
                 u"- 1\\. a\\\n  \\# b"},
        DocxCase{"quoteLinesQuoted", "<w:p><w:pPr><w:pStyle w:val=\"Quote\"/></w:pPr>" BR_RUN("", "> a", "- b") "</w:p>",
                 u"> \\> a\\\n> \\- b"},
        DocxCase{"pageBreakIsNoLineBreak", "<w:p><w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>- b</w:t></w:r></w:p>", u"a - b"},
        DocxCase{"headingBreaksAreSpaces", "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" BR_RUN("", "5. Bug", "# Guidelines") "</w:p>",
                 u"# 5. Bug # Guidelines"},
        DocxCase{"headingsClosingHashes", STYLED("Heading2", "Issue #") STYLED("Heading2", "C#") STYLED("Heading2", "##"),
                 u"## Issue \\#\n\n## C#\n\n## \\##"}),
    [](const auto& info) { return std::string(info.param.name); });

// Emphasis is written where cmark-gfm reads it as the document has it: a marker that could not open or
// close there (after a letter and before punctuation, after punctuation and before a letter) leaves its
// format out and the text plain, and only that format.
INSTANTIATE_TEST_SUITE_P(
    EmphasisThatCloses, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"boldEndingInPunctuationBeforeALetter", "<w:p>" RUN("<w:b/>", "Unable.") RUN("", "Text") "</w:p>", u"Unable.Text"},
        DocxCase{"boldEndingInPunctuationBeforeASpace", "<w:p>" RUN("<w:b/>", "Unable. ") RUN("", "Text") "</w:p>", u"**Unable.** Text"},
        DocxCase{"italicInsideAWordStartingWithPunctuation", "<w:p>" RUN("", "word") RUN("<w:i/>", "(aside)") RUN("", "word") "</w:p>",
                 u"word(aside)word"},
        DocxCase{"italicInsideAWordOfLetters", "<w:p>" RUN("", "un") RUN("<w:i/>", "believ") RUN("", "able") "</w:p>", u"un*believ*able"},
        DocxCase{"onlyTheFormatThatCannotCloseIsLeftOut",
                 "<w:p>" RUN("", "a ") RUN("<w:b/><w:strike/>", "b.") RUN("<w:b/>", "c") RUN("", " d") "</w:p>", u"a **b.c** d"},
        DocxCase{"onlyTheStretchThatCannotCloseIsLeftOut", "<w:p>" RUN("<w:b/>", "Unable.") RUN("", "Text ") RUN("<w:b/>", "bold") "</w:p>",
                 u"Unable.Text **bold**"},
        DocxCase{"boldThenItalicWithoutSpace", "<w:p>" RUN("<w:b/>", "a") RUN("<w:i/>", "b") "</w:p>", u"**a***b*"},
        DocxCase{"longerFormatOpensFirst", "<w:p>" RUN("<w:b/><w:i/>", "a") RUN("<w:i/>", " b") "</w:p>", u"***a** b*"},
        DocxCase{"boldAfterALinkBracket",
                 "<w:p>" RUN("", "x") "<w:hyperlink r:id=\"rId5\">" RUN("<w:b/>", "(b)") "</w:hyperlink>" RUN("", "y") "</w:p>",
                 u"x[**(b)**](https://example.org/a_b)y"},
        DocxCase{"boldAfterPunctuation", "<w:p>" RUN("", "x(") RUN("<w:b/>", "(b)") RUN("", ")") "</w:p>", u"x(**(b)**)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A complex field is a row of runs: everything from "begin" to "separate" is the instruction, and
// from there to "end" is the result that Word shows. The instruction is a C string inside XML, so
// a quotation mark in it is written with a backslash.
#define FIELD(instruction, text)                                                                                     \
    "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" instruction              \
    "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" text "</w:t></w:r>"              \
    "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"

INSTANTIATE_TEST_SUITE_P(
    Fields, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"complexHyperlinkField", "<w:p><w:r><w:t>see </w:t></w:r>" FIELD(" HYPERLINK \"https://x.org/a_b\" \\o \"tip\" ", "site") "</w:p>",
                 u"see [site](https://x.org/a_b)"},
        DocxCase{"anchorField", "<w:p>" FIELD(" HYPERLINK \\l \"part2\" ", "below") "</w:p>", u"[below](#part2)"},
        DocxCase{"unquotedAddressAndSplitInstruction",
                 "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPER</w:instrText></w:r>"
                 "<w:r><w:instrText>LINK https://x.org </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                 "<w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
                 u"[**x**](https://x.org)"},
        DocxCase{"simpleField", "<w:p><w:fldSimple w:instr=\" HYPERLINK &quot;https://x.org/s&quot; \"><w:r><w:t>s</w:t></w:r></w:fldSimple></w:p>",
                 u"[s](https://x.org/s)"},
        DocxCase{"otherFieldKeepsItsResult", "<w:p><w:r><w:t>page </w:t></w:r>" FIELD(" PAGE ", "7") "</w:p>", u"page 7"},
        DocxCase{"fieldInsideFieldResult",
                 "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPERLINK \"https://x.org\" </w:instrText></w:r>"
                 "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" FIELD(" PAGE ", "3")
                 "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
                 u"[3](https://x.org)"},
        DocxCase{"fieldAcrossParagraphsStaysPlain",
                 "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPERLINK \"https://x.org\" </w:instrText></w:r>"
                 "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>a</w:t></w:r></w:p>"
                 "<w:p><w:r><w:t>b</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
                 u"a\n\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text in code is written as it is, with no escapes and no bold. The fence must be longer than the
// longest row of backticks inside: three in the text give a fence of four, and one in a span gives
// delimiters of two. Neighbouring code paragraphs share one block, each on its own line, and an
// empty one becomes an empty line. Neighbouring quote paragraphs share one quote, parted by a line
// with only ">", and a line break inside a quote repeats the marker.
INSTANTIATE_TEST_SUITE_P(
    CodeAndQuotes, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"codeParagraphsOneBlock",
                 P("before") STYLED("SourceCode", "let a = b_c * [d];")
                 "<w:p><w:pPr><w:pStyle w:val=\"SourceCode\"/></w:pPr><w:r><w:t>x</w:t></w:r><w:r><w:br/></w:r><w:r><w:t>  y</w:t></w:r></w:p>"
                 P("after"),
                 u"before\n\n```\nlet a = b_c * [d];\nx\n  y\n```\n\nafter"},
        DocxCase{"preformattedWithTabAndEmptyLine",
                 "<w:p><w:pPr><w:pStyle w:val=\"PreformattedText\"/><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                 "<w:r><w:tab/><w:t>a</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val=\"PreformattedText\"/></w:pPr></w:p>"
                 "<w:p><w:pPr><w:pStyle w:val=\"PreformattedText\"/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>",
                 u"```\n\ta\n\nb\n```"},
        DocxCase{"backticksInCodeLengthenTheFence", STYLED("HTMLPreformatted", "```x"), u"````\n```x\n````"},
        DocxCase{"inlineCodeRunsJoin",
                 "<w:p><w:r><w:t>run </w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"VerbatimChar\"/></w:rPr><w:t>a_b</w:t><w:t>*`c</w:t></w:r>"
                 "<w:r><w:t> now</w:t></w:r></w:p>",
                 u"run ``a_b*`c`` now"},
        DocxCase{"inlineCodeAcrossRunsOneSpan",
                 "<w:p><w:r><w:rPr><w:rStyle w:val=\"SourceText\"/></w:rPr><w:t>a</w:t></w:r>"
                 "<w:r><w:rPr><w:rStyle w:val=\"SourceText\"/><w:b/></w:rPr><w:t xml:space=\"preserve\">&amp; b</w:t></w:r>"
                 "<w:r><w:t>.</w:t></w:r></w:p>",
                 u"`a& b`."},
        DocxCase{"quoteParagraphsOneQuote", STYLED("Quote", "a") STYLED("Quote", "b") P("c") STYLED("BlockText", "d"),
                 u"> a\n>\n> b\n\nc\n\n> d"},
        DocxCase{"quoteWithBreak",
                 "<w:p><w:pPr><w:pStyle w:val=\"Quotations\"/></w:pPr><w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r></w:p>",
                 u"> a\\\n> b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is named by r:embed on a:blip in a drawing, and by r:id on v:imagedata in the older VML
// form. The alt text comes from the description: its brackets are escaped, and its line break
// becomes a space, so that "# b" cannot land at the start of a line and be read as a heading. A
// picture whose relationship is unknown writes nothing, not even an empty link.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"inlinePicture",
                 "<w:p><w:r><w:t>see </w:t></w:r><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture 1\" descr=\"A [red] dot\"/>"
                 "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rId7\"/></pic:blipFill></pic:pic></a:graphicData>"
                 "</a:graphic></wp:inline></w:drawing></w:r></w:p>",
                 u"see ![A \\[red\\] dot](media/image1.png)"},
        DocxCase{"fallbackPictureNotTwice",
                 "<w:p><w:r><mc:AlternateContent><mc:Choice><w:drawing><a:blip r:embed=\"rId7\"/></w:drawing></mc:Choice>"
                 "<mc:Fallback><w:pict><v:imagedata r:id=\"rId7\"/></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>",
                 u"![](media/image1.png)"},
        DocxCase{"descriptionOnOneLine",
                 "<w:p><w:r><w:t>see</w:t></w:r><w:r><w:drawing><wp:docPr id=\"1\" descr=\"a&#10;# b\"/><a:blip r:embed=\"rId7\"/>"
                 "</w:drawing></w:r></w:p>",
                 u"see![a # b](media/image1.png)"},
        DocxCase{"vmlPicture", "<w:p><w:r><w:pict><v:shape><v:imagedata r:id=\"rId7\"/></v:shape></w:pict></w:r></w:p>", u"![](media/image1.png)"},
        DocxCase{"unknownPictureLeavesNothing", "<w:p><w:r><w:drawing><a:blip r:embed=\"rId99\"/></w:drawing></w:r></w:p>", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// A space would end a bare destination and an unmatched parenthesis would close the link early, so
// the target of rId6 is put in angle brackets. A hyperlink without text writes nothing, as there
// would be nothing to click, and one with an unknown id keeps its text without a link. Formatting
// markers stand inside the brackets.
INSTANTIATE_TEST_SUITE_P(
    Links, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"relationship", "<w:p><w:hyperlink r:id=\"rId5\"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>",
                 u"[site](https://example.org/a_b)"},
        DocxCase{"targetWithSpaceAndParenthesis", "<w:p><w:hyperlink r:id=\"rId6\"><w:r><w:t>x</w:t></w:r></w:hyperlink></w:p>",
                 u"[x](<https://example.org/a b)>)"},
        DocxCase{"anchor", "<w:p><w:r><w:t>see </w:t></w:r><w:hyperlink w:anchor=\"top\"><w:r><w:t>top</w:t></w:r></w:hyperlink></w:p>",
                 u"see [top](#top)"},
        DocxCase{"unknownIdStaysPlain", "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>plain</w:t></w:r></w:hyperlink></w:p>", u"plain"},
        DocxCase{"noText", "<w:p><w:r><w:t>a</w:t></w:r><w:hyperlink r:id=\"rId5\"></w:hyperlink></w:p>", u"a"},
        DocxCase{"boldLinkText", "<w:p><w:hyperlink r:id=\"rId5\"><w:r><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r></w:hyperlink></w:p>",
                 u"[**b**](https://example.org/a_b)"},
        // A link holds no link (CommonMark would show the outer one's brackets): the inner one is kept.
        DocxCase{"fieldLinkInsideALink",
                 "<w:p><w:hyperlink r:id=\"rId5\">" RUN("", "a ") FIELD(" HYPERLINK \"https://x.org\" ", "b") "</w:hyperlink>" RUN("", " c") "</w:p>",
                 u"a [b](https://x.org) c"},
        DocxCase{"linksSideBySide",
                 "<w:p><w:hyperlink r:id=\"rId5\">" RUN("", "a") "</w:hyperlink>" RUN("", " ") "<w:hyperlink r:id=\"rId5\">" RUN("", "b") "</w:hyperlink></w:p>",
                 u"[a](https://example.org/a_b) [b](https://example.org/a_b)"}),
    [](const auto& info) { return std::string(info.param.name); });

// This is one cell with one paragraph; the cases that need more paragraphs or a table inside a
// cell write the markup out.
#define CELL(text) "<w:tc><w:p><w:r><w:t>" text "</w:t></w:r></w:p></w:tc>"

// A Markdown table needs a header row and the same number of cells throughout, so the first row
// serves as header and "a | b" gets an empty third cell to match the three of the next row. A cell
// is one line of text: its paragraphs are joined by spaces, a heading loses its hashes, and a pipe
// is escaped so that it does not split the cell. A nested table is folded into the same line, with
// an escaped pipe between its cells and a slash between its rows.
INSTANTIATE_TEST_SUITE_P(
    Tables, DocxDocumentTest,
    ::testing::Values(
        DocxCase{"paddedToWidest", P("before") "<w:tbl><w:tr>" CELL("a") CELL("b") "</w:tr><w:tr>" CELL("c") CELL("d|e") CELL("f") "</w:tr></w:tbl>" P("after"),
                 u"before\n\n| a | b |  |\n| --- | --- | --- |\n| c | d\\|e | f |\n\nafter"},
        DocxCase{"oneCell", "<w:tbl><w:tr>" CELL("x") "</w:tr></w:tbl>", u"| x |\n| --- |"},
        DocxCase{"rowsWithoutCells", "<w:tbl><w:tr></w:tr></w:tbl>" P("a"), u"a"},
        DocxCase{"paragraphsInACell",
                 "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:pPr><w:tabs><w:tab/></w:tabs></w:pPr><w:r><w:t>two</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
                 u"| one  two |\n| --- |"},
        DocxCase{"headingInsideTableNotWritten",
                 "<w:tbl><w:tr><w:tc><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>h</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
                 u"| h |\n| --- |"},
        DocxCase{"nestedTableFolded",
                 "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p><w:tbl><w:tr>" CELL("a") CELL("b") "</w:tr><w:tr>" CELL("c") CELL("d")
                 "</w:tr></w:tbl></w:tc></w:tr></w:tbl>",
                 u"| x a \\| b / c \\| d |\n| --- |"}),
    [](const auto& info) { return std::string(info.param.name); });

// A text box sits inside a run of some paragraph, but what it holds are paragraphs of their own.
// The outer paragraph is therefore split around it: in "outerTextBeforeBoxKept" the text before
// the box, the box and the text after it come out as three paragraphs, and the outer text gathered
// so far must survive the reading of the inner one.
INSTANTIATE_TEST_SUITE_P(
    TextBoxes, DocxDocumentTest,
    ::testing::Values(
        // Of a markup-compatibility choice one branch is read, the first choice: a text box with its fallback
        // comes once.
        DocxCase{"fallbackTextOnce",
                 "<w:p><w:r><mc:AlternateContent><mc:Choice><w:drawing><wps:txbx><w:txbxContent>" P("boxed")
                 "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent>" P("boxed")
                 "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>rest</w:t></w:r></w:p>",
                 u"boxed\n\nrest"},
        // Without a choice the fallback is what there is: its text box and its picture are read.
        DocxCase{"fallbackReadWithoutChoice",
                 "<w:p><w:r><mc:AlternateContent><mc:Fallback><w:pict><v:textbox><w:txbxContent>" P("alpha")
                 "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>",
                 u"alpha"},
        DocxCase{"fallbackPictureWithoutChoice",
                 "<w:p><w:r><mc:AlternateContent><mc:Fallback><w:pict><v:shape><v:imagedata r:id=\"rId7\"/></v:shape></w:pict>"
                 "</mc:Fallback></mc:AlternateContent></w:r></w:p>",
                 u"![](media/image1.png)"},
        DocxCase{"firstChoiceOnly",
                 "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>one</w:t></mc:Choice><mc:Choice Requires=\"v\">"
                 "<w:t>two</w:t></mc:Choice><mc:Fallback><w:t>three</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>",
                 u"one"},
        // Each choice on its own, nested ones too: a choice taken does not take the next one's fallback.
        DocxCase{"eachChoiceOnItsOwn",
                 "<w:p><w:r><mc:AlternateContent><mc:Choice><w:t>a</w:t><mc:AlternateContent><mc:Fallback><w:t>b</w:t>"
                 "</mc:Fallback></mc:AlternateContent></mc:Choice><mc:Fallback><w:t>x</w:t></mc:Fallback></mc:AlternateContent>"
                 "<mc:AlternateContent><mc:Fallback><w:t>c</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>",
                 u"abc"},
        DocxCase{"outerTextBeforeBoxKept",
                 "<w:p><w:r><w:t>kept</w:t></w:r><w:r><w:txbxContent>" P("inner") "</w:txbxContent></w:r><w:r><w:t>tail</w:t></w:r></w:p>",
                 u"kept\n\ninner\n\ntail"},
        // A picture grouped with a text box that holds its caption, as Word writes it (picture first) and
        // as LibreOffice writes it again (the box first): the picture is placed, the caption comes once.
        DocxCase{"pictureGroupedWithCaptionBox",
                 "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wpg\"><w:drawing><wp:anchor><wp:docPr id=\"1\" name=\"Group 1\" "
                 "descr=\"A picture\"/><a:graphic><a:graphicData><wpg:wgp><pic:pic><pic:blipFill><a:blip r:embed=\"rId7\"/>"
                 "</pic:blipFill></pic:pic><wps:wsp><wps:txbx><w:txbxContent>" STYLED("Caption", "Figure 1: A caption")
                 "</w:txbxContent></wps:txbx></wps:wsp></wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
                 "<mc:Fallback><w:pict><v:group><v:shape><v:imagedata r:id=\"rId7\"/></v:shape><v:shape><v:textbox><w:txbxContent>"
                 STYLED("Caption", "Figure 1: A caption") "</w:txbxContent></v:textbox></v:shape></v:group></w:pict></mc:Fallback>"
                 "</mc:AlternateContent></w:r></w:p>" P("after"),
                 u"![A picture](media/image1.png)\n\nFigure 1: A caption\n\nafter"},
        DocxCase{"captionBoxBeforePictureInGroup",
                 "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wpg\"><w:drawing><wp:anchor><wp:docPr id=\"1\" name=\"Shape 1\"/>"
                 "<a:graphic><a:graphicData><wpg:wgp><wps:wsp><wps:txbx><w:txbxContent>" P("Figure 1: A caption")
                 "</w:txbxContent></wps:txbx></wps:wsp><pic:pic><pic:blipFill><a:blip r:embed=\"rId7\"/></pic:blipFill></pic:pic>"
                 "</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:group>"
                 "<v:rect><v:textbox><w:txbxContent>" P("Figure 1: A caption") "</w:txbxContent></v:textbox></v:rect>"
                 "<v:shape><v:imagedata r:id=\"rId7\"/></v:shape></v:group></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>",
                 u"Figure 1: A caption\n\n![](media/image1.png)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The root's name is used for both the opening and the closing tag, so it cannot carry attributes.
// Only the "w" prefix is declared, and content with another prefix would need its own declaration.
QByteArray wordPart(const char* root, const char* content)
{
    return QByteArray("<w:") + root + " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + content + "</w:" + root + ">";
}

// All three arguments are string literals, the list's id first and then the level counted from 0.
// Unlike ITEM this names the list explicitly, so the numbering part decides between bullet and
// number.
#define NUMBERED(numId, level, text)                                                                                   \
    "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" level "\"/><w:numId w:val=\"" numId "\"/></w:numPr></w:pPr><w:r><w:t>" text \
    "</w:t></w:r></w:p>"

// The numbering definitions give each list and level its kind and first number; a level nests under the
// item above it at that item's text column, and a new item restarts the numbers of the levels below it.
TEST(DocxDocument, NumberingGivesNestedNumberedAndBulletedLists)
{
    // List 1 is numbered on levels 0 and 1 and bulleted on level 2, and list 2 is bulleted
    // throughout. List 3 shares the definition of list 1 but starts its level 0 at 5 through an
    // override, which must not touch list 1.
    DocxReader::Parts parts;
    parts.numbering = wordPart("numbering",
                               "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/></w:lvl>"
                               "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/></w:lvl>"
                               "<w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
                               "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
                               "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
                               "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                               "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
                               "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/>"
                               "</w:lvlOverride></w:num>");
    // The second level of list 1 counts "b" and "c" as 1 and 2, then begins again at 1 for "f",
    // because "e" came between on the level above. The last item names list 0, which means no
    // list, so "j" is a plain paragraph.
    const QByteArray document = documentWith(NUMBERED("1", "0", "a") NUMBERED("1", "1", "b") NUMBERED("1", "1", "c") NUMBERED("1", "2", "d")
                                                 NUMBERED("1", "0", "e") NUMBERED("1", "1", "f") P("x") NUMBERED("2", "0", "g")
                                                     NUMBERED("2", "1", "h") NUMBERED("3", "0", "i") NUMBERED("0", "0", "j"));
    // The letters of the second level appear as digits, since Markdown has no lettered lists.
    // Nested items are indented by the width of the marker above them: three columns under "1. "
    // and two under "- ".
    EXPECT_EQ(DocxReader::markdownOfDocumentXML(document, parts),
              QStringLiteral("1. a\n   1. b\n   2. c\n      - d\n2. e\n   1. f\n\nx\n\n- g\n  - h\n5. i\n\nj"));
}

// A paragraph between two items of one list (here a nested item's) is the earlier item's content, at its
// text's column, and the list goes on at the item's level; one before an item of another list stays outside.
TEST(DocxDocument, ParagraphBetweenItemsOfOneListStaysInTheList)
{
    // Both lists use the same definition, so only their ids tell them apart. No level gives a
    // start value, and the numbers begin at 1.
    DocxReader::Parts parts;
    parts.numbering = wordPart("numbering",
                               "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
                               "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
                               "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/></w:num>");
    // "x" is followed by another item of list 1, so it belongs to "b" and is indented by six
    // columns: three for the marker of "a" and three for that of "b". "y" is followed by an item
    // of list 2, so it stays at the margin and "e" begins a new list.
    const QByteArray document = documentWith(NUMBERED("1", "0", "a") NUMBERED("1", "1", "b") P("x") NUMBERED("1", "1", "c")
                                                 NUMBERED("1", "0", "d") P("y") NUMBERED("2", "0", "e"));
    EXPECT_EQ(DocxReader::markdownOfDocumentXML(document, parts),
              QStringLiteral("1. a\n   1. b\n\n      x\n\n   2. c\n2. d\n\ny\n\n1. e"));
}

// Footnotes and endnotes become references numbered in reading order, their text at the end; Word's
// separator notes are not the author's.
TEST(DocxDocument, NotesAtTheEnd)
{
    // The parts are given directly, without a package, so each test sets only the ones it needs
    // and the others stay empty.
    DocxReader::Parts parts;
    // The separator note is told by its type, not by its id. Note 2 has two paragraphs, and the
    // second must be indented by four columns to stay inside the footnote; the blank after the
    // reference mark is trimmed.
    parts.footnotes = wordPart("footnotes",
                               "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                               "<w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> First *para*</w:t></w:r></w:p>"
                               "<w:p><w:r><w:t>Second para</w:t></w:r></w:p></w:footnote>");
    parts.endnotes = wordPart("endnotes", "<w:endnote w:id=\"1\"><w:p><w:r><w:t>End note</w:t></w:r></w:p></w:endnote>");
    // The ids count separately for the two kinds of note and say nothing about order: footnote 2
    // comes first in the text and becomes 1, endnote 1 becomes 2. Footnote 9 is not defined, so
    // its reference leaves no mark.
    const QByteArray document = documentWith("<w:p><w:r><w:t>Text</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r>"
                                             "<w:r><w:t xml:space=\"preserve\"> and</w:t></w:r><w:r><w:endnoteReference w:id=\"1\"/></w:r>"
                                             "<w:r><w:footnoteReference w:id=\"9\"/></w:r></w:p>" P("More"));
    EXPECT_EQ(DocxReader::markdownOfDocumentXML(document, parts),
              QStringLiteral("Text[^1] and[^2]\n\nMore\n\n[^1]: First \\*para\\*\n\n    Second para\n\n[^2]: End note"));
}

// A style is known by its name too, where the styles part gives one.
TEST(DocxDocument, StylesByName)
{
    // The ids "P12" and "P13" tell nothing, so the code block and the quote in the expected text
    // can only come from the names. "Source Code" is written with a space here and as "SourceCode"
    // where it is an id, and both lead to code.
    DocxReader::Parts parts;
    parts.styles = wordPart("styles",
                            "<w:style w:type=\"paragraph\" w:styleId=\"P12\"><w:name w:val=\"Source Code\"/></w:style>"
                            "<w:style w:type=\"paragraph\" w:styleId=\"P13\"><w:name w:val=\"Intense Quote\"/></w:style>");
    EXPECT_EQ(DocxReader::markdownOfDocumentXML(documentWith(STYLED("P12", "a_b") STYLED("P13", "q")), parts),
              QStringLiteral("```\na_b\n```\n\n> q"));
}

TEST(DocxDocument, NotWellFormedGivesNothing)
{
    // The cut falls within the closing tags, which are 22 characters long, so the paragraph itself
    // is complete. The result is still absent: text read before the error is not handed out as a
    // partial document.
    EXPECT_EQ(DocxReader::markdownOfDocumentXML(documentWith(P("a")).chopped(20), DocxReader::Parts{}), std::nullopt);
    // The entity is not declared anywhere, which XML treats as an error and not as empty text.
    EXPECT_EQ(DocxReader::markdownOfDocumentXML("<w:document><w:body>&undefined;</w:body></w:document>", DocxReader::Parts{}), std::nullopt);
}

TEST(DocxRelationships, CollectsIdAndTargetOfRelationshipElements)
{
    // The id "rId1" occurs twice and the later target wins. Attribute names are matched by letter
    // case, so "id" does not count, and an element of another name is passed over even though it
    // has both attributes.
    const QByteArray xml = "<?xml version=\"1.0\"?><Relationships xmlns=\"x\">"
                           "<Relationship Id=\"rId1\" Type=\"t\" Target=\"https://a.org\" TargetMode=\"External\"/>"
                           "<Relationship Id=\"rId2\" Target=\"media/image1.png\"/><Relationship Id=\"rId1\" Target=\"later\"/>"
                           "<Relationship id=\"lower\" Target=\"x\"/><Other Id=\"o\" Target=\"y\"/></Relationships>";
    EXPECT_EQ(DocxReader::relationshipsOfXML(xml), (QHash<QString, QString>{{"rId1", "later"}, {"rId2", "media/image1.png"}}));
    // The cut is in the last closing tag, after all the entries, and they are dropped all the
    // same: the map is empty and not half filled.
    EXPECT_TRUE(DocxReader::relationshipsOfXML(xml.chopped(5)).isEmpty()) << "a damaged part counts as none";
}

// ---- Packages ----

const char* const packageMaker = R"PY(
import os, sys, zipfile
out, document = sys.argv[1], open(sys.argv[2], "rb").read()
rels = b'<?xml version="1.0"?><Relationships xmlns="x"><Relationship Id="rId5" Target="https://example.org/p"/></Relationships>'
def package(name, parts):
    with zipfile.ZipFile(os.path.join(out, name), "w") as z:
        for part, data in parts:
            z.writestr(part, data)
package("full.docx", [("word/document.xml", document), ("word/_rels/document.xml.rels", rels),
                      ("word/media/image10.png", b"10"), ("word/media/image2.png", b"2"), ("word/media/Image1.png", b"1")])
package("norels.docx", [("word/document.xml", document)])
package("nodocument.docx", [("word/styles.xml", b"<styles/>")])
package("truncated.docx", [("word/document.xml", document[: len(document) // 2])])
bomb = (b'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">'
        + b"".join(b'<!ENTITY %s "%s">' % (bytes([98 + i]), (b"&%s;" % bytes([97 + i])) * 10) for i in range(8))
        + b']><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&i;</w:t></w:r></w:p></w:body></w:document>')
package("bomb.docx", [("word/document.xml", bomb)])
external = (b'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
            b'<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>')
package("external.docx", [("word/document.xml", external)])
open(os.path.join(out, "notzip.docx"), "wb").write(b"plain text")
package("twins.docx", [("word/document.xml", document), ("word/media/caf\u00e9.png", b"composed"),
                       ("word/media/cafe\u0301.png", b"decomposed")])
def relationships(*entries):
    return ('<?xml version="1.0"?><Relationships xmlns="x">' + "".join(
        '<Relationship Id="%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" Target="%s"%s/>'
        % (i, t, target, ' TargetMode="External"' if external else "") for i, t, target, external in entries) + "</Relationships>").encode()
def picture(rid):
    return '<w:r><w:drawing><wp:inline><wp:docPr id="1" name="p" descr="%s"/><a:blip r:embed="%s"/></wp:inline></w:drawing></w:r>' % (rid, rid)
W = ('<w:document xmlns:w="w" xmlns:r="r" xmlns:wp="wp" xmlns:a="a"><w:body>%s</w:body></w:document>')
# The main part where the package's relationships put it, with its own relationships and parts beside it.
package("alternate.docx", [
    ("_rels/.rels", relationships(("rId1", "officeDocument", "/custom/main.xml", False))),
    ("custom/main.xml", (W % ('<w:p><w:pPr><w:pStyle w:val="S1"/></w:pPr><w:hyperlink r:id="rId5"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>'
                              '<w:p>' + picture("rId6") + '</w:p>')).encode()),
    ("custom/_rels/main.xml.rels", relationships(("rId5", "hyperlink", "https://example.org/p", True), ("rId6", "image", "media/dot.png", False),
                                                 ("rId7", "styles", "looks.xml", False))),
    ("custom/looks.xml", b'<w:styles xmlns:w="w"><w:style w:styleId="S1"><w:name w:val="Intense Quote"/></w:style></w:styles>'),
    ("custom/media/dot.png", b"dot")])
# Relationships that point at a part that is not there: the usual name is read.
package("strayrels.docx", [("_rels/.rels", relationships(("rId1", "officeDocument", "word/gone.xml", False))),
                           ("word/document.xml", document), ("word/_rels/document.xml.rels", rels)])
# Pictures by every kind of target: media files once and twice, by absolute path and in another letter
# case, a file outside the media folder, a missing file, a path out of the package, an address on the web.
package("pictures.docx", [
    ("word/document.xml", (W % ("<w:p>" + "".join(picture(r) for r in ["rIdA", "rIdB", "rIdA", "rIdC", "rIdD", "rIdE", "rIdF", "rIdG"]) + "</w:p>")).encode()),
    ("word/_rels/document.xml.rels", relationships(("rIdA", "image", "media/image10.png", False), ("rIdB", "image", "/word/media/image2.png", False),
                                                   ("rIdC", "image", "embeddings/extra%20one.png", False), ("rIdD", "image", "media/gone.png", False),
                                                   ("rIdE", "image", "../../outside.png", False), ("rIdF", "image", "https://example.org/x.png", True),
                                                   ("rIdG", "image", "media/IMAGE2.PNG", False))),
    ("word/media/image10.png", b"10"), ("word/media/image2.png", b"2"), ("word/embeddings/extra one.png", b"extra")])
# A picture grouped with a text box holding its caption, with the VML fallback Word writes beside it.
caption = '<w:p><w:r><w:t>Figure 1: A caption</w:t></w:r></w:p>'
group = ('<w:p><w:r><mc:AlternateContent xmlns:mc="mc"><mc:Choice Requires="wpg"><w:drawing><wp:anchor><wp:docPr id="1" name="Group 1"/>'
         '<a:graphic><a:graphicData><wpg:wgp xmlns:wpg="wpg"><pic:pic xmlns:pic="pic"><pic:blipFill><a:blip r:embed="rIdP"/></pic:blipFill>'
         '</pic:pic><wps:wsp xmlns:wps="wps"><wps:txbx><w:txbxContent>' + caption + '</w:txbxContent></wps:txbx></wps:wsp></wpg:wgp>'
         '</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:group xmlns:v="v"><v:shape>'
         '<v:imagedata r:id="rIdP"/></v:shape><v:shape><v:textbox><w:txbxContent>' + caption + '</w:txbxContent></v:textbox></v:shape>'
         '</v:group></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>')
package("textbox.docx", [("word/document.xml", (W % group).encode()),
                         ("word/_rels/document.xml.rels", relationships(("rIdP", "image", "media/image1.png", False))),
                         ("word/media/image1.png", b"png")])
)PY";

// The built packages belong to the suite and are shared through static members, so tests must only
// read them. The failure tests derive from this class and use the same members; suites run one
// after another, and each builds and removes its own set.
class DocxPackageTest : public testsupport::TempDirTest {
protected:
    // The packages are built once per suite; each test converts into its own scratch folder.
    static void SetUpTestSuite()
    {
        // With a list of folders given, Qt searches only there, so a python3 elsewhere on the path
        // is not used.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        // Leaving both the folder and the error text empty is what tells SetUp that Python is
        // missing, which skips the tests and does not fail them.
        if (python.isEmpty())
            return;
        packages = new QTemporaryDir();
        const QString document = packages->path() + QStringLiteral("/document.xml");
        // The document is written in C++ and passed to the script as a file, so the packages and
        // the XML cases share one set of namespace declarations. Its single link uses rId5, which
        // the script's relationships define in some packages and leave out in "norels.docx".
        testsupport::writeFile(document, documentWith("<w:p><w:hyperlink r:id=\"rId5\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>"));
        QProcess maker;
        // The script text is passed as one argument after -c. What follows becomes its own
        // arguments: first the output folder, then the document to pack.
        maker.start(python, {QStringLiteral("-c"), QString::fromUtf8(packageMaker), packages->path(), document});
        // The wait fails when Python could not start or took over a minute; the exit code catches
        // an error raised inside the script. Either way the folder may hold only some of the
        // packages, so it is given up as a whole.
        if (!maker.waitForFinished(60000) || maker.exitCode() != 0) {
            // This text is what makes SetUp fail with a message where it would otherwise skip, so
            // it is read before anything else is cleaned up.
            makerError = maker.readAllStandardError();
            delete packages;
            packages = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder with the packages. When nothing was built
        // the pointer is null and the delete does nothing.
        delete packages;
        packages = nullptr;
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        // No folder and no error text means Python was not found, so the test is skipped. No
        // folder with an error text falls through to the assertion below and fails, showing what
        // the script printed. In both cases the test body does not run.
        if (!packages && makerError.isEmpty())
            GTEST_SKIP() << "python3 is needed to build the packages";
        ASSERT_TRUE(packages) << makerError.toStdString();
        // The scratch folder lies inside the test's own temporary folder, so media from one test
        // cannot turn up in another.
        QDir().mkpath(path(QStringLiteral("scratch")));
    }
    // Dereferences the shared folder, so it may be called only after SetUp has let the test
    // through.
    QString package(const char* name) const { return packages->path() + u'/' + QString::fromUtf8(name); }
    // The short form, without a budget and without a link function; the tests that need either
    // call DocxReader directly.
    DocxReader::Result convert(const char* name) const { return DocxReader::convert(package(name), path(QStringLiteral("scratch"))); }

    // Null before the suite is set up, after it is torn down, and when the packages could not be
    // built.
    static inline QTemporaryDir* packages = nullptr;
    static inline QByteArray makerError;
};

TEST_F(DocxPackageTest, MediaInNaturalOrderAndLinksThroughRelationships)
{
    const DocxReader::Result result = convert("full.docx");
    EXPECT_EQ(result.markdown, QStringLiteral("[link](https://example.org/p)"));
    // The text shows no picture, yet all three media files are returned: the list comes from the
    // package and not from the pictures in the text.
    ASSERT_EQ(result.media.size(), 3);
    QStringList names;
    for (const QString& file : result.media) {
        names.append(QFileInfo(file).fileName());
        EXPECT_TRUE(file.startsWith(path(QStringLiteral("scratch/")))) << "media stay in the scratch folder";
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    // The package stores them as 10, 2, 1, so the order is made by the reader. Numbers are
    // compared by value, which puts 2 before 10, and letter case is ignored, as "Image1" would
    // otherwise sort apart from the others.
    EXPECT_EQ(names, (QStringList{"Image1.png", "image2.png", "image10.png"}));
}

// A package whose main part is not "word/document.xml" is read where its relationships put it, with the
// relationships, parts and media beside that part.
TEST_F(DocxPackageTest, MainPartWhereThePackageSays)
{
    // In this package the root relationships name "/custom/main.xml", where the leading slash
    // means the root of the package. Its style part is called "looks.xml" and is found through a
    // relationship too.
    const DocxReader::Result alternate = convert("alternate.docx");
    // The quote marker shows that the style part was read, the link that the relationships beside
    // the main part were. Without a link function the picture keeps the target as the relationship
    // writes it.
    EXPECT_EQ(alternate.markdown, QStringLiteral("> [link](https://example.org/p)\n\n![rId6](media/dot.png)"));
    ASSERT_EQ(alternate.media.size(), 1);
    EXPECT_TRUE(alternate.media.front().endsWith(QStringLiteral("/custom/media/dot.png")));

    // Here the root relationship names a part that is not in the package, and the reader falls
    // back to "word/document.xml" where it could have failed.
    EXPECT_EQ(convert("strayrels.docx").markdown, QStringLiteral("[link](https://example.org/p)"));
}

// Every picture of the text links to its file through the caller's link, by the file's place in the media;
// a file outside the media folder joins them; a missing file or a path out of the package leaves no
// picture that leads nowhere; a picture on the web keeps its address.
TEST_F(DocxPackageTest, PicturesLinkToTheirFiles)
{
    Unarchive::Budget budget;
    // Each call of the link function is noted as index and file name, so both the choice of file
    // and the order of calls can be compared.
    QStringList calls;
    const DocxReader::Result result =
        DocxReader::convert(package("pictures.docx"), path(QStringLiteral("scratch")), budget, [&](qsizetype index, const QString& file) {
            calls.append(QString::number(index) + u' ' + QFileInfo(file).fileName());
            // The target holds a space on purpose: the expected Markdown then needs angle
            // brackets, which shows that the reader writes the returned text as a link destination
            // and does not paste it in unchanged.
            return QStringLiteral("copy %1.png").arg(index);
        });
    // Eight pictures go in and six come out. The missing file and the path that leaves the package
    // vanish with their alt text. The picture on the web keeps its address, without a call.
    // "IMAGE2.PNG" finds "image2.png" in spite of the letter case and so gets index 0.
    EXPECT_EQ(result.markdown, QStringLiteral("![rIdA](<copy 1.png>)![rIdB](<copy 0.png>)![rIdA](<copy 1.png>)![rIdC](<copy 2.png>)"
                                              "![rIdF](https://example.org/x.png)![rIdG](<copy 0.png>)"));
    // The function is called for each picture in the text, not once for each file: "image10.png"
    // is asked for twice and must get the same index both times.
    EXPECT_EQ(calls, (QStringList{"1 image10.png", "0 image2.png", "1 image10.png", "2 extra one.png", "0 image2.png"}));
    QStringList names;
    for (const QString& file : result.media)
        names.append(QFileInfo(file).fileName());
    // The index is the place in this list. The two files of the media folder come first in natural
    // order, and the one from "embeddings" is added after them, so it does not shift their
    // numbers. Its name is stored with a space, though the relationship spells it "%20".
    EXPECT_EQ(names, (QStringList{"image2.png", "image10.png", "extra one.png"}));
}

// The picture of a group that holds a caption text box links to its copied file, and the caption comes
// once, though Word writes both again as a fallback.
TEST_F(DocxPackageTest, PictureGroupedWithCaptionBoxIsPlacedOnce)
{
    Unarchive::Budget budget;
    const DocxReader::Result result = DocxReader::convert(package("textbox.docx"), path(QStringLiteral("scratch")), budget,
                                                          [](qsizetype index, const QString&) { return QStringLiteral("copy %1.png").arg(index); });
    // The picture has no description in the package, so its alt text is empty. It comes before the
    // caption because the drawing holds it before the text box.
    EXPECT_EQ(result.markdown, QStringLiteral("![](<copy 0.png>)\n\nFigure 1: A caption"));
    EXPECT_EQ(result.media.size(), 1);
}

TEST_F(DocxPackageTest, ExternalEntityNeverResolved)
{
    // The entity in this package points to the machine's user list, which on a Unix system has a
    // line for "root"; that word would stand in the text if the file had been read in. The
    // conversion has to return normally, as an exception would fail the test.
    const DocxReader::Result result = convert("external.docx");
    EXPECT_FALSE(result.markdown.contains(QStringLiteral("root"))) << result.markdown.toStdString();
}

TEST_F(DocxPackageTest, WithoutRelationshipsOrMedia)
{
    const DocxReader::Result result = convert("norels.docx");
    // The hyperlink's id cannot be looked up without relationships, so its text stays and the link
    // goes. Their absence is no error.
    EXPECT_EQ(result.markdown, QStringLiteral("link"));
    EXPECT_TRUE(result.media.isEmpty());
}

TEST_F(DocxPackageTest, CountsAgainstTheImportsBudgetAndListsItsSkips)
{
    // The two media names are the same word in composed and decomposed Unicode. Many file systems
    // treat them as one name, so unpacking both would let one overwrite the other.
    Unarchive::Budget budget;
    const DocxReader::Result result = DocxReader::convert(package("twins.docx"), path(QStringLiteral("scratch")), budget);
    // One of the two pictures is left; the other is in the budget's list of skips and not among
    // the media.
    EXPECT_EQ(result.media.size(), 1);
    EXPECT_EQ(budget.entries, 3) << "every entry of the package counts";
    ASSERT_EQ(budget.skipped.size(), 1u) << "the second spelling of one name is a skip the report lists";
    // The path in the list begins with the package's name, so a report can tell which document it
    // belongs to. It is brought to composed form before the comparison, as it may carry either
    // spelling.
    EXPECT_EQ(budget.skipped[0].sourcePath.normalized(QString::NormalizationForm_C), QStringLiteral("twins.docx/word/media/caf\u00e9.png"));

    // A budget the import has already spent refuses the package, with nothing of it written.
    Unarchive::Budget spent;
    // Room is left for one more entry, while "full.docx" has five, so the limit is passed within
    // this package and not before it.
    spent.entries = spent.limits.maxEntries - 1;
    // A folder of its own is needed, because the scratch folder already holds what the first
    // conversion unpacked and could not show that nothing was written.
    const QString second = path(QStringLiteral("second"));
    QDir().mkpath(second);
    EXPECT_THROW(DocxReader::convert(package("full.docx"), second, spent), ImportError);
    // Hidden and system entries are counted as well, so a leftover with a leading dot is found.
    // "." and ".." have to be left out, or no folder would count as empty.
    EXPECT_TRUE(QDir(second).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

struct DocxFailureCase {
    // This is both the file to convert and, up to the first period, the last part of the test's
    // name.
    const char* package;
    ImportError::Kind kind;
    const char16_t* sentence; // empty: only the kind and the opening are checked
};

// Takes the packages and the scratch folder from the package tests and adds only the parameter.
class DocxPackageFailureTest : public DocxPackageTest, public ::testing::WithParamInterface<DocxFailureCase> {};

TEST_P(DocxPackageFailureTest, FailsWithTheSentence)
{
    const DocxFailureCase& c = GetParam();
    // A failed conversion keeps nothing in the scratch folder.
    struct EmptyAfter {
        QString folder;
        // The check is in a destructor so that it runs on each way out of the test, also when FAIL
        // returns early. By then the exception has left convert and been handled, so clean-up done
        // while it unwound has finished.
        ~EmptyAfter() { EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)); }
    } emptyAfter{path(QStringLiteral("scratch"))};
    // Only ImportError is caught: another type of exception leaves the test and fails it, so the
    // type is part of what is checked.
    try {
        convert(c.package);
        FAIL() << "converted " << c.package;
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        // The first character of an empty literal is its terminating zero, so this tells a row
        // with a full sentence from one without.
        if (*c.sentence)
            EXPECT_EQ(error.description(), QString::fromUtf16(c.sentence));
        else
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't unpack \"") + QString::fromUtf8(c.package) + u'"'));
    }
}

// In "bomb.docx" eight levels of entities each repeat the one below ten times, so the single
// reference in the text stands for a hundred million copies of the first, well over a billion
// characters. It must end in the same message as a truncated file. "notzip.docx" is plain text and
// fails earlier, in unpacking, hence the other kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocxPackageFailureTest,
    ::testing::Values(
        DocxFailureCase{"nodocument.docx", ImportError::Kind::unreadableSource,
                        u"\"nodocument.docx\" isn't a Word document Vesk can read. Re-export it from OneNote as Word Document (.docx)."},
        DocxFailureCase{"truncated.docx", ImportError::Kind::unreadableSource, u"\"truncated.docx\" is damaged and couldn't be read."},
        DocxFailureCase{"bomb.docx", ImportError::Kind::unreadableSource, u"\"bomb.docx\" is damaged and couldn't be read."},
        DocxFailureCase{"notzip.docx", ImportError::Kind::toolFailed, u""}),
    [](const auto& info) {
        // A test name may hold no period, so "bomb.docx" gives "bomb".
        std::string name = info.param.package;
        return name.substr(0, name.find('.'));
    });

// ---- Documents no one here wrote ----

// Runs of letters and digits, in order: what both texts must say, whatever their markup.
QStringList docxWords(const QString& text)
{
    // Punctuation parts words, Markdown's own included: "a\_b" in the note and "a_b" in pandoc's
    // text both give "a" and "b". The pattern is static so that it is compiled once.
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.append(it.next().captured());
    return words;
}

class DocxOracleTest : public testsupport::TempDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DocxOracleTest, SameWordsAsPandocPlainText)
{
    // No folder is given, so the search follows the path. Without pandoc there is nothing to
    // compare with, and the test is skipped.
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed";
    const QString fixture = QStringLiteral(VESK_FIXTURES_DIR "/Docx/") + QString::fromUtf8(GetParam());
    QProcess process;
    process.start(pandoc, {QStringLiteral("-f"), QStringLiteral("docx"), QStringLiteral("-t"), QStringLiteral("plain"), fixture});
    // The wait returns false when pandoc did not start or did not finish in a minute; the exit
    // code is looked at only after that.
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QStringList expected = docxWords(QString::fromUtf8(process.readAllStandardOutput()));
    const DocxReader::Result result = DocxReader::convert(fixture, dir.path());
    QStringList ours = docxWords(result.markdown);
    // Guards against an empty comparison: two texts without words would agree, so the fixture must
    // give a fair number of them.
    ASSERT_GT(expected.size(), 30);
    // Link targets are ours alone (pandoc's plain text drops them).
    static const QRegularExpression target(QStringLiteral("\\]\\((<[^>]*>|[^()\\s]*(\\([^()\\s]*\\)[^()\\s]*)*)\\)"));
    ours = docxWords(QString(result.markdown).replace(target, QStringLiteral("]")));
    // Tables are laid out in columns by pandoc: the words agree, their order across cells need not.
    expected.sort();
    ours.sort();
    // Sorting drops the order but not the number of times a word occurs, so a caption written
    // twice or a lost cell still shows as a difference.
    EXPECT_EQ(ours.join(u' '), expected.join(u' ')) << result.markdown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocxOracleTest,
                         ::testing::Values("pandoc-sample.docx", "libreoffice-sample.docx", "pandoc-full.docx", "libreoffice-full.docx",
                                           "word-fields.docx"),
                         [](const auto& info) {
                             // "pandoc-full.docx" becomes "pandocfull": neither a period nor a
                             // hyphen may stand in a test name.
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

// The tests of this fixture convert straight into their temporary folder, since they do not check
// what else lies there.
class DocxFixtureTest : public testsupport::TempDirTest {};

// What pandoc writes from Markdown comes back as that Markdown: notes, nested numbered and bulleted lists, a
// quote, a code block, inline code, a link with parentheses and a picture in place.
TEST_F(DocxFixtureTest, PandocDocumentComesBackWhole)
{
    // No link function is given, so the picture in the expected text keeps its target from the
    // package, "media/rId22.png".
    const DocxReader::Result result = DocxReader::convert(QStringLiteral(VESK_FIXTURES_DIR "/Docx/pandoc-full.docx"), dir.path());
    // The bulleted list follows "2. Pour the slab" without an empty line: a change from number to
    // bullet already begins a new list in CommonMark. The link keeps its parentheses bare because
    // they are balanced. In the notes at the end the numbers follow the order of the references.
    EXPECT_EQ(result.markdown, QStringLiteral("# Field notes\n\n"
                                              "A sentence with a footnote[^1] and a [link with parens](https://example.org/a_(b)) here.\n\n"
                                              "1. Prepare the site\n"
                                              "   1. Clear the ground\n"
                                              "   2. Mark the corners\n"
                                              "      - pegs\n"
                                              "      - string\n"
                                              "2. Pour the slab\n"
                                              "- Apples\n"
                                              "  - Green ones\n"
                                              "- Pears\n\n"
                                              "> A quoted line from the foreman, spoken twice.\n\n"
                                              "```\nlet total = a * b_c;\nprint(total)\n```\n\n"
                                              "Inline `x_y*z` code and a picture: ![Red dot](media/rId22.png)\n\n"
                                              "Second footnote here[^2].\n\n"
                                              "[^1]: The first note says hello.\n\n"
                                              "[^2]: The second note mentions kangaroos."));
    ASSERT_EQ(result.media.size(), 1);
    // Only the end of the path is compared, as the folder the package is unpacked into differs
    // from run to run.
    EXPECT_TRUE(result.media.front().endsWith(QStringLiteral("/word/media/rId22.png")));
}

// A link that Word wrote as a HYPERLINK field keeps its address.
TEST_F(DocxFixtureTest, HyperlinkFieldKeepsItsAddress)
{
    const DocxReader::Result result = DocxReader::convert(QStringLiteral(VESK_FIXTURES_DIR "/Docx/word-fields.docx"), dir.path());
    // Only the sentence with the link is looked for, so other changes to this fixture do not break
    // the test. The address ends in a parenthesis of its own, which must not be taken for the end
    // of the link.
    EXPECT_TRUE(result.markdown.contains(QStringLiteral("Read the [site guide](https://example.org/guide_(v2)) before the visit.")))
        << result.markdown.toStdString();
    EXPECT_TRUE(result.markdown.contains(QStringLiteral("1. Check the gate\n   1. North gate\n   2. South gate\n2. Walk the fence")))
        << result.markdown.toStdString();
}

} // namespace

// ---- Reading back ----

// The blocks, line breaks, code, links and visible text of an HTML rendering, one token each, in order:
// block tags, then text with its white space made one space, and with `inline` the inline tags that change
// how text shows; other tags are left out. A paragraph that is the text of a list item is not told from
// that text (a tight item writes none), table sections and column groups are dropped, a header cell is a
// cell. Emphasis is left out unless asked for: where CommonMark cannot close it, the text stays plain.
QString docxShownStructure(const QString& html, bool emphasis = false)
{
    // A match is either a tag, with its slash, name and attributes in the three groups, or a
    // stretch of text up to the next "<". The second group is empty for text, which is how the
    // loop tells the two apart.
    static const QRegularExpression tagOrText(QStringLiteral("<(/?)([A-Za-z0-9]+)([^>]*)>|[^<]+"));
    static const QRegularExpression startAttribute(QStringLiteral("\\bstart=\"([0-9]+)\""));
    static const QRegularExpression hrefAttribute(QStringLiteral("\\bhref=\"([^\"]*)\""));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // A tag not listed here is ignored, but the text inside it is kept, so wrappers such as div or
    // span that one tool writes and the other does not make no difference.
    static const QStringList kept{"h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol", "li", "blockquote", "pre", "table",
                                  "tr", "td", "th", "hr", "br", "strong", "em", "del", "code", "a"};
    QString text = html;
    // Removed with its content before the walk begins. The match is the shortest one and may cross
    // lines, so the text between two tables is not swallowed.
    text.remove(QRegularExpression(QStringLiteral("<colgroup>.*?</colgroup>"), QRegularExpression::DotMatchesEverythingOption));
    QStringList tokens;
    // The tags now open, innermost last. It holds paragraphs in list items too, although they
    // write no token, because their closing tags have to be recognised.
    QStringList open;
    QString pendingText;
    // Turns the text gathered since the last kept tag into one token, and must run before a tag's
    // token is added or the two would change places.
    const auto flushText = [&] {
        QString shown = pendingText;
        shown.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        shown.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        // The ampersand is decoded last. Earlier, "&amp;lt;", which shows as "&lt;", would be
        // turned into "&lt;" and then wrongly into "<".
        shown.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // White space is reduced after decoding, and blanks at the edges are dropped, so line
        // wrapping and spaces beside a tag do not count as differences.
        shown = shown.replace(space, QStringLiteral(" ")).trimmed();
        // The line ends that tools write between block tags are text to the pattern, and they must
        // not become tokens.
        if (!shown.isEmpty())
            tokens.append(shown);
        pendingText.clear();
    };
    for (auto it = tagOrText.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2).isEmpty()) {
            // Text is only collected here and not yet written, so that pieces parted by an ignored
            // tag end up in one token.
            pendingText += match.captured();
            continue;
        }
        QString name = match.captured(2).toLower();
        if (name == u"th")
            name = QStringLiteral("td");
        // Skipped before the text is flushed, so without emphasis "a<em>b</em>c" is the single
        // token "abc". This lets a note with plain text agree with a document that has the format.
        if (!kept.contains(name) || (!emphasis && (name == u"strong" || name == u"em" || name == u"del")))
            continue;
        // Inline tags leave the text around them one piece of text: "a<em>b</em>" is "a", "<em>", "b".
        flushText();
        const bool closing = !match.captured(1).isEmpty();
        // An opening paragraph is in an item when the item is the innermost open tag. At the
        // closing tag the paragraph itself is innermost, so the item is looked for one place
        // below. The paragraph is pushed and popped as usual and only its tokens are left out.
        if (name == u"p" && ((!closing && !open.isEmpty() && open.last() == u"li") || (closing && open.size() > 1 && open[open.size() - 2] == u"li"))) {
            if (closing)
                open.removeLast();
            else
                open.append(name);
            continue;
        }
        // These have no closing tag, so they must not go on the stack: they would stay there and
        // hide the item or block around them.
        if (name == u"br" || name == u"hr") {
            tokens.append(u'<' + name + u'>');
            continue;
        }
        if (closing) {
            // The innermost tag is taken off without comparing names, which relies on properly
            // nested HTML. The check for an empty stack keeps a stray closing tag from removing
            // what is not there.
            if (!open.isEmpty())
                open.removeLast();
            tokens.append(QStringLiteral("</") + name + u'>');
            continue;
        }
        open.append(name);
        QString token = u'<' + name;
        if (name == u"ol") {
            // A list without the attribute starts at 1, so a tool that leaves out the default and
            // one that writes it give the same token, "<ol start=1>".
            const QRegularExpressionMatch start = startAttribute.match(match.captured(3));
            token += QStringLiteral(" start=") + (start.hasMatch() ? start.captured(1) : QStringLiteral("1"));
        } else if (name == u"a") {
            // The address is part of the token, so a link with the right text and the wrong target
            // is a difference. Other attributes, such as classes and ids, are dropped.
            token += u' ' + hrefAttribute.match(match.captured(3)).captured(1);
        }
        tokens.append(token + u'>');
    }
    // Text after the last kept tag has no later tag to flush it.
    flushText();
    // A line break at the end of a block shows nothing.
    QString joined = tokens.join(u'\n');
    // Works on the joined text because it needs the next token. The lookahead leaves the closing
    // tag in place, and of two breaks before it only the last is removed, since the first is
    // followed by another break.
    joined.replace(QRegularExpression(QStringLiteral("\n<br>(?=\n</(p|li|h[1-6]|td)>)")), QString());
    return joined;
}

// Word numbers a list on across the blocks between its items, and the note writes those blocks in the item
// before them; pandoc ends the list at such a block and starts another at the next number. Its reading is
// taken as the note's: where a numbered list ends and, after blocks that are no heading and no list, the next
// one starts at the number after its last item, the blocks go into that item (a paragraph there is the item's
// text, as above) and the list goes on.
QString docxListsContinued(const QString& structure)
{
    const QStringList tokens = structure.split(u'\n');
    // Matches the token in the form docxShownStructure writes it, so the two functions have to
    // change together. For any other token there is no match, and the captured number reads as 0.
    static const QRegularExpression listStart(QStringLiteral("^<ol start=([0-9]+)>$"));
    QStringList out;
    int depth = 0;  // lists open
    int next = 0;   // the number after the last item of the outermost numbered list
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        if (token.startsWith(QStringLiteral("<ol")) || token.startsWith(QStringLiteral("<ul"))) {
            // Only the outermost list sets the number; nested lists just raise the depth. A list
            // that starts at 1 with two items leaves "next" at 3.
            if (depth++ == 0)
                next = token.startsWith(QStringLiteral("<ol")) ? listStart.match(token).captured(1).toInt() : 0;
        } else if (token == u"<li>" && depth == 1) {
            // Counted when an item opens, and only at the outer level, so items of nested lists do
            // not move the number.
            ++next;
        } else if ((token == u"</ol>" || token == u"</ul>") && --depth == 0 && next > 0 && out.endsWith(QStringLiteral("</li>"))) {
            // Looks ahead for the token that ends the stretch of blocks: the next list, or a token
            // beginning with "<h", which covers headings and rules. At the end of the text there
            // is nothing to continue into.
            qsizetype j = i + 1;
            while (j < tokens.size() && !tokens[j].startsWith(QStringLiteral("<ol")) && !tokens[j].startsWith(QStringLiteral("<ul"))
                   && !tokens[j].startsWith(QStringLiteral("<h")))
                ++j;
            // With "<ol start=1>", one item "a", the list's end, a paragraph "x" and "<ol
            // start=2>", "next" is 2 and the lists are joined, with "x" moved into the first item.
            // At least one token must lie between them. A bulleted list or a heading reads as 0
            // and cannot match, as "next" is above 0 here.
            if (j < tokens.size() && j > i + 1 && listStart.match(tokens[j]).captured(1).toInt() == next) {
                // Takes back the closing tag of the last item, which was already written, so that
                // the blocks that follow land inside it.
                out.removeLast();
                // Depth within the moved blocks. Only paragraphs at depth 0 lose their tags, as
                // docxShownStructure would have dropped them in an item; those inside a quote or a
                // table keep theirs.
                int nesting = 0;
                for (qsizetype k = i + 1; k < j; ++k) {
                    const bool open = tokens[k].startsWith(u'<') && !tokens[k].startsWith(QStringLiteral("</")) && tokens[k] != u"<br>"
                        && tokens[k] != u"<hr>";
                    const bool close = tokens[k].startsWith(QStringLiteral("</"));
                    // A closing tag lowers the depth before the test and an opening one raises it
                    // after, so both tags of an outer paragraph are seen at depth 0 and dropped as
                    // a pair.
                    nesting -= close ? 1 : 0;
                    if (!(nesting == 0 && (tokens[k] == u"<p>" || tokens[k] == u"</p>")))
                        out.append(tokens[k]);
                    nesting += open ? 1 : 0;
                }
                out.append(QStringLiteral("</li>"));
                // The end of the list brought the depth to 0 and the start of the next one is
                // skipped, so the depth is set by hand to one open list.
                depth = 1;
                // The loop's own step then moves past the second list's opening tag, so neither it
                // nor the first list's end is written. "next" keeps its value, and a third part of
                // the same list can be joined in the same way.
                i = j;
                continue;
            }
        }
        out.append(token);
    }
    return out.join(u'\n');
}

// What a tool prints for a text on its standard input, or absent when the tool is not installed.
std::optional<QString> docxToolOutput(const QString& tool, const QStringList& arguments, const QByteArray& input)
{
    // Searched for on the path. Absence is reported apart from failure, so the caller can skip the
    // test in the one case and fail it in the other.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    // The input is buffered by QProcess and sent while the call below waits, so its size does not
    // matter here.
    process.write(input);
    // A tool that reads its input to the end would wait forever without this, and the call would
    // run into the time limit.
    process.closeWriteChannel();
    // A failed run gives the tool's error output as its text. The comparison in the test then
    // fails and shows the message, which an absent value would hide behind a skip.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A document whose text looks like Markdown, whose bold ends where CommonMark could not close it, whose
// links sit in bold and whose paragraphs, items and quotes hold line breaks reads back in CommonMark (as
// cmark-gfm renders the note) as pandoc reads the document: the same blocks, line breaks, emphasis, links
// and text.
TEST_F(DocxFixtureTest, ReadsBackInCommonMarkAsTheDocument)
{
    const QString fixture = QStringLiteral(VESK_FIXTURES_DIR "/Docx/word-syntax.docx");
    QFile file(fixture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The document goes to pandoc through its standard input, like the Markdown to the other tool,
    // so one helper serves both.
    const std::optional<QString> pandoc = docxToolOutput(QStringLiteral("pandoc"), {"-f", "docx", "-t", "html"}, file.readAll());
    // Converted before it is known whether the tools are there, so an exception from the reader
    // fails the test even on a machine without them.
    const DocxReader::Result result = DocxReader::convert(fixture, dir.path());
    const std::optional<QString> cmark =
        docxToolOutput(QStringLiteral("cmark-gfm"), {"-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist", "-t", "html"},
                       result.markdown.toUtf8());
    // Either value may be absent, and both are dereferenced below, so the check has to come first.
    if (!pandoc || !cmark)
        GTEST_SKIP() << "pandoc and cmark-gfm are needed";
    // Only pandoc's side has its lists joined: the note already holds the blocks between items
    // inside the item, while pandoc's HTML ends the list there and starts a new one. The Markdown
    // is printed with a failure, since the tokens alone do not show where it went wrong.
    EXPECT_EQ(docxShownStructure(*cmark).toStdString(), docxListsContinued(docxShownStructure(*pandoc)).toStdString())
        << result.markdown.toStdString();
}
