#include "Editor/MarkdownHighlighter.h"

#include "Editor/BlockModel.h"
#include "Editor/BlockPresentation.h"
#include "Editor/MarkdownSpanPasses.h"
#include "Editor/SpellChecker.h"
#include "Markdown/HTMLSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

namespace vesk {
namespace {

constexpr qsizetype longLine = 5001; // a line this long (break included) keeps the base attributes
const QColor highlightYellow(255, 204, 0, int(0.28 * 255));

bool overlapsAny(TextRange range, const QList<TextRange>& ranges)
{
    for (const TextRange& r : ranges)
        if (range.intersects(r))
            return true;
    return false;
}

qsizetype leadingBlanks(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return n;
}

QStringView trimmedView(QStringView line)
{
    return line.trimmed();
}

bool isFenceLine(QStringView line)
{
    const QStringView trimmed = trimmedView(line);
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// Formats in the form the base class leaves in a line's layout when they are set one by one: within the
// text, neighbouring ranges of one format merged, ranges of the default format dropped. Lines styled either
// way then compare equal when their styles are the same.
QList<QTextLayout::FormatRange> settledFormats(const QList<QTextLayout::FormatRange>& formats, int length)
{
    QList<QTextLayout::FormatRange> out;
    out.reserve(formats.size());
    const QTextCharFormat none;
    for (QTextLayout::FormatRange range : formats) {
        const int end = std::min(range.start + range.length, length);
        range.start = std::max(range.start, 0);
        range.length = end - range.start;
        if (range.length <= 0 || range.format == none)
            continue;
        if (!out.isEmpty() && out.last().start + out.last().length == range.start && out.last().format == range.format)
            out.last().length += range.length;
        else
            out.append(range);
    }
    return out;
}

// The fence test of the table scan's own fence walk: a platform line (break included) that trims to a
// start of three backticks or tildes.
bool opensOrClosesFence(QStringView text, const lines::TextLine& line)
{
    const QStringView trimmed = unicode::trimWhitespaceAndNewlines(text.mid(line.start, line.length));
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// The fence lines among the platform lines starting in [from, to) of `text`, `from` being a line start.
void collectFenceLines(QStringView text, qsizetype from, qsizetype to, std::vector<qsizetype>& out)
{
    for (qsizetype start = from; start < text.size() && start < to;) {
        const lines::TextLine line = lines::lineStartingAt(text, start);
        if (opensOrClosesFence(text, line))
            out.push_back(line.start);
        start = line.end();
    }
}

// A link or an image: the "!" of an image belongs to the opening marker.
const QRegularExpression& linkOrImageRx()
{
    static const QRegularExpression rx(QStringLiteral("!?\\[([^\\]\\n]*)\\]\\(([^)\\n]+)\\)"));
    return rx;
}

TextRange groupRange(const QRegularExpressionMatch& m, int group)
{
    return TextRange{m.capturedStart(group), m.capturedLength(group)};
}

// A web or mail address written out in the text: spelling leaves it alone.
const QRegularExpression& addressRx()
{
    static const QRegularExpression rx(QStringLiteral(
        "(?:\\b[A-Za-z][A-Za-z0-9+.-]*://|\\bwww\\.)[^\\s<>]+|[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+"));
    return rx;
}

// The target part of a wikilink between its brackets: up to the alias's "|", or all of it.
TextRange wikilinkTarget(QStringView line, TextRange open, TextRange close)
{
    const qsizetype from = std::clamp<qsizetype>(open.end(), 0, line.size());
    const qsizetype to = std::clamp<qsizetype>(close.location, from, line.size());
    const qsizetype pipe = line.mid(from, to - from).indexOf(u'|');
    return TextRange::fromBounds(from, pipe < 0 ? to : from + pipe);
}

} // namespace

MarkdownHighlighter::MarkdownHighlighter(QObject* parent) : QSyntaxHighlighter(parent)
{
    m_staleTimer = new QTimer(this);
    m_staleTimer->setSingleShot(true);
    m_staleTimer->setInterval(0);
    connect(m_staleTimer, &QTimer::timeout, this, &MarkdownHighlighter::onStaleTimer);
}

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
    const QTextBlock eager = doc->findBlockByNumber(eagerLines);
    qsizetype end = eager.isValid() ? eager.position() : doc->characterCount();
    const qsizetype bottom = visibleEnd();
    if (bottom >= 0) {
        // Styling hides lines and changes heights: a margin of lines below what shows unstyled.
        const QTextBlock below = doc->findBlockByNumber(doc->findBlock(int(bottom)).blockNumber() + marginLines);
        end = std::max<qsizetype>(end, below.isValid() ? below.position() : doc->characterCount());
    }
    return end;
}

void MarkdownHighlighter::restyleEverything()
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    // Lines below the first screen are styled in idle slices.
    m_inPass = true;
    m_staleFrom.reset();
    m_staleThrough.reset();
    m_staleTimer->stop();
    restyleBlocks(doc->begin(), firstScreenEnd(), true);
    m_staleEvery = m_staleFrom.has_value();
    m_inPass = false;
}

void MarkdownHighlighter::attach(QTextDocument* doc)
{
    if (document()) {
        disconnect(document(), nullptr, this, nullptr);
    }
    // Connected before the base class's own listener, so the reveal range follows the edit first.
    if (doc) {
        connect(doc, &QTextDocument::contentsChange, this, &MarkdownHighlighter::onContentsChange);
        connect(doc, &QTextDocument::contentsChanged, this, &MarkdownHighlighter::onContentsChanged);
    }
    m_facts = Facts{};
    m_logBroken = true;
    // Detaching clears the old document's formats, which Qt reports as a change of its contents.
    m_inPass = true;
    setDocument(doc);
    m_inPass = false;
}

void MarkdownHighlighter::beginFill()
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    // The base class would style every line of the new text, one by one, as it arrives. Its listener is a
    // private slot of Qt's; when it cannot be found, the fill is styled that way, only slower.
    m_fillDetached = QObject::disconnect(doc, SIGNAL(contentsChange(int,int,int)), this,
                                         SLOT(_q_reformatBlocks(int,int,int)));
    m_inPass = true;
}

