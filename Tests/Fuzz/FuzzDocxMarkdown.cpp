// The text writing of the Word reader, read back by cmark-gfm: formatted pieces (each control character
// U+0001 to U+0007 begins a piece, its low bits bold, italic, strikethrough) after a letter, punctuation or
// nothing, and text with no markup of its own. What is written shows every character that is not white
// space, in order, none of them as syntax, and no character gets a format its piece does not have.

#include "FuzzSupport.h"

#include "Import/DocxMarkdown.h"
#include "Markdown/CommonMark.h"

#include <functional>
#include <optional>
#include <vector>

using namespace vesk;

namespace {

struct Shown {
    QChar character;
    unsigned formats; // 1 bold, 2 italic, 4 strikethrough
};

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0xFFFD);
}

// The characters that are not white space of a text's blocks, which must all be paragraphs, with the
// formats around each; absent when a block is anything else.
std::optional<std::vector<Shown>> shownCharacters(const QString& text)
{
    std::vector<Shown> shown;
    bool onlyParagraphs = true;
    const CommonMarkTree tree(text);
    const std::function<void(cmark_node*, unsigned)> visit = [&](cmark_node* node, unsigned formats) {
        for (cmark_node* child = CommonMarkTree::firstChild(node); child; child = CommonMarkTree::next(child)) {
            const CommonMarkTree::Kind kind = CommonMarkTree::kind(child);
            if (CommonMarkTree::isBlock(kind) && kind != CommonMarkTree::Kind::paragraph)
                onlyParagraphs = false;
            const unsigned inner = formats | (kind == CommonMarkTree::Kind::strong ? 1u : 0u) | (kind == CommonMarkTree::Kind::emphasis ? 2u : 0u)
                | (kind == CommonMarkTree::Kind::strikethrough ? 4u : 0u);
            for (const QChar c : CommonMarkTree::literal(child)) {
                if (!isBlank(c))
                    shown.push_back(Shown{c, formats});
            }
            visit(child, inner);
        }
    };
    visit(tree.root(), 0);
    if (!onlyParagraphs)
        return std::nullopt;
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    QString text = fuzz::textOf(data + 1, size - 1);
    // What cmark-gfm would read otherwise than the note holds it: NUL, lone surrogates (lost to UTF-8), a
    // byte-order mark (dropped at the start of a text, which in a note the frontmatter holds).
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
        if (pair)
            ++i;
        else if (text[i].isSurrogate() || text[i].isNull() || text[i] == QChar(0xFEFF))
            text[i] = u'x';
    }

    // A bare web address is made a link by cmark-gfm's autolink extension from the characters as written,
    // the backslashes of escapes among them: text holding one is left out here (a known limit of escaping),
    // also where it only comes together once the pieces below are joined.
    QString joined = text;
    joined.removeIf([](QChar c) { return c.unicode() >= 1 && c.unicode() <= 7; });
    for (const QString& t : {text, joined}) {
        if (t.contains(QStringLiteral("www."), Qt::CaseInsensitive) || t.contains(QStringLiteral("://")))
            return 0;
    }

    // Text with no markup of its own.
    if (const std::optional<std::vector<Shown>> shown = shownCharacters(DocxMarkdown::plainText(text))) {
        QString expected = text;
        expected.removeIf(isBlank);
        QString got;
        for (const Shown& s : *shown)
            got += s.character;
        FUZZ_CHECK(got == expected, DocxMarkdown::plainText(text));
    } else {
        FUZZ_CHECK(false, DocxMarkdown::plainText(text));
    }

    // Formatted pieces on one line, as a paragraph's text holds them.
    std::vector<DocxMarkdown::StyledText> pieces(1);
    for (const QChar c : text) {
        if (c.unicode() >= 1 && c.unicode() <= 7) {
            pieces.push_back(DocxMarkdown::StyledText{QString(), bool(c.unicode() & 1), bool(c.unicode() & 2), bool(c.unicode() & 4)});
            continue;
        }
        pieces.back().text += (c == u'\n' || c == u'\r') ? QChar(u' ') : c;
    }
    static const std::pair<DocxMarkdown::Neighbour, QString> befores[] = {
        {DocxMarkdown::Neighbour::none, QString()}, {DocxMarkdown::Neighbour::punctuation, QStringLiteral("(")},
        {DocxMarkdown::Neighbour::other, QStringLiteral("x")}};
    const auto& [before, prefix] = befores[data[0] % 3];
    const QString line = DocxMarkdown::escapeLineStart(QString(prefix + DocxMarkdown::styledMarkdown(pieces, before)).trimmed());
    const std::optional<std::vector<Shown>> shown = shownCharacters(line);
    FUZZ_CHECK(shown.has_value(), line);
    std::vector<Shown> expected;
    for (const QChar c : prefix)
        expected.push_back(Shown{c, 0});
    for (const DocxMarkdown::StyledText& piece : pieces) {
        for (const QChar c : piece.text) {
            if (!isBlank(c))
                expected.push_back(Shown{c, (piece.bold ? 1u : 0u) | (piece.italic ? 2u : 0u) | (piece.strike ? 4u : 0u)});
        }
    }
    FUZZ_CHECK(shown->size() == expected.size(), line);
    for (size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK((*shown)[i].character == expected[i].character, line);
        FUZZ_CHECK(((*shown)[i].formats & ~expected[i].formats) == 0, line);
    }
    return 0;
}
