#pragma once

// The editor's live Markdown styling. One highlighter per editor, attached to the editor's document. It
// only ever sets layout formats (never saved, never undoable): headings grow, emphasis turns bold or italic,
// links and tags take the accent colour, code gets the monospaced font on a tinted background, and the
// Markdown markers are hidden (a font below 1 pt whose glyphs take no room, in the clear colour) except in the
// paragraph that holds the caret, the reveal range, where they show faint. Lines hidden whole (frontmatter,
// fence lines, grid table source, a repeated title heading) are marked collapsed in the block's presentation
// record so the document layout gives them no height.
//
// What each line is (code, quote, list item, heading, HTML, table row, paragraph) is CommonMark's reading,
// from the block roles (Editor/BlockRoles.h), which follow each edit by reading again only around it and
// answer the lines whose roles it changed: those are restyled with the edited lines (the visible ones at
// once, the others in idle slices). Whole-text facts (frontmatter, tables, the duplicate title) are worked
// out once per document revision. An edit restyles its own lines, widened over the frontmatter or the table
// it touches and over the lines whose roles changed; a caret move restyles the old and new caret paragraphs
// only.
//
// Positions are UTF-16 offsets of the note text (blocks joined with "\n"). Main thread only.
//
// The implementation is split by concern: MarkdownHighlighter.cpp (state, text cache, following edits),
// ...Restyle.cpp (the pass and its scheduling), ...Blocks.cpp (block styling of a line), ...Spans.cpp
// (inline spans), ...Reveal.cpp (marker hiding and reveal), ...Spelling.cpp (spelling marks).

#include "Editor/BlockRoles.h"
#include "Editor/HighlighterTheme.h"
#include "Editor/InlineSpanReading.h"
#include "Editor/LineStyle.h"
#include "Editor/MarkdownTable.h"
#include "Editor/MarkdownTableGrid.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextRange.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace vesk {

class SpellChecker;

class MarkdownHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    using Theme = MarkdownHighlighterTheme;

    explicit MarkdownHighlighter(QObject* parent = nullptr);
    // Attaches to `document` (null detaches). Listens to the document's edits before the base class does,
    // so the edited lines are styled with their new reveal range.
    void attach(QTextDocument* document);
    // Around a refill of the attached document with a new text: no line is styled while it is filled (the
    // owner restyles afterwards), and `text`, the new text, is taken as the note text when the document holds
    // exactly it.
    void beginFill();
    void endFill(const QString& text);

    Theme theme;
    std::optional<TextRange> revealRange;
    std::optional<TextRange> lastFrontmatter;
    std::function<bool()> isFocused = [] { return false; };
    std::function<std::optional<MarkdownTableGrid::Layout>(const MarkdownTable::Table&)> gridLayout =
        [](const MarkdownTable::Table&) { return std::optional<MarkdownTableGrid::Layout>{}; };
    std::function<void(TextRange)> didShow = [](TextRange) {};
    // The document position at the bottom of what the editor shows, or -1 when unknown. An edit that changes
    // the fence state of the lines after it restyles up to there at once and the rest in idle slices.
    std::function<qsizetype()> visibleEnd = [] { return qsizetype(-1); };
    // True while lines below the visible part still wait for their restyle after an edit.
    bool hasDeferredRestyle() const { return m_staleFrom.has_value(); }
    // Runs every deferred restyle now.
    void finishDeferredRestyle();

    std::optional<QString> titleHeading() const { return m_titleHeading; }
    void setTitleHeading(std::optional<QString> title);
    // Not owned; null turns spelling marks off.
    void setSpellChecker(SpellChecker* checker);
    // Takes a checker that arrived after the text was styled: the marks are added in idle slices from the top
    // (lines that gain none keep their layout), and nothing is restyled now.
    void addSpellingMarks(SpellChecker* checker);

    // Restyles the lines that meet `range` (widened over the tables in it). With `preservingParagraphStyles`
    // the visible length before and after is compared and `didShow` told when it grew.
    void highlight(TextRange range, bool preservingParagraphStyles);
    // Sets the reveal range to the caret's paragraph and restyles the whole text.
    void fullRestyle(qsizetype caret);
    // Moves the reveal range to `range` (the caret's paragraph) and restyles the paragraphs that change
    // appearance. True when the paragraph changed and the old or the new one lies on a table.
    bool reveal(std::optional<TextRange> range);
    void restyleTables(const std::vector<MarkdownTable::Table>& tables);
    // Takes the theme's colours again from the application palette and, when they changed, restyles the
    // whole text with them (the reveal range stays). True when they changed.
    bool updateColours();

    // True while a restyle runs. Restyling only changes layout formats, but Qt reports it as a change of the
    // document's contents; listeners to text changes ignore what arrives meanwhile.
    bool isRestyling() const { return m_inPass; }

    // The note text (blocks joined with "\n"), cached per document revision.
    const QString& text();
    // The roles of the lines of `text()`, kept in step with it.
    BlockRoles& roles();

    // Edits that cannot change the note's image embeds or tables: within one line, no line break removed or
    // added, the line neither blank nor a fence line and holding no "|", "![" or "<img" before or after;
    // in the frontmatter or moving its end only when no line it covers before or after holds a pipe, embed
    // or fence syntax and a blank line follows it. The same edits on a line that holds a "|" or embed
    // syntax before or after are logged too, marked: a line without a pipe leaves the tables alone, one
    // without embed syntax the embeds of every other line (unless a table takes in or gives up lines).
    // An edit that changes what another line is (as the roles read it) is never inert. Each is (position,
    // change in length). The log runs from `startEditLog` and breaks at any other edit.
    struct InertEdit {
        qsizetype position = 0;
        qsizetype delta = 0;
        bool pipeLine = false;  // the line holds a "|" before or after the edit
        bool embedLine = false; // the line holds "![" or "<img" before or after the edit
    };
    // Starts a new log; its number tells it from earlier ones.
    int startEditLog();
    int editLogNumber() const { return m_logNumber; }
    // True while a log runs that has seen no edit yet.
    bool editLogUntouched() const { return m_logging && !m_logBroken && m_editLog.empty(); }
    // The edits since `startEditLog` when every one was inert (and at least one came), else absent; the log
    // stops either way.
    std::optional<std::vector<InertEdit>> takeEditLog();

    // The range to hide when the first block after the frontmatter is a heading (ATX or setext, as CommonMark
    // reads it) whose text is the title, case aside: from the end of the frontmatter through the heading's
    // last line and its line break. Absent otherwise.
    static std::optional<TextRange> duplicateTitleRange(QStringView text, std::optional<TextRange> frontmatter,
                                                        const std::optional<QString>& title);
    // A reveal range R touches X when R is not empty and they share a unit, or R is empty and starts where X
    // starts.
    static bool touches(const std::optional<TextRange>& reveal, TextRange range);
    // The whole lines (with their "\n") covering `range`; an empty range gives the line holding it.
    static TextRange paragraphRange(QStringView text, TextRange range);
    // Whether the line holding `location` is a line of a code block (fenced, fences included, or indented)
    // as CommonMark reads the note.
    bool insideFenceAt(qsizetype location);
    // The role of the line holding `location` (the note text's line, split at "\n").
    const LineRole& roleAt(qsizetype location);
    // The visible (not hidden) pieces of a range, neighbours merged, from the layout formats.
    static QList<TextRange> shownPieces(TextRange range, QTextDocument* document);
    static qsizetype shownLength(TextRange range, QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Facts {
        int revision = -1;
        QString text;
        std::optional<TextRange> frontmatter;
        std::optional<TextRange> duplicateTitle;
        bool duplicateTitleKnown = false;
        std::vector<MarkdownTable::Table> tables; // found so far this revision
        QSet<qsizetype> noTableAt;                 // line starts known to hold no table row
        // What each line is, kept in step with edits.
        BlockRoles roles;
    };

    Facts& facts();
    // Whether every line of `lines` (whole lines) is a line of code.
    bool codeThroughout(TextRange lines);
    // The tables meeting the lines of `range`, and the table holding `offset`.
    std::vector<MarkdownTable::Table> tablesMeeting(TextRange range);
    std::optional<MarkdownTable::Table> tableHolding(qsizetype offset);
    const MarkdownTable::Table* tableAt(qsizetype lineStart, qsizetype lineLength);
    void styleLine(LineStyleBuffer& buffer, QStringView line, const LineRole& role, bool revealed);
    // With `markdown` false (a line of an HTML block) only the inline HTML is styled: CommonMark reads no
    // Markdown there.
    void inlineSpans(LineStyleBuffer& buffer, QStringView line, bool revealed, bool markdown = true);
    void applySpan(LineStyleBuffer& buffer, const MarkdownSpans::Span& span, QList<TextRange>& markers, bool inCell);
    void applyHTML(LineStyleBuffer& buffer, TextRange range, const HTMLStyle& style);
    void markSpelling(LineStyleBuffer& buffer, QStringView line);
    void onContentsChange(int from, int removed, int added);
    void onContentsChanged();

    // One line's styling: its formats (in the form the base class leaves them), the state it hands on, and
    // its presentation.
    struct StyledLine {
        QList<QTextLayout::FormatRange> formats;
        int state = 0;
        bool collapsed = false;
        qreal indent = 0;
    };
    StyledLine styleBlock(const QTextBlock& block, const QString& line, int previousState);
    // Restyles one line outside an edit; its layout is dropped only when its formats or presentation change,
    // and the line is then laid out again with the others of its run (see layOutRestyled). True when its state
    // changed.
    bool restyleLine(const QTextBlock& block, int previousState);
    // Hands the lines the run gave new formats to the document layout, which lays each out once.
    void layOutRestyled();
    // Restyles the lines from `block` that start before `end`, then on while the state changes (see
    // m_deferFrom).
    void restyleRun(QTextBlock block, qsizetype end);
    void oweRestyle(qsizetype start);

    // The idle timer's slice: waits while the user types (see typingPause), then restyles a slice.
    void onStaleTimer();
    void restyleStaleSlice();
    // Restyles the lines from `first` up to `end` (and on while a line's fence state changes, until `end`);
    // lines after `end` the chain reaches are owed a restyle in idle slices. With `every`, each line of the
    // stretch is styled, not only those whose state changed.
    void restyleBlocks(const QTextBlock& first, qsizetype end, bool every);
    // Styles the first screen (and the lines around what is visible) now and the rest in idle slices.
    void restyleEverything();
    // Where the lines styled at once end: the first lines of the note, and a margin below what is visible.
    qsizetype firstScreenEnd();
    // Keeps the cached text (and the block roles) in step with an edit of the document; answers the lines
    // whose roles changed, or every line when the text had to be read again whole.
    BlockRoles::Changed followEdit(int from, int removed, int added);
    // Restyles the lines from `first` through `last` (line numbers): those down to the visible bottom with
    // the edit's own restyle, the rest in idle slices.
    void restyleChangedLines(qsizetype first, qsizetype last);

    static constexpr int staleState = -2;      // a block state no line takes
    // A restyle slice yields to events after about this long: a key pressed meanwhile waits for one slice.
    static constexpr qint64 sliceNanoseconds = 400000;
    static constexpr int sliceLines = 4;        // lines per chain within a slice (each also laid out again)
    // Owed restyles wait until no edit came for this long (ms): keys typed in a quick run are not each
    // followed by a slice of work for lines out of sight; the slices run in the first pause.
    static constexpr qint64 typingPause = 40;
    // Lines always styled at once by a whole-text restyle, and those styled at once below the visible bottom;
    // each stretch ends early once it holds this many units.
    static constexpr int eagerLines = 120;
    static constexpr qsizetype eagerUnits = 12000;
    static constexpr int marginLines = 40;
    static constexpr qsizetype marginUnits = 6000;

    // Logs an edit of the cached text (called before the text follows it) for `takeEditLog`.
    void logEdit(qsizetype start, qsizetype gone, const QString& inserted);

    Facts m_facts;
    bool m_logging = false;             // edits are logged
    int m_logNumber = 0;
    bool m_logBroken = false;           // a logged edit was not inert
    std::vector<InertEdit> m_editLog;
    qsizetype m_deferFrom = -1;             // lines starting after this keep their old style for now
    std::optional<qsizetype> m_staleFrom;   // first line whose deferred restyle is still owed
    bool m_staleEvery = false;              // the owed lines are owed a full restyle, not only a state change
    std::optional<qsizetype> m_staleThrough; // the last line owed on its own: every line up to it is restyled
    bool m_fillDetached = false;            // the base class's listener is off during a fill
    QTimer* m_staleTimer = nullptr;
    QElapsedTimer m_lastEdit;               // since the last edit of the text
    std::optional<QString> m_titleHeading;
    SpellChecker* m_spellChecker = nullptr;
    QHash<CharStyle, QTextCharFormat> m_formatCache;
    std::optional<TextRange> m_pendingRestyle;
    std::vector<int> m_restyled; // numbers of the lines given new formats in the current run, ascending
    bool m_inPass = false;
    bool m_spellingNow = true; // lines styled now get their spelling marks (off for a first screen)
    QStringView m_line; // the line being styled, during highlightBlock
    qsizetype m_lineNumber = 0; // its number
    MarkdownSpans::InlineReading m_inlines; // the inlines of the block last read
};

} // namespace vesk