void MarkdownHighlighter::endFill(const QString& text)
{
    QTextDocument* doc = document();
    m_inPass = false;
    if (!doc)
        return;
    if (m_fillDetached)
        QObject::connect(doc, SIGNAL(contentsChange(int,int,int)), this, SLOT(_q_reformatBlocks(int,int,int)));
    m_fillDetached = false;
    m_facts = Facts{};
    m_logBroken = true;
    m_pendingRestyle.reset();
    m_staleFrom.reset();
    m_staleThrough.reset();
    m_staleEvery = false;
    m_staleTimer->stop();
    // The document splits lines on more than "\n": same length and one block per line means it holds the text.
    if (doc->characterCount() - 1 == text.size() && doc->blockCount() == text.count(u'\n') + 1) {
        m_facts.revision = 0;
        // A copy of our own, with room to grow: sharing the caller's text would make the first keystroke
        // copy the whole note (and fault in fresh memory for it) when the cached text follows that edit.
        m_facts.text = QString();
        m_facts.text.reserve(text.size() + text.size() / 8 + 64);
        m_facts.text.append(text);
        m_facts.frontmatter = MarkdownSpans::frontmatterRange(m_facts.text);
    }
}

void MarkdownHighlighter::setTitleHeading(std::optional<QString> title)
{
    m_titleHeading = std::move(title);
    m_facts.duplicateTitleKnown = false;
}

void MarkdownHighlighter::setSpellChecker(SpellChecker* checker)
{
    m_spellChecker = checker;
}

const QString& MarkdownHighlighter::text()
{
    return facts().text;
}

MarkdownHighlighter::Facts& MarkdownHighlighter::facts()
{
    if (m_facts.revision < 0 && document()) {
        m_facts = Facts{};
        m_facts.revision = 0;
        m_facts.text = document()->toRawText();
        m_facts.text.replace(QChar::ParagraphSeparator, u'\n');
        m_facts.frontmatter = MarkdownSpans::frontmatterRange(m_facts.text);
    }
    if (!m_facts.duplicateTitleKnown) {
        m_facts.duplicateTitle = duplicateTitleRange(m_facts.text, m_facts.frontmatter, m_titleHeading);
        m_facts.duplicateTitleKnown = true;
    }
    return m_facts;
}

int MarkdownHighlighter::startEditLog()
{
    m_logging = true;
    m_logBroken = false;
    m_editLog.clear();
    return ++m_logNumber;
}

std::optional<std::vector<MarkdownHighlighter::InertEdit>> MarkdownHighlighter::takeEditLog()
{
    const bool usable = m_logging && !m_logBroken && !m_editLog.empty();
    m_logging = false;
    std::vector<InertEdit> log = std::move(m_editLog);
    m_editLog.clear();
    if (!usable)
        return std::nullopt;
    return log;
}

