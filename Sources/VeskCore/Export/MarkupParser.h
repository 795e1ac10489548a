#pragma once

// The exporter's reading of a note body: the tree of blocks whose leaves are runs of inline elements that the
// HTML renderer (HTML and PDF), the Word document builder and the other writers walk, so every output format
// sees one reading of a note.
//
// The Markdown structure is CommonMark's, with GitHub's tables, strikethrough, task lists and autolinks, as
// cmark-gfm reads it (CommonMarkTree): indented and fenced code, raw HTML blocks and inline HTML, reference
// links, link and image titles, entities, hard breaks, tight and loose lists all come from there. This
// reader only turns that tree into the export's values and reads the program's own syntax on top of it, from
// the text nodes alone (never inside code or HTML): wikilinks and embeds, highlights ("==text==") and the
// callout header of a quote ("[!kind] title").
//
// Pure: any text yields a tree, nothing throws, any thread. The walk is recursive, so nesting of quotes,
// lists and inline elements is capped at `maximumDepth`: deeper content is kept as its plain text, so no
// note can overflow the stack.

#include "Export/LinkRewriter.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

struct MarkupInline {
    enum class Kind { text, code, strong, emphasis, strike, highlight, link, image, wikilink, softBreak, hardBreak, html };
    Kind kind = Kind::text;
    QString text;                      // text, code, html (as written); a link's url; an image's src
    std::vector<MarkupInline> children; // strong, emphasis, strike, highlight; a link's text

    const QString& alt() const { return target().alt; }                 // image: the plain text of its description
    const QString& title() const { return target().title; }             // link, image: the title, empty when none
    const WikilinkParts& wikilink() const { return target().wikilink; } // wikilink
    bool isEmbed() const { return target().isEmbed; }                   // wikilink

    static MarkupInline plain(QString s) { return make(Kind::text, std::move(s)); }
    static MarkupInline codeSpan(QString s) { return make(Kind::code, std::move(s)); }
    static MarkupInline rawHTML(QString s) { return make(Kind::html, std::move(s)); }
    static MarkupInline wrap(Kind kind, std::vector<MarkupInline> c)
    {
        MarkupInline element = make(kind, {});
        element.children = std::move(c);
        return element;
    }
    static MarkupInline link(std::vector<MarkupInline> text, QString url, QString title = {})
    {
        MarkupInline element = wrap(Kind::link, std::move(text));
        element.text = std::move(url);
        if (!title.isEmpty())
            element.m_target = std::make_shared<const Target>(Target{{}, std::move(title), {}, false});
        return element;
    }
    static MarkupInline image(QString alt, QString src, QString title = {})
    {
        MarkupInline element = make(Kind::image, std::move(src));
        element.m_target = std::make_shared<const Target>(Target{std::move(alt), std::move(title), {}, false});
        return element;
    }
    static MarkupInline wikilinkTo(WikilinkParts parts, bool embed)
    {
        MarkupInline element = make(Kind::wikilink, {});
        element.m_target = std::make_shared<const Target>(Target{{}, {}, std::move(parts), embed});
        return element;
    }
    static MarkupInline softBreak() { return make(Kind::softBreak, {}); }
    static MarkupInline hardBreak() { return make(Kind::hardBreak, {}); }

    friend bool operator==(const MarkupInline& a, const MarkupInline& b)
    {
        return a.kind == b.kind && a.text == b.text && a.children == b.children && a.target() == b.target();
    }

private:
    // What only links, images and wikilinks carry, held apart and shared between copies (it never changes
    // once made): the far more common texts and marks stay small, and a long note's export tree holds
    // hundreds of thousands of them.
    struct Target {
        QString alt;
        QString title;
        WikilinkParts wikilink;
        bool isEmbed = false;
        friend bool operator==(const Target&, const Target&) = default;
    };
    std::shared_ptr<const Target> m_target; // null: every part empty

    const Target& target() const
    {
        static const Target none;
        return m_target ? *m_target : none;
    }
    static MarkupInline make(Kind kind, QString text)
    {
        MarkupInline element;
        element.kind = kind;
        element.text = std::move(text);
        return element;
    }
};
using MarkupInlines = std::vector<MarkupInline>;

enum class MarkupAlign { left, center, right, none };
QString rawValue(MarkupAlign align);

struct MarkupCallout {
    QString kind;  // lower-cased, as written
    QString title;
    friend bool operator==(const MarkupCallout&, const MarkupCallout&) = default;
};

struct MarkupListItem;

struct MarkupBlock {
    enum class Kind { heading, paragraph, code, list, quote, table, rule, html };
    Kind kind = Kind::paragraph;
    int level = 0;                   // heading
    MarkupInlines inlines;           // heading, paragraph
    std::optional<QString> language; // code: a fence's info text; absent when empty or indented
    QString text;                    // code: its lines, each ending in "\n"; html: the block as written
    bool fenced = false;             // code
    bool ordered = false;            // list
    int start = 1;                   // list
    bool tight = true;               // list: its items' paragraphs are written without paragraph marks
    std::vector<MarkupListItem> items;   // list
    std::optional<MarkupCallout> callout; // quote
    std::vector<MarkupBlock> blocks;      // quote
    std::vector<MarkupInlines> header;    // table
    std::vector<MarkupAlign> alignments;  // table
    std::vector<std::vector<MarkupInlines>> rows; // table

    friend bool operator==(const MarkupBlock&, const MarkupBlock&);
};

struct MarkupListItem {
    std::vector<MarkupBlock> blocks;
    std::optional<bool> done; // absent for a plain item
    friend bool operator==(const MarkupListItem&, const MarkupListItem&) = default;
};

namespace MarkupParser {

inline constexpr int maximumDepth = 32;

// The note's blocks in order, each with its children: one block for each block of cmark-gfm's tree but list
// items (a list's `items`) and table rows and cells (a table's `header` and `rows`).
std::vector<MarkupBlock> blocks(QStringView body);
// The same blocks handed over one at a time, in order, as each is made: a writer that turns each into its
// output and drops it never holds the whole export tree of a large note.
void forEachBlock(QStringView body, const std::function<void(MarkupBlock&&)>& take);
// The inline elements of one paragraph of text (the first paragraph or heading `text` reads as).
MarkupInlines inlines(QStringView text);
QString plainText(const MarkupInlines& inlines);

} // namespace MarkupParser

} // namespace vesk
