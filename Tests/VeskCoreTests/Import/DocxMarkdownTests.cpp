// Emphasis as the Word reader writes it, read back by cmark-gfm over every short sequence of formatted
// pieces whose edges are letters or punctuation: no marker is ever shown as text, no character is lost,
// and no character gets a format its piece does not have.

#include "Import/DocxMarkdown.h"
#include "Markdown/CommonMark.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;

namespace {

struct Formats {
    bool bold = false;
    bool italic = false;
    bool strike = false;
};

struct Shown {
    QChar character;
    Formats formats;
};

// The characters of a line's one paragraph, white space left out, with the formats around each; empty
// when the line is not one paragraph.
std::vector<Shown> shownCharacters(const QString& line)
{
    std::vector<Shown> shown;
    const CommonMarkTree tree(line);
    cmark_node* paragraph = CommonMarkTree::firstChild(tree.root());
    if (!paragraph || CommonMarkTree::next(paragraph) || CommonMarkTree::kind(paragraph) != CommonMarkTree::Kind::paragraph)
        return shown;
    const std::function<void(cmark_node*, Formats)> visit = [&](cmark_node* node, Formats formats) {
        for (cmark_node* child = CommonMarkTree::firstChild(node); child; child = CommonMarkTree::next(child)) {
            Formats inner = formats;
            switch (CommonMarkTree::kind(child)) {
            case CommonMarkTree::Kind::strong: inner.bold = true; break;
            case CommonMarkTree::Kind::emphasis: inner.italic = true; break;
            case CommonMarkTree::Kind::strikethrough: inner.strike = true; break;
            default: break;
            }
            for (const QChar c : CommonMarkTree::literal(child)) {
                if (!c.isSpace())
                    shown.push_back(Shown{c, formats});
            }
            visit(child, inner);
        }
    };
    visit(paragraph, Formats{});
    return shown;
}

TEST(DocxMarkdown, EmphasisNeverShowsMarkersNorAddsFormats)
{
    // The edges that decide whether a marker opens or closes: a letter, punctuation or white space on
    // either side.
    const QStringList texts{QStringLiteral("a"), QStringLiteral("a."), QStringLiteral(".a"), QStringLiteral(" a")};
    const std::vector<Formats> formats{{}, {true, false, false}, {false, true, false}, {true, true, false}};
    const std::vector<std::pair<DocxMarkdown::Neighbour, QString>> befores{{DocxMarkdown::Neighbour::punctuation, QStringLiteral("(")},
                                                                           {DocxMarkdown::Neighbour::other, QStringLiteral("x")}};
    const qsizetype choices = texts.size() * qsizetype(formats.size());
    int kept = 0;
    int checked = 0;
    for (qsizetype n = 0; n < choices * choices * choices; ++n) {
        std::vector<DocxMarkdown::StyledText> pieces;
        for (qsizetype k = n, i = 0; i < 3; ++i, k /= choices) {
            const Formats& f = formats[size_t((k % choices) / texts.size())];
            pieces.push_back(DocxMarkdown::StyledText{texts[(k % choices) % texts.size()], f.bold, f.italic, f.strike});
        }
        for (const auto& [before, prefix] : befores) {
            const QString written = DocxMarkdown::styledMarkdown(pieces, before);
            // What follows a span is white space, punctuation or the end: punctuation is the hardest on
            // its closing markers.
            for (const QString& after : {QStringLiteral(")")}) {
                const std::vector<Shown> shown = shownCharacters(prefix + written + after);
                QString expected = prefix;
                for (const DocxMarkdown::StyledText& piece : pieces)
                    expected += piece.text;
                expected += after;
                expected.remove(u' ');
                QString got;
                for (const Shown& s : shown)
                    got += s.character;
                ASSERT_EQ(got, expected) << (prefix + written + after).toStdString();
                // Each character shown keeps to its piece's formats.
                qsizetype at = prefix.size();
                for (const DocxMarkdown::StyledText& piece : pieces) {
                    for (const QChar c : piece.text) {
                        if (c.isSpace())
                            continue;
                        const Formats& f = shown[size_t(at++)].formats;
                        ASSERT_TRUE((!f.bold || piece.bold) && (!f.italic || piece.italic) && (!f.strike || piece.strike))
                            << (prefix + written + after).toStdString();
                        kept += (f.bold == piece.bold && f.italic == piece.italic && f.strike == piece.strike) ? 1 : 0;
                        ++checked;
                    }
                }
            }
        }
    }
    // Most formats are kept, though every edge here is tight: only those CommonMark cannot hold where they
    // stand are left out.
    EXPECT_GT(kept, checked * 7 / 10) << kept << " of " << checked;
}

// GitHub's autolinks read a bare address as the Markdown written, up to white space: an escape inside it
// would be shown. Plain, bold and a document's plain text read back as the text.
TEST(DocxMarkdown, BareAddressesShowTheirText)
{
    const QStringList texts{QStringLiteral("see https://example.com/a_b and www.python.org/dev_guide."),
                            QStringLiteral("ftp://f.org/a*b*, (http://p.org/x_(y)_) http://my_host.example.com/x"),
                            QStringLiteral("https://a.org/?q=a&amp;b>c Go!www.x.org/a_b")};
    const auto shownText = [](const QString& markdown) {
        QString got;
        for (const Shown& s : shownCharacters(markdown))
            got += s.character;
        return got;
    };
    for (const QString& text : texts) {
        QString expected = text;
        expected.remove(u' ');
        for (const bool bold : {false, true}) {
            const QString written = DocxMarkdown::styledMarkdown({DocxMarkdown::StyledText{text, bold}}, DocxMarkdown::Neighbour::none);
            EXPECT_EQ(shownText(written).toStdString(), expected.toStdString()) << written.toStdString();
        }
        const QString plain = DocxMarkdown::plainText(text);
        EXPECT_EQ(shownText(plain).toStdString(), expected.toStdString()) << plain.toStdString();
    }
}

} // namespace