void MarkdownHighlighter::logEdit(qsizetype start, qsizetype gone, const QString& inserted)
{
    if (!m_logging || m_logBroken)
        return;
    const QString& old = m_facts.text;
    // A line that is not blank (paragraphs keep their extent), holds no other line break and is not a fence
    // line. Whether it holds a pipe (may be a table row) or embed syntax is told apart.
    auto inert = [](QStringView line) {
        if (line.trimmed().isEmpty() || unicode::trimWhitespaceAndNewlines(line).isEmpty())
            return false;
        for (QChar c : line)
            if (c == u'\r' || c == QChar(0x85) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                return false;
        const QStringView trimmed = unicode::trimWhitespaceAndNewlines(line);
        return !trimmed.startsWith(u"```") && !trimmed.startsWith(u"~~~");
    };
    const QStringView removedText = QStringView(old).mid(start, gone);
    if (removedText.contains(u'\n') || inserted.contains(u'\n')) {
        m_logBroken = true;
        return;
    }
    const qsizetype lineStart = start == 0 ? 0 : old.lastIndexOf(u'\n', start - 1) + 1;
    qsizetype lineEnd = old.indexOf(u'\n', start + gone);
    lineEnd = lineEnd < 0 ? old.size() : lineEnd;
    const QStringView oldLine = QStringView(old).mid(lineStart, lineEnd - lineStart);
    QString newLine = oldLine.left(start - lineStart).toString();
    newLine += inserted;
    newLine += oldLine.mid(start + gone - lineStart);
    // A line in the frontmatter, or one that joins or leaves it, is looked at once the new frontmatter is
    // known (see followEdit).
    if (!inert(oldLine) || !inert(newLine)) {
        m_logBroken = true;
        return;
    }
    auto embedSyntax = [](QStringView line) { return line.contains(u"![") || line.contains(u"<img", Qt::CaseInsensitive); };
    m_editLog.push_back(InertEdit{start, inserted.size() - gone, oldLine.contains(u'|') || newLine.contains(u'|'),
                                  embedSyntax(oldLine) || embedSyntax(newLine)});
}

void MarkdownHighlighter::followEdit(int from, int removed, int added)
{
    QTextDocument* doc = document();
    if (m_facts.revision < 0 || !doc) {
        m_facts.revision = -1;
        m_logBroken = true;
        return;
    }
    // The edit's stretch only, read from the document; the rest of the cached text stays. Qt may count the
    // document's closing separator in a change: clamp, and read the whole text again when the sizes disagree.
    QString& cached = m_facts.text;
    const qsizetype oldSize = cached.size();
    const qsizetype newSize = doc->characterCount() - 1;
    const qsizetype start = from;
    const qsizetype gone = std::min<qsizetype>(removed, oldSize - start);
    const qsizetype come = std::min<qsizetype>(added, newSize - start);
    if (start < 0 || start > oldSize || gone < 0 || come < 0 || oldSize - gone + come != newSize || come > 65536) {
        m_facts.revision = -1;
        m_logBroken = true;
        return;
    }
    QString inserted;
    if (come > 0) {
        QTextCursor cursor(doc);
        cursor.setPosition(int(start));
        cursor.setPosition(int(start + come), QTextCursor::KeepAnchor);
        inserted = cursor.selectedText();
        inserted.replace(QChar::ParagraphSeparator, u'\n');
        if (inserted.size() != come) {
            m_facts.revision = -1;
            m_logBroken = true;
            return;
        }
    }
    logEdit(start, gone, inserted);
    cached.replace(start, gone, inserted);
    followFenceLines(start, gone, come);
    ++m_facts.revision;
    const std::optional<TextRange> oldFrontmatter = m_facts.frontmatter;
    m_facts.frontmatter = MarkdownSpans::frontmatterRange(cached);
    if (m_facts.frontmatter != oldFrontmatter || (oldFrontmatter && start < oldFrontmatter->end())) {
        // An edit in the frontmatter, or one that moves its end: lines that join or leave it count as tables,
        // embeds or fences only outside it. When none of the lines it covers before or after holds such
        // syntax, and a blank line (or the end) follows them, so no paragraph after them takes them in, the
        // tables and embeds only move with the text and the edit stays in the log.
        const qsizetype oldEnd = oldFrontmatter ? oldFrontmatter->end() : 0;
        const qsizetype movedOldEnd = oldEnd <= start ? oldEnd : oldEnd + come - gone;
        const qsizetype reach = std::clamp<qsizetype>(
            std::max(movedOldEnd, m_facts.frontmatter ? m_facts.frontmatter->end() : 0), 0, cached.size());
        const QStringView covered = QStringView(cached).left(reach);
        const bool blankAfter = reach == cached.size() || cached[reach] == u'\n';
        if (!blankAfter || covered.contains(u'|') || covered.contains(u"![")
            || covered.contains(u"<img", Qt::CaseInsensitive) || covered.contains(u"```") || covered.contains(u"~~~")
            || covered.contains(u'\r'))
            m_logBroken = true;
    }
    m_facts.duplicateTitleKnown = false;
    m_facts.tables.clear();
    m_facts.noTableAt.clear();
}

void MarkdownHighlighter::onContentsChange(int from, int removed, int added)
{
    if (m_inPass)
        return; // a restyle of ours: the text is unchanged
    m_lastEdit.start();
    // The repeated title hides by where the frontmatter ends: an edit that moves that end shows or hides it.
    const std::optional<TextRange> oldTitle = m_facts.duplicateTitleKnown ? m_facts.duplicateTitle : std::nullopt;
    followEdit(from, removed, added);
    if (m_staleFrom) {
        // Lines still owed a restyle move with the text; an edit reaching into them owes its own lines too.
        if (qsizetype(from) + removed <= *m_staleFrom)
            *m_staleFrom += qsizetype(added) - removed;
        else if (from < *m_staleFrom)
            m_staleFrom = from;
        if (m_staleThrough) {
            if (qsizetype(from) + removed <= *m_staleThrough)
                *m_staleThrough += qsizetype(added) - removed;
            else
                m_staleThrough = std::max<qsizetype>(*m_staleThrough, qsizetype(from) + added);
        }
    }
    m_deferFrom = std::max<qsizetype>(visibleEnd(), from + added);
    const QString& all = text();
    const TextRange edited{std::min<qsizetype>(from, all.size()),
                           std::min<qsizetype>(added, all.size() - std::min<qsizetype>(from, all.size()))};
    const TextRange paragraph = paragraphRange(all, edited);
    if (paragraphRange(all, TextRange{edited.location, 0}) == paragraph)
        revealRange = paragraph;
    else
        revealRange.reset();

    std::optional<TextRange> extra;
    const std::optional<TextRange> frontmatter = m_facts.frontmatter;
    const qsizetype frontEnd = std::max(frontmatter ? frontmatter->end() : 0, lastFrontmatter ? lastFrontmatter->end() : 0);
    if (paragraph.location < frontEnd)
        extra = TextRange::fromBounds(0, std::min<qsizetype>(std::max(paragraph.end(), frontEnd), all.size()));
    const std::optional<TextRange> newTitle = facts().duplicateTitle;
    if (oldTitle != newTitle) {
        for (const std::optional<TextRange>& title : {oldTitle, newTitle}) {
            if (!title || title->location >= all.size())
                continue;
            const TextRange lines = paragraphRange(all, TextRange{title->location, std::min(title->length, all.size() - title->location)});
            extra = extra ? extra->united(lines) : lines;
        }
    }
    // The run of pipe lines around the edit may be a table whose other rows change with this one; not when
    // the whole run lies inside one fenced block, where no line is a table row and each is styled alone.
    const TextRange tableRange = MarkdownTable::restyleRange(edited, all, frontmatter);
    if (MarkdownTable::mightContainTable(all, tableRange) && !fencedThroughout(paragraphRange(all, tableRange)))
        extra = extra ? extra->united(tableRange) : tableRange;
    lastFrontmatter = frontmatter;
    if (extra)
        m_pendingRestyle = m_pendingRestyle ? m_pendingRestyle->united(*extra) : *extra;
}

void MarkdownHighlighter::onContentsChanged()
{
    if (!m_inPass)
        m_deferFrom = -1;
    if (m_inPass || !m_pendingRestyle)
        return;
    const TextRange range = *m_pendingRestyle;
    m_pendingRestyle.reset();
    const qsizetype length = text().size();
    highlight(TextRange::fromBounds(std::min(range.location, length), std::min(range.end(), length)), false);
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

bool MarkdownHighlighter::reveal(std::optional<TextRange> range)
{
    if (!document())
        return false;
    const QString& all = text();
    const std::optional<TextRange> frontmatter = m_facts.frontmatter;
    bool metTable = false;
    auto paragraphOf = [&](const std::optional<TextRange>& r) -> std::optional<TextRange> {
        if (!r || r->location > all.size())
            return std::nullopt;
        TextRange p = paragraphRange(all, TextRange{r->location, std::min(r->length, all.size() - r->location)});
        if (frontmatter && p.location < frontmatter->end())
            p = p.united(*frontmatter);
        if (!p.isEmpty() && QStringView(all).mid(p.location, p.length).contains(u'|')) {
            if (auto table = tableHolding(p.location)) {
                p = p.united(table->range);
                metTable = true;
            }
        }
        return p;
    };
    const std::optional<TextRange> oldParagraph = paragraphOf(revealRange);
    const std::optional<TextRange> newParagraph = paragraphOf(range);
    revealRange = range;
    if (oldParagraph == newParagraph)
        return false; // the same paragraph (a caret moved by typing in it): nothing shows or hides
    if (oldParagraph)
        highlight(*oldParagraph, true);
    if (newParagraph)
        highlight(*newParagraph, true);
    return metTable;
}

void MarkdownHighlighter::restyleTables(const std::vector<MarkdownTable::Table>& tables)
{
    for (const MarkdownTable::Table& table : tables)
        if (table.range.end() <= text().size())
            highlight(table.range, true);
}

bool MarkdownHighlighter::insideFenceAt(qsizetype location)
{
    Facts& f = facts();
    if (!f.fenceLinesKnown) {
        f.fenceLines.clear();
        collectFenceLines(f.text, 0, f.text.size(), f.fenceLines);
        f.fenceLinesKnown = true;
    }
    const qsizetype from = f.frontmatter ? f.frontmatter->end() : 0;
    const auto first = std::lower_bound(f.fenceLines.begin(), f.fenceLines.end(), from);
    const auto last = std::lower_bound(first, f.fenceLines.end(), location);
    return (last - first) % 2 == 1;
}

bool MarkdownHighlighter::fencedThroughout(TextRange lines)
{
    if (!insideFenceAt(lines.location))
        return false;
    const std::vector<qsizetype>& fences = m_facts.fenceLines;
    const auto next = std::lower_bound(fences.begin(), fences.end(), lines.location);
    return next == fences.end() || *next >= lines.end();
}

void MarkdownHighlighter::followFenceLines(qsizetype start, qsizetype gone, qsizetype come)
{
    if (!m_facts.fenceLinesKnown)
        return;
    // The "\n" lines around the edit, read in the new text (what lies before and after the edit is the same
    // in both): a line feed always ends a platform line, so these bound whole lines in either text.
    const QString& text = m_facts.text;
    const qsizetype delta = come - gone;
    const qsizetype a = start == 0 ? 0 : text.lastIndexOf(u'\n', start - 1) + 1;
    const qsizetype newline = text.indexOf(u'\n', start + come);
    const qsizetype newEnd = newline < 0 ? text.size() : newline + 1;
    const qsizetype oldEnd = newEnd - delta;
    std::vector<qsizetype>& lines = m_facts.fenceLines;
    const auto first = std::lower_bound(lines.begin(), lines.end(), a);
    const auto last = std::lower_bound(first, lines.end(), oldEnd);
    for (auto it = last; it != lines.end(); ++it)
        *it += delta;
    std::vector<qsizetype> found;
    collectFenceLines(text, a, newEnd, found);
    const auto at = lines.erase(first, last);
    lines.insert(at, found.begin(), found.end());
}

std::vector<MarkdownTable::Table> MarkdownHighlighter::tablesMeeting(TextRange range)
{
    const QString& all = text();
    const TextRange stretch = MarkdownTable::widened(range, all, m_facts.frontmatter);
    return MarkdownTable::tables(all, range, m_facts.frontmatter, insideFenceAt(stretch.location));
}

std::optional<MarkdownTable::Table> MarkdownHighlighter::tableHolding(qsizetype offset)
{
    const QString& all = text();
    const TextRange stretch = MarkdownTable::widened(TextRange{offset, 0}, all, m_facts.frontmatter);
    return MarkdownTable::table(offset, all, m_facts.frontmatter, insideFenceAt(stretch.location));
}

const MarkdownTable::Table* MarkdownHighlighter::tableAt(qsizetype lineStart, qsizetype lineLength, bool inFence)
{
    Facts& f = facts();
    auto find = [&]() -> const MarkdownTable::Table* {
        for (const MarkdownTable::Table& table : f.tables)
            if (table.range.location <= lineStart && lineStart < table.range.end() + 1)
                for (const MarkdownTable::Row& row : table.rows)
                    if (row.line.location == lineStart)
                        return &table;
        return nullptr;
    };
    if (const MarkdownTable::Table* found = find())
        return found;
    if (std::find(f.noTableAt.begin(), f.noTableAt.end(), lineStart) != f.noTableAt.end())
        return nullptr;
    for (MarkdownTable::Table& table : MarkdownTable::tables(f.text, TextRange{lineStart, lineLength}, f.frontmatter, inFence)) {
        const bool known = std::any_of(f.tables.begin(), f.tables.end(),
                                       [&](const MarkdownTable::Table& t) { return t.range == table.range; });
        if (!known)
            f.tables.push_back(std::move(table));
    }
    if (const MarkdownTable::Table* found = find())
        return found;
    f.noTableAt.push_back(lineStart);
    return nullptr;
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
        // New formats drop the line's layout: the document layout lays it out again.
        layout->setFormats(styled.formats);
        document()->markContentsDirty(block.position(), std::max(block.length() - 1, 0));
    }
    return styled.state != before;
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
}

MarkdownHighlighter::StyledLine MarkdownHighlighter::styleBlock(const QTextBlock& block, const QString& line,
                                                                int previous)
{
    const qsizetype start = block.position();
    const bool hasBreak = block.next().isValid();
    Facts& f = facts();
    bool inFence = previous > 0 && (previous & 1);

    m_line = line;
    LineStyleBuffer buffer(theme, line.size(), hasBreak);
    const TextRange lineRange{start, buffer.size()};
    const TextRange whole{0, buffer.size()};
    const bool revealed = touches(revealRange, lineRange);
    qreal indent = 0;
    bool fenced = false; // a fence line or a line of code between fences

    const MarkdownTable::Table* table = nullptr;
    if (line.contains(u'|') && !(f.frontmatter && lineRange.end() <= f.frontmatter->end()))
        table = tableAt(start, line.size(), inFence);

    if (f.frontmatter && lineRange.end() <= f.frontmatter->end()) {
        buffer.setFont(whole, FontSpec::of(theme.mono, true));
        buffer.setForeground(whole, theme.faint);
        if (touches(revealRange, *f.frontmatter))
            buffer.setForeground(whole, theme.faint);
        else
            buffer.hide(whole);
    } else if (table) {
        const bool tableRevealed = isFocused() && touches(revealRange, table->range);
        const bool grid = !tableRevealed && gridLayout(*table).has_value();
        qsizetype rowIndex = 0;
        while (rowIndex < qsizetype(table->rows.size()) && table->rows[size_t(rowIndex)].line.location != start)
            ++rowIndex;
        const MarkdownTable::Row& row = table->rows[size_t(rowIndex)];
        if (grid) {
            buffer.hide(whole);
        } else if (!row.line.isEmpty() && row.line.end() <= f.text.size()) {
            const TextRange rowLine{row.line.location - start, row.line.length};
            if (table->isColumnPadded())
                buffer.setFont(rowLine, FontSpec::of(theme.mono, true));
            QList<TextRange> markers;
            for (MarkdownSpans::Span span : MarkdownSpans::tableRowSpans(*table, rowIndex, f.text)) {
                span.range.location -= start;
                for (TextRange& m : span.markers)
                    m.location -= start;
                applySpan(buffer, span, markers, true);
            }
            for (const TextRange& m : markers)
                buffer.marker(m, tableRevealed);
        }
    } else if (buffer.size() >= longLine) {
        // Too long to style: the base attributes only.
    } else if (isFenceLine(line)) {
        fenced = true;
        inFence = !inFence;
        buffer.setFont(whole, FontSpec::of(theme.mono, true));
        buffer.setForeground(whole, theme.faint);
        buffer.setBackground(whole, theme.codeBackground);
        if (revealed)
            buffer.setForeground(whole, theme.faint);
        else
            buffer.hide(whole);
    } else if (inFence) {
        fenced = true;
        buffer.setFont(whole, FontSpec::of(theme.mono, true));
        buffer.setForeground(whole, theme.text);
        buffer.setBackground(whole, theme.codeBackground);
    } else {
        const BlockModel::Classification c = BlockModel::classify(line);
        if (c.kind.tag == MarkdownBlock::Kind::Tag::quote || c.kind.tag == MarkdownBlock::Kind::Tag::callout)
            indent = 16;
        styleLine(buffer, line, revealed);
    }
    if (f.duplicateTitle && f.duplicateTitle->intersects(lineRange) && !touches(revealRange, *f.duplicateTitle)) {
        const TextRange part = f.duplicateTitle->intersection(lineRange);
        const TextRange local{part.location - start, part.length};
        buffer.hide(local);
        buffer.clearBackground(local);
    }
    // Fence lines and the code between them are code, not prose.
    if (m_spellChecker && buffer.size() < longLine && !fenced)
        markSpelling(buffer, line);
    if (buffer.size() < longLine)
        buffer.keepVisibleScript(line);

    StyledLine styled;
    styled.formats = settledFormats(buffer.formats(m_formatCache), int(line.size()));
    styled.state = inFence ? 1 : 0;
    styled.collapsed = buffer.allHidden();
    styled.indent = indent;
    return styled;
}

void MarkdownHighlighter::styleLine(LineStyleBuffer& buffer, QStringView line, bool revealed)
{
    const BlockModel::Classification c = BlockModel::classify(line);
    const qsizetype indent = leadingBlanks(line);
    const qsizetype len = buffer.size();
    const TextRange whole{0, len};
    using Tag = MarkdownBlock::Kind::Tag;
    switch (c.kind.tag) {
    case Tag::heading:
        buffer.setFont(whole, FontSpec::of(theme.heading(c.kind.level), false));
        buffer.marker(TextRange{0, std::min(len, indent + c.kind.level + 1)}, revealed);
        break;
    case Tag::ordered: {
        const qsizetype digits = QString::number(c.kind.number).size();
        buffer.setForeground(TextRange{0, std::min(len, indent + digits + 2)}, theme.faint);
        break;
    }
    case Tag::task: {
        const qsizetype markerEnd = std::min(len, indent + 6);
        buffer.setForeground(TextRange{0, markerEnd}, c.kind.done ? theme.accent : theme.faint);
        if (c.kind.done && markerEnd < len) {
            const TextRange rest = TextRange::fromBounds(markerEnd, len);
            buffer.setForeground(rest, theme.faint);
            buffer.setStrike(rest);
        }
        break;
    }
    case Tag::bullet:
        buffer.setForeground(TextRange{0, std::min(len, indent + 2)}, theme.faint);
        break;
    case Tag::quote:
    case Tag::callout: {
        buffer.setForeground(whole, theme.faint);
        if (c.kind.tag == Tag::callout) {
            const qsizetype bracket = line.indexOf(u']');
            if (bracket >= 0)
                buffer.setForeground(TextRange{0, std::min(len, bracket + 1)}, theme.accent);
        }
        const bool spaced = line.mid(indent).startsWith(u"> ");
        buffer.marker(TextRange{0, std::min(len, indent + (spaced ? 2 : 1))}, revealed);
        break;
    }
    case Tag::divider:
        buffer.setForeground(whole, theme.faint);
        break;
    default:
        break;
    }
    inlineSpans(buffer, line, revealed);
}

void MarkdownHighlighter::inlineSpans(LineStyleBuffer& buffer, QStringView line, bool revealed)
{
    const qsizetype contentLength = line.size();
    QList<TextRange> codeRanges;
    QList<TextRange> markers;

    for (auto it = MarkdownSpans::codeRx().globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const TextRange r = groupRange(m, 0);
        codeRanges.append(r);
        buffer.setFont(r, FontSpec::of(theme.mono, true));
        buffer.setBackground(r, theme.codeBackground);
        buffer.leaveUnchecked(r);
        markers.append(TextRange{r.location, 1});
        markers.append(TextRange{r.end() - 1, 1});
    }

    HTMLSpans::LineScan scan = HTMLSpans::LineScan::empty();
    if (line.left(contentLength).contains(u'<')) {
        scan = HTMLSpans::scan(line, contentLength, codeRanges);
        for (const MarkdownSpans::Span& span : scan.spans)
            applySpan(buffer, span, markers, false);
        for (const TextRange& m : scan.mask)
            buffer.leaveUnchecked(m);
    }
    auto skipped = [&](TextRange match, const QList<TextRange>& tests) {
        return overlapsAny(match, codeRanges) || (!scan.mask.isEmpty() && scan.masks(tests));
    };
    auto paired = [&](const QRegularExpression& rx, qsizetype width, auto&& style) {
        for (auto it = rx.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const TextRange r = groupRange(m, 0);
            const QList<TextRange> ms{TextRange{r.location, width}, TextRange{r.end() - width, width}};
            if (skipped(r, ms))
                continue;
            const TextRange inner = groupRange(m, 1);
            if (!inner.isEmpty())
                style(inner);
            markers.append(ms);
        }
    };
    paired(MarkdownSpans::boldRx(), 2, [&](TextRange r) { buffer.addBold(r); });
    paired(MarkdownSpans::italicRx(), 1, [&](TextRange r) { buffer.addItalic(r); });
    paired(MarkdownSpans::strikeRx(), 2, [&](TextRange r) { buffer.setStrike(r); });
    paired(MarkdownSpans::highlightRx(), 2, [&](TextRange r) { buffer.setBackground(r, highlightYellow); });

    for (auto it = MarkdownSpans::wikilinkRx().globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const TextRange r = groupRange(m, 0);
        const qsizetype open = line[r.location] == u'!' ? 3 : 2;
        const QList<TextRange> ms{TextRange{r.location, open}, TextRange{r.end() - 2, 2}};
        if (skipped(r, ms))
            continue;
        buffer.setForeground(r, theme.accent);
        buffer.leaveUnchecked(wikilinkTarget(line, ms[0], ms[1]));
        markers.append(ms);
    }
    QList<TextRange> links;
    for (auto it = linkOrImageRx().globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.lastCapturedIndex() != 2)
            continue;
        const TextRange r = groupRange(m, 0);
        links.append(r);
        const TextRange label = groupRange(m, 1);
        const QList<TextRange> tests{TextRange{label.location - 1, 1}, TextRange{label.end(), 2},
                                     TextRange{r.end() - 1, 1}};
        if (skipped(r, tests))
            continue;
        buffer.setForeground(label, theme.accent);
        markers.append(TextRange{r.location, label.location - r.location});
        markers.append(TextRange{label.end(), r.end() - label.end()});
    }
    // "<https://…>" and "<name@host>": the address in the accent colour, its angle brackets the markers. Not
    // inside a link's own syntax (an angle-bracket target).
    if (line.contains(u'<')) {
        for (auto it = MarkdownSpans::autolinkRx().globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const TextRange r = groupRange(m, 0);
            if (skipped(r, {r}) || overlapsAny(r, links))
                continue;
            buffer.setForeground(groupRange(m, 1), theme.accent);
            buffer.leaveUnchecked(r);
            markers.append(TextRange{r.location, 1});
            markers.append(TextRange{r.end() - 1, 1});
        }
    }
    for (auto it = MarkdownSpans::tagRx().globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const TextRange r = groupRange(m, 0);
        if (skipped(r, {r}))
            continue;
        buffer.setForeground(r, theme.accent);
    }
    for (const TextRange& m : markers) {
        if (!m.isEmpty() && m.end() <= buffer.size()) {
            buffer.marker(m, revealed);
            buffer.leaveUnchecked(m); // syntax, link targets among it: never prose
        }
    }
    if (m_spellChecker && (line.contains(u"://") || line.contains(u"www.") || line.contains(u'@'))) {
        for (auto it = addressRx().globalMatch(line); it.hasNext();)
            buffer.leaveUnchecked(groupRange(it.next(), 0));
    }
    if (scan.markupOnly)
        buffer.marker(TextRange{0, buffer.size()}, revealed);
}

