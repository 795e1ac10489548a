// The restyle pass and its scheduling: restyling a range of lines (and on while the fence state changes),
// the whole text when a note is shown, the tables the text view asks for, and the lines owed a restyle,
// which wait for a pause in typing and then run in short idle slices. Each line is styled by styleBlock
// (MarkdownHighlighterBlocks.cpp); a line whose formats come out unchanged keeps its layout.

#include "Editor/MarkdownHighlighter.h"

#include "Editor/BlockPresentation.h"
#include "Editor/MarkdownDocumentLayout.h"

#include <QElapsedTimer>
#include <QTextDocument>

namespace vesk {

void MarkdownHighlighter::restyleBlocks(const QTextBlock& first, qsizetype end, bool every)
{
    if (!first.isValid())
        return;
    const bool wasInPass = m_inPass;
    m_inPass = true;
    m_deferFrom = std::max<qsizetype>(end - 1, first.position());
    // With `every`, each line of the stretch; otherwise the first line and on while the state changes.
    restyleRun(first, every ? end : first.position() + 1);
    // With `every`, the lines after the stretch are owed too, whatever the states: a line an edit has
    // already styled ends the chain with its state unchanged, and the lines after it were never styled.
    if (every && end < document()->characterCount())
        oweRestyle(end);
    m_deferFrom = -1;
    m_inPass = wasInPass;
}

void MarkdownHighlighter::onStaleTimer()
{
    const qint64 since = m_lastEdit.isValid() ? m_lastEdit.elapsed() : typingPause;
    if (m_staleFrom && since < typingPause) {
        m_staleTimer->start(int(typingPause - since));
        return;
    }
    restyleStaleSlice();
}

void MarkdownHighlighter::restyleStaleSlice()
{
    QTextDocument* doc = document();
    if (!doc || !m_staleFrom) {
        m_staleFrom.reset();
        m_staleThrough.reset();
        m_staleEvery = false;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (m_staleFrom && clock.nsecsElapsed() < sliceNanoseconds) {
        const QTextBlock block = doc->findBlock(int(std::min<qsizetype>(*m_staleFrom, doc->characterCount() - 1)));
        m_staleFrom.reset();
        if (!block.isValid())
            break;
        // A few dozen lines at a time; the chain stops at the end of the stretch and leaves the rest owed again.
        const QTextBlock stretchEnd = doc->findBlockByNumber(block.blockNumber() + sliceLines);
        const qsizetype end = stretchEnd.isValid() ? stretchEnd.position() : doc->characterCount();
        if (m_staleThrough && block.position() <= *m_staleThrough) {
            // Up to the last line owed on its own, each line: a chain that stops early, its state unchanged,
            // would leave that line as it was.
            const QTextBlock last = doc->findBlock(int(std::min<qsizetype>(*m_staleThrough, doc->characterCount() - 1)));
            const qsizetype throughEnd = last.isValid() && last.next().isValid() ? last.next().position()
                                                                                  : doc->characterCount();
            restyleBlocks(block, std::min(end, throughEnd), true);
        } else {
            m_staleThrough.reset();
            restyleBlocks(block, end, m_staleEvery);
        }
    }
    if (m_staleFrom) {
        m_staleTimer->start(0);
    } else {
        m_staleEvery = false;
        m_staleThrough.reset();
    }
}

void MarkdownHighlighter::finishDeferredRestyle()
{
    while (m_staleFrom) {
        m_staleTimer->stop();
        restyleStaleSlice();
    }
    m_staleTimer->stop();
}

qsizetype MarkdownHighlighter::firstScreenEnd()
{
    QTextDocument* doc = document();
    // The end of the block after `lines` lines from `from`, or of the block that takes the units past `units`
    // (a few long paragraphs fill a screen on their own), whichever comes first.
    auto after = [doc](const QTextBlock& from, int lines, qsizetype units) {
        qsizetype taken = 0;
        QTextBlock block = from;
        for (int i = 0; i < lines && block.isValid() && taken < units; ++i, block = block.next())
            taken += block.length();
        return block.isValid() ? qsizetype(block.position()) : qsizetype(doc->characterCount());
    };
    qsizetype end = after(doc->begin(), eagerLines, eagerUnits);
    const qsizetype bottom = visibleEnd();
    if (bottom >= 0) {
        // Styling hides lines and changes heights: a margin of lines below what shows unstyled.
        const QTextBlock shown = doc->findBlock(int(std::min<qsizetype>(bottom, doc->characterCount() - 1)));
        end = std::max(end, after(shown.isValid() ? shown.next() : shown, marginLines, marginUnits));
    }
    return end;
}

void MarkdownHighlighter::restyleEverything()
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    // Lines below the first screen are styled in idle slices. The first screen is styled without spelling
    // marks, which cost more than the rest of its styling (a dictionary look-up per word): once it is shown,
    // the idle slices style every line again from the top with them, and lines gaining no mark keep their
    // layout.
    m_inPass = true;
    m_staleFrom.reset();
    m_staleThrough.reset();
    m_staleTimer->stop();
    m_spellingNow = m_spellChecker == nullptr;
    restyleBlocks(doc->begin(), firstScreenEnd(), true);
    m_spellingNow = true;
    if (m_spellChecker) {
        m_staleFrom.reset();
        m_staleThrough.reset();
        oweRestyle(0);
    }
    m_staleEvery = m_staleFrom.has_value();
    m_inPass = false;
}

void MarkdownHighlighter::highlight(TextRange range, bool preservingParagraphStyles)
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    const QString& all = text();
    if (range.isEmpty() || range.end() > all.size())
        return;
    if (MarkdownTable::mightContainTable(all, range)) {
        for (const MarkdownTable::Table& table : tablesMeeting(range))
            range = range.united(table.range);
    }
    const qsizetype before = preservingParagraphStyles ? shownLength(range, doc) : 0;
    // Every line of the range, then on while the fence state changes down to the visible bottom; lines below
    // it whose state changed are owed a restyle in idle slices.
    const QTextBlock first = doc->findBlock(int(range.location));
    m_inPass = true;
    m_deferFrom = std::max(range.end() - 1, visibleEnd());
    restyleRun(first, range.end());
    m_deferFrom = -1;
    m_inPass = false;
    lastFrontmatter = m_facts.frontmatter;
    if (preservingParagraphStyles && shownLength(range, doc) > before)
        didShow(range);
}

