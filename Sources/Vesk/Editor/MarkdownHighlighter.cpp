// The highlighter's own state: attaching to a document, refilling it, the note text it caches per
// revision (with the frontmatter and the repeated title worked out from it), the log of inert edits, and
// following each edit of the document: the reveal range moves to the edited paragraph and the lines the edit
// can change are queued for the restyle that follows it.

#include "Editor/MarkdownHighlighter.h"

#include "Editor/BlockPresentation.h"
#include "Markdown/UnicodeText.h"

#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>

#include <limits>

namespace vesk {

MarkdownHighlighter::MarkdownHighlighter(QObject* parent) : QSyntaxHighlighter(parent)
{
    m_staleTimer = new QTimer(this);
    m_staleTimer->setSingleShot(true);
    m_staleTimer->setInterval(0);
    connect(m_staleTimer, &QTimer::timeout, this, &MarkdownHighlighter::onStaleTimer);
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
        m_facts.roles.reset(m_facts.text, m_facts.frontmatter);
        m_inlines.clear();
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

void MarkdownHighlighter::addSpellingMarks(SpellChecker* checker)
{
    m_spellChecker = checker;
    if (!checker || !document())
        return;
    oweRestyle(0);
    m_staleEvery = true;
}

const QString& MarkdownHighlighter::text()
{
    return facts().text;
}

BlockRoles& MarkdownHighlighter::roles()
{
    return facts().roles;
}

MarkdownHighlighter::Facts& MarkdownHighlighter::facts()
{
    if (m_facts.revision < 0 && document()) {
        m_facts = Facts{};
        m_facts.revision = 0;
        m_facts.text = document()->toRawText();
        m_facts.text.replace(QChar::ParagraphSeparator, u'\n');
        m_facts.frontmatter = MarkdownSpans::frontmatterRange(m_facts.text);
        m_facts.roles.reset(m_facts.text, m_facts.frontmatter);
        m_inlines.clear();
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

BlockRoles::Changed MarkdownHighlighter::followEdit(int from, int removed, int added)
{
    QTextDocument* doc = document();
    const BlockRoles::Changed everything{0, std::numeric_limits<qsizetype>::max()};
    if (m_facts.revision < 0 || !doc) {
        m_facts.revision = -1;
        m_logBroken = true;
        return everything;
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
        return everything;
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
            return everything;
        }
    }
    logEdit(start, gone, inserted);
    const qsizetype lineShift = inserted.count(u'\n') - QStringView(cached).sliced(start, gone).count(u'\n');
    cached.replace(start, gone, inserted);
    ++m_facts.revision;
    const std::optional<TextRange> oldFrontmatter = m_facts.frontmatter;
    m_facts.frontmatter = MarkdownSpans::frontmatterRange(cached);
    const BlockRoles::Changed changed = m_facts.roles.edit(cached, m_facts.frontmatter, start, gone, come);
    m_inlines.followEdit(cached, m_facts.roles, changed, lineShift, m_facts.revision);
    // A key on one line can change what the lines around it are ("<div>" opens an HTML block that takes in
    // the table below, a fence opens code): their tables and embeds may have changed, so the log breaks.
    if (!changed.isEmpty()) {
        const qsizetype line = m_facts.roles.lineAt(start);
        if (changed.first < line || changed.end > line + 1)
            m_logBroken = true;
    }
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
    return changed;
}

void MarkdownHighlighter::restyleChangedLines(qsizetype first, qsizetype last)
{
    QTextDocument* doc = document();
    if (!doc || last < first)
        return;
    const QTextBlock from = doc->findBlockByNumber(int(std::max<qsizetype>(first, 0)));
    QTextBlock to = doc->findBlockByNumber(int(std::min<qsizetype>(last, doc->blockCount() - 1)));
    if (!from.isValid() || !to.isValid())
        return;
    const qsizetype start = from.position();
    const qsizetype end = to.position() + to.length() - (to.next().isValid() ? 0 : 1);
    // Down to the visible bottom with the edit's restyle; below it in idle slices, every line through the
    // last one changed.
    const qsizetype now = std::min(end, std::max(m_deferFrom, start));
    if (now > start) {
        const TextRange range = TextRange::fromBounds(start, now);
        m_pendingRestyle = m_pendingRestyle ? m_pendingRestyle->united(range) : range;
    }
    if (end > now) {
        const QTextBlock owed = doc->findBlock(int(now));
        if (owed.isValid()) {
            oweRestyle(owed.position());
            m_staleThrough = std::max(m_staleThrough.value_or(-1), qsizetype(to.position()));
        }
    }
}

void MarkdownHighlighter::onContentsChange(int from, int removed, int added)
{
    if (m_inPass)
        return; // a restyle of ours: the text is unchanged
    m_lastEdit.start();
    // The repeated title hides by where the frontmatter ends: an edit that moves that end shows or hides it.
    const std::optional<TextRange> oldTitle = m_facts.duplicateTitleKnown ? m_facts.duplicateTitle : std::nullopt;
    const BlockRoles::Changed changedRoles = followEdit(from, removed, added);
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
    const TextRange tableRange = MarkdownTable::restyleRange(edited, all, frontmatter, facts().roles);
    if (MarkdownTable::mightContainTable(all, tableRange) && !codeThroughout(paragraphRange(all, tableRange)))
        extra = extra ? extra->united(tableRange) : tableRange;
    lastFrontmatter = frontmatter;
    // Lines whose roles the edit changed besides its own (the rest of a block a fence opened or closed, a
    // paragraph an underline made a heading, ...).
    if (QTextDocument* doc = document(); doc && !changedRoles.isEmpty()) {
        const qsizetype editFirst = doc->findBlock(int(edited.location)).blockNumber();
        const qsizetype editLast = doc->findBlock(int(edited.end())).blockNumber();
        if (changedRoles.first < editFirst || changedRoles.end > editLast + 1)
            restyleChangedLines(changedRoles.first, std::min<qsizetype>(changedRoles.end, doc->blockCount()) - 1);
    }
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

} // namespace vesk