void MarkdownHighlighter::applySpan(LineStyleBuffer& buffer, const MarkdownSpans::Span& span, QList<TextRange>& markers,
                                    bool inCell)
{
    using K = MarkdownSpans::Style::Kind;
    const TextRange r = span.range;
    const bool styled = !r.isEmpty() && r.end() <= buffer.size() && r.location >= 0;
    bool append = true;
    switch (span.style.kind) {
    case K::heading:
        if (styled) {
            if (inCell)
                buffer.addBold(r);
            else
                buffer.setFont(r, FontSpec::of(theme.heading(span.style.level), false));
        }
        break;
    case K::callout:
    case K::task:
    case K::fence:
    case K::codeBlock:
    case K::quote:
    case K::listMarker:
    case K::divider:
    case K::frontmatter:
        append = false;
        break;
    case K::htmlStyled:
        if (styled)
            applyHTML(buffer, r, span.style.html);
        if (span.style.html.monospace)
            buffer.leaveUnchecked(r);
        break;
    case K::table:
        append = false;
        if (span.style.rowKind == MarkdownTable::RowKind::delimiter) {
            if (styled)
                buffer.setForeground(r, theme.faint);
        } else {
            if (styled && span.style.rowKind == MarkdownTable::RowKind::header)
                buffer.addBold(r);
            for (const TextRange& m : span.markers)
                if (!m.isEmpty() && m.end() <= buffer.size() && m.location >= 0)
                    buffer.setForeground(m, theme.faint);
        }
        break;
    case K::bold:
        if (styled)
            buffer.addBold(r);
        break;
    case K::italic:
        if (styled)
            buffer.addItalic(r);
        break;
    case K::strikethrough:
        if (styled)
            buffer.setStrike(r);
        break;
    case K::highlight:
        if (styled)
            buffer.setBackground(r, highlightYellow);
        break;
    case K::code:
        if (styled) {
            buffer.setFont(r, FontSpec::of(theme.mono, true));
            buffer.setBackground(r, theme.codeBackground);
            if (inCell)
                buffer.setForeground(r, theme.text);
        }
        buffer.leaveUnchecked(r);
        break;
    case K::link:
        if (styled) {
            buffer.setForeground(r, theme.accent);
            if (!span.markers.isEmpty()) {
                const TextRange first = span.markers.first();
                if (first.length == 1 && first.location >= 1 && first.location < m_line.size()
                    && m_line[first.location - 1] == u'!' && m_line[first.location] != u'<')
                    markers.append(TextRange{first.location - 1, 1});
            }
        }
        if (span.markers.size() == 2) {
            // An autolink's address, or a wikilink's target: link targets are not prose.
            const TextRange open = span.markers.first();
            if (open.length == 1 && open.location >= 0 && open.location < m_line.size() && m_line[open.location] == u'<')
                buffer.leaveUnchecked(r);
            else if (open.length > 1)
                buffer.leaveUnchecked(wikilinkTarget(m_line, open, span.markers.last()));
        }
        break;
    case K::tag:
        if (styled)
            buffer.setForeground(r, theme.accent);
        break;
    case K::htmlMarkup:
        break;
    case K::htmlInert:
        if (styled)
            buffer.setForeground(r, theme.faint);
        buffer.leaveUnchecked(r);
        break;
    }
    for (const TextRange& m : span.markers)
        buffer.leaveUnchecked(m);
    if (append)
        markers.append(span.markers);
}