void MarkdownHighlighter::fullRestyle(qsizetype caret)
{
    if (!document())
        return;
    const QString& all = text();
    revealRange = paragraphRange(all, TextRange{std::clamp<qsizetype>(caret, 0, all.size()), 0});
    restyleEverything();
    lastFrontmatter = m_facts.frontmatter;
}

bool MarkdownHighlighter::updateColours()
{
    if (!theme.updateColours())
        return false;
    m_formatCache.clear();
    restyleEverything();
    return true;
}

void MarkdownHighlighter::restyleTables(const std::vector<MarkdownTable::Table>& tables)
{
    for (const MarkdownTable::Table& table : tables)
        if (table.range.end() <= text().size())
            highlight(table.range, true);
}

void MarkdownHighlighter::oweRestyle(qsizetype start)
{
    if (m_staleFrom && start != *m_staleFrom) {
        // Two stretches owed: the chain from the first may stop (its states unchanged) before the second.
        m_staleThrough = std::max({m_staleThrough.value_or(-1), start, *m_staleFrom});
    }
    if (!m_staleFrom || start < *m_staleFrom)
        m_staleFrom = start;
    m_staleTimer->start(0);
}

void MarkdownHighlighter::highlightBlock(const QString& line)
{
    const QTextBlock block = currentBlock();
    const qsizetype start = block.position();
    if (m_deferFrom >= 0 && start > m_deferFrom) {
        // Below the visible part during an edit: keep this line as it is (and its state, which ends the
        // chain here) and owe it a restyle.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            setFormat(range.start, range.length, range.format);
        setCurrentBlockState(block.userState());
        oweRestyle(start);
        return;
    }
    const StyledLine styled = styleBlock(block, line, previousBlockState());
    for (const QTextLayout::FormatRange& range : styled.formats)
        setFormat(range.start, range.length, range.format);
    setCurrentBlockState(styled.state);
    BlockPresentation* presentation = BlockPresentation::of(block);
    presentation->collapsed = styled.collapsed;
    presentation->indent = styled.indent;
}

bool MarkdownHighlighter::restyleLine(const QTextBlock& block, int previousState)
{
    const StyledLine styled = styleBlock(block, block.text(), previousState);
    const int before = block.userState();
    QTextBlock target = block;
    target.setUserState(styled.state);
    BlockPresentation* presentation = BlockPresentation::of(block);
    QTextLayout* layout = block.layout();
    const bool same = presentation->collapsed == styled.collapsed && presentation->indent == styled.indent
                      && layout->formats() == styled.formats;
    presentation->collapsed = styled.collapsed;
    presentation->indent = styled.indent;
    if (!same) {
        // New formats drop the line's layout: the document layout lays it out again once the run is over.
        layout->setFormats(styled.formats);
        m_restyled.push_back(block.blockNumber());
    }
    return styled.state != before;
}

void MarkdownHighlighter::layOutRestyled()
{
    if (m_restyled.empty())
        return;
    const std::vector<int> numbers = std::move(m_restyled);
    m_restyled.clear();
    QTextDocument* doc = document();
    if (auto* layout = qobject_cast<MarkdownDocumentLayout*>(doc->documentLayout())) {
        layout->blocksRestyled(numbers);
        return;
    }
    const QTextBlock first = doc->findBlockByNumber(numbers.front());
    const QTextBlock last = doc->findBlockByNumber(numbers.back());
    doc->markContentsDirty(first.position(), last.position() + std::max(last.length() - 1, 0) - first.position());
}

void MarkdownHighlighter::restyleRun(QTextBlock block, qsizetype end)
{
    // Every line starting before `end`, then on while a line's state changes; lines after `m_deferFrom` are
    // left as they are and owed a restyle. A line whose formats come out as they were is not touched, so it
    // keeps its layout.
    bool changed = true;
    int previous = block.previous().isValid() ? block.previous().userState() : -1;
    while (block.isValid() && (block.position() < end || changed)) {
        const qsizetype start = block.position();
        if (m_deferFrom >= 0 && start > m_deferFrom) {
            oweRestyle(start);
            break;
        }
        if (!block.layout()->preeditAreaText().isEmpty()) {
            // Text being composed: the base class keeps the composition's own formats.
            const int before = block.userState();
            block.setUserState(staleState);
            rehighlightBlock(block);
            changed = block.userState() != before;
        } else {
            changed = restyleLine(block, previous);
        }
        previous = block.userState();
        block = block.next();
    }
    layOutRestyled();
}

} // namespace vesk