void MarkdownHighlighter::applyHTML(LineStyleBuffer& buffer, TextRange range, const HTMLStyle& style)
{
    if (range.isEmpty() || range.end() > buffer.size())
        return;
    if (style.bold)
        buffer.addBold(range);
    if (style.italic)
        buffer.addItalic(range);
    if (style.monospace || style.scale != 1 || style.baseline != HTMLStyle::Baseline::normal) {
        const float bodySize = float(theme.body.pointSizeF());
        const float monoSize = float(theme.mono.pointSizeF());
        buffer.forEach(range, [&](CharStyle& c) {
            if (style.monospace && !c.mono) {
                c.size = c.size * monoSize / bodySize;
                c.mono = true;
                c.weight = c.weight >= QFont::DemiBold ? QFont::Bold : QFont::Normal;
            }
            const float p = c.size;
            if (style.scale != 1)
                c.size = float(p * style.scale);
            if (style.baseline == HTMLStyle::Baseline::sub)
                c.baseline = float(p * style.scale * -0.2);
            else if (style.baseline == HTMLStyle::Baseline::sup)
                c.baseline = float(p * style.scale * 0.35);
        });
    }
    if (style.underline)
        buffer.setUnderline(range);
    if (style.strikethrough)
        buffer.setStrike(range);
    const std::optional<CSSColor> light = style.textColor(CSSColor::lightEditorBackground);
    const std::optional<CSSColor> dark = style.textColor(CSSColor::darkEditorBackground);
    if (light && dark) {
        const bool darkAppearance = theme.text.lightnessF() > 0.5;
        const CSSColor& c = darkAppearance ? *dark : *light;
        buffer.setForeground(range, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)));
    }
    if (style.background) {
        const CSSColor& c = *style.background;
        buffer.setBackground(range, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)));
    }
}

namespace {

// A word joined to the next letter or digit by a path, address or file-name separator ("notes/plan.md",
// "example.com", "a@b"): part of a link target or file name shown as source, not prose to spell-check.
bool joinedBySeparator(QStringView line, qsizetype start, qsizetype end)
{
    const auto separator = [](QChar c) {
        return c == u'/' || c == u'\\' || c == u'.' || c == u':' || c == u'@' || c == u'_';
    };
    const bool before = start >= 2 && separator(line[start - 1]) && line[start - 2].isLetterOrNumber();
    const bool after = end + 1 < line.size() && separator(line[end]) && line[end + 1].isLetterOrNumber();
    return before || after;
}

} // namespace

void MarkdownHighlighter::markSpelling(LineStyleBuffer& buffer, QStringView line)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line.toString());
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            const QStringView word = line.mid(start, next - start);
            bool letters = false;
            bool visible = true;
            for (qsizetype i = 0; i < word.size(); ++i) {
                letters = letters || word[i].isLetter();
                visible = visible && !buffer.at(start + i).isHidden() && !buffer.isUnchecked(start + i);
            }
            if (letters && visible && !joinedBySeparator(line, start, next) && !m_spellChecker->isCorrect(word))
                buffer.forEach(TextRange{start, word.size()}, [](CharStyle& c) { c.spellingMark = true; });
        }
        start = next;
    }
}

std::optional<TextRange> MarkdownHighlighter::duplicateTitleRange(QStringView text, std::optional<TextRange> frontmatter,
                                                                  const std::optional<QString>& title)
{
    if (!title)
        return std::nullopt;
    auto trimBlanks = [](QStringView s) {
        qsizetype a = 0;
        qsizetype b = s.size();
        while (a < b && (s[a] == u' ' || s[a] == u'\t' || s[a].category() == QChar::Separator_Space))
            ++a;
        while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1].category() == QChar::Separator_Space))
            --b;
        return s.mid(a, b - a);
    };
    const QStringView wanted = trimBlanks(*title);
    if (wanted.isEmpty())
        return std::nullopt;
    const qsizetype from = frontmatter ? frontmatter->end() : 0;
    if (from >= text.size())
        return std::nullopt;
    qsizetype position = from;
    while (position < text.size()) {
        qsizetype end = text.indexOf(u'\n', position);
        end = end < 0 ? text.size() : end + 1;
        const QStringView trimmed = text.mid(position, end - position).trimmed();
        if (!trimmed.isEmpty()) {
            qsizetype hashes = 0;
            while (hashes < trimmed.size() && trimmed[hashes] == u'#')
                ++hashes;
            if (hashes == 0 || hashes >= 7)
                return std::nullopt;
            if (trimBlanks(trimmed.mid(hashes)).compare(wanted, Qt::CaseInsensitive) == 0)
                return TextRange::fromBounds(from, end);
            return std::nullopt;
        }
        position = end;
    }
    return std::nullopt;
}

bool MarkdownHighlighter::touches(const std::optional<TextRange>& reveal, TextRange range)
{
    if (!reveal)
        return false;
    if (!reveal->isEmpty())
        return reveal->intersects(range);
    return reveal->location == range.location;
}

TextRange MarkdownHighlighter::paragraphRange(QStringView text, TextRange range)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype start = location == 0 ? 0 : text.lastIndexOf(u'\n', location - 1) + 1;
    const qsizetype last = range.isEmpty() ? location : std::min(range.end(), text.size()) - 1;
    if (last >= text.size())
        return TextRange::fromBounds(start, text.size());
    const qsizetype newline = text.indexOf(u'\n', std::max(last, start));
    return TextRange::fromBounds(start, newline < 0 ? text.size() : newline + 1);
}

QList<TextRange> MarkdownHighlighter::shownPieces(TextRange range, QTextDocument* document)
{
    QList<TextRange> pieces;
    auto add = [&](TextRange piece) {
        if (piece.isEmpty())
            return;
        if (!pieces.isEmpty() && pieces.last().end() == piece.location)
            pieces.last().length += piece.length;
        else
            pieces.append(piece);
    };
    for (QTextBlock block = document->findBlock(int(range.location)); block.isValid() && block.position() < range.end();
         block = block.next()) {
        const qsizetype start = block.position();
        const TextRange blockRange{start, block.length()};
        const TextRange part = blockRange.intersection(range);
        // Hidden runs of the block, in document offsets.
        QList<TextRange> hidden;
        for (const QTextLayout::FormatRange& f : block.layout()->formats())
            if (f.format.hasProperty(QTextFormat::FontPointSize) && f.format.fontPointSize() < 1)
                hidden.append(TextRange{start + f.start, f.length});
        const BlockPresentation* presentation = BlockPresentation::find(block);
        if (presentation && presentation->collapsed)
            hidden.append(TextRange{start + block.length() - 1, 1});
        std::sort(hidden.begin(), hidden.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
        qsizetype position = part.location;
        for (const TextRange& h : hidden) {
            if (h.end() <= position)
                continue;
            if (h.location >= part.end())
                break;
            add(TextRange::fromBounds(position, std::max(position, h.location)));
            position = std::max(position, h.end());
        }
        add(TextRange::fromBounds(position, std::max(position, part.end())));
    }
    return pieces;
}

qsizetype MarkdownHighlighter::shownLength(TextRange range, QTextDocument* document)
{
    qsizetype total = 0;
    for (const TextRange& piece : shownPieces(range, document))
        total += piece.length;
    return total;
}

} // namespace vesk
