/*
 * Turns a model's reply about a note into a new body to propose, and supplies the labels and
 * prompts of each kind of refinement. A reply is first freed of an enclosing code fence and
 * closing remarks, then lines whose file references it lost are put back near their old
 * neighbours, and last the old body's outer line breaks are restored. Each step relies on the one
 * before: the comparison that detects an unchanged body needs trimmed text, so the line breaks
 * come last. The functions share no mutable state, only constants built once.
 */
#include "Brain/NoteRefinement.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace vesk::noterefinement {

namespace {

const QString refinementFence = QStringLiteral("```");

// Line-break characters: the first scalar U+000A..U+000D, U+0085, U+2028 or U+2029 (a CR LF pair is one
// grapheme and so one break).
bool refinementIsBreakUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool refinementIsBlank(const QString& line) { return unicode::trimSpaces(line).isEmpty(); }

// A prompt shipped as a core resource, read once.
QString refinementPromptText(const QString& name)
{
    QFile file(QStringLiteral(":/vesk/Brain/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// `fromRawValue` searches this list, so a refinement left out of it can't be found by its raw
// value.
const std::vector<NoteRefinement>& allCases()
{
    static const std::vector<NoteRefinement> cases{NoteRefinement::clarify, NoteRefinement::deepen};
    return cases;
}

QString rawValue(NoteRefinement refinement)
{
    // With no default label, a compiler can warn when a new case isn't handled. The empty return
    // below is reached only by a value outside the enumeration.
    switch (refinement) {
    case NoteRefinement::clarify: return QStringLiteral("clarify");
    case NoteRefinement::deepen: return QStringLiteral("deepen");
    }
    return {};
}

std::optional<NoteRefinement> fromRawValue(const QString& raw)
{
    for (NoteRefinement refinement : allCases()) {
        if (rawValue(refinement) == raw)
            return refinement;
    }
    return std::nullopt;
}

QString title(NoteRefinement refinement)
{
    switch (refinement) {
    case NoteRefinement::clarify: return QStringLiteral("Rewrite Clearly");
    case NoteRefinement::deepen: return QStringLiteral("Add Depth");
    }
    return {};
}

QString symbol(NoteRefinement refinement)
{
    switch (refinement) {
    case NoteRefinement::clarify: return QStringLiteral("text.badge.checkmark");
    case NoteRefinement::deepen: return QStringLiteral("text.badge.plus");
    }
    return {};
}

QString summary(NoteRefinement refinement)
{
    switch (refinement) {
    case NoteRefinement::clarify:
        return QStringLiteral("Same meaning, clearer words. You approve the result before it is saved.");
    case NoteRefinement::deepen:
        return QStringLiteral("Context, detail and examples added around what you wrote. You approve first.");
    }
    return {};
}

QString instruction(NoteRefinement refinement)
{
    // Both prompts are loaded on the first call, whichever is asked for, and kept for the rest of
    // the process; a resource that can't be opened is kept as empty text.
    static const QString clarify = refinementPromptText(QStringLiteral("RefineClarify.txt"));
    static const QString deepen = refinementPromptText(QStringLiteral("RefineDeepen.txt"));
    switch (refinement) {
    case NoteRefinement::clarify: return clarify;
    case NoteRefinement::deepen: return deepen;
    }
    return {};
}

// Cuts the note in front of its body, so that for well-formed text the two parts joined give the
// note again. A 30-byte note with a 20-byte body yields its first 10 bytes as the front part. If
// the parsed body isn't an exact ending of the note, the front part is empty and the whole note
// counts as body.
std::pair<QString, QString> split(const QString& note)
{
    const FrontmatterDoc document(note);
    const QByteArray noteBytes = note.toUtf8();
    const QByteArray bodyBytes = document.body.toUtf8();
    if (noteBytes.size() < bodyBytes.size() || !noteBytes.endsWith(bodyBytes))
        return {QString(), note};
    return {QString::fromUtf8(noteBytes.first(noteBytes.size() - bodyBytes.size())), document.body};
}

// Decides whether the lines after a possible closing fence are merely a remark, such as "Hope this
// helps.", rather than more of the note. At most two non-blank lines are accepted, each of up to
// 160 characters and free of links, backticks and Markdown block markers. No lines at all count as
// a remark too, so a fence at the very end qualifies.
bool isChatter(const QStringList& lines)
{
    static const QRegularExpression numberedItem(QStringLiteral("^\\d+[.)]\\s"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    static const QStringList structuralStarts{QStringLiteral("#"), QStringLiteral("-"),  QStringLiteral("*"),
                                              QStringLiteral("+"), QStringLiteral(">"),  QStringLiteral("|"),
                                              QStringLiteral("![")};
    QStringList remaining;
    for (const QString& line : lines) {
        const QString trimmed = unicode::trimmedSpaces(line);
        if (!trimmed.isEmpty())
            remaining << trimmed;
    }
    if (remaining.size() > 2)
        return false;
    for (const QString& line : std::as_const(remaining)) {
        if (unicode::graphemeCount(line) > 160)
            return false;
        if (line.contains(QStringLiteral("](")) || line.contains(u'`'))
            return false;
        for (const QString& start : structuralStarts) {
            if (line.startsWith(start))
                return false;
        }
        if (numberedItem.match(line).hasMatch())
            return false;
    }
    return true;
}

std::optional<qsizetype> enclosingClose(const QStringList& lines)
{
    if (lines.size() < 2)
        return std::nullopt;
    bool insideInner = false;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QString& line = lines.at(index);
        if (!line.startsWith(refinementFence))
            continue;
        if (insideInner) {
            insideInner = false;
            continue;
        }
        if (unicode::trimSpaces(line) == refinementFence && isChatter(lines.mid(index + 1)))
            return index;
        insideInner = true;
    }
    return std::nullopt;
}

QString clean(const QString& reply)
{
    static const QSet<QString> plainLabels{QString(), QStringLiteral("md"), QStringLiteral("markdown"),
                                           QStringLiteral("text"), QStringLiteral("txt")};
    QString text = unicode::trimmedWhitespaceAndNewlines(reply);
    const QStringList lines = text.split(u'\n');
    // With a fence as the last line too, the first and last lines are dropped; a reply of just
    // those two lines becomes empty. Otherwise a remark may follow the block, and the fence is
    // removed only if its label is empty or names plain text or Markdown, because another label
    // may mark a code block that belongs to the note.
    if (lines.size() >= 2 && lines.first().startsWith(refinementFence)) {
        if (unicode::trimSpaces(lines.last()) == refinementFence) {
            text = lines.mid(1, lines.size() - 2).join(u'\n');
        } else {
            const QString label = unicode::lowercased(unicode::trimSpaces(QStringView(lines.first()).mid(3)));
            if (plainLabels.contains(label)) {
                if (const auto close = enclosingClose(lines))
                    text = lines.mid(1, *close - 1).join(u'\n');
            }
        }
    }
    return unicode::trimmedWhitespaceAndNewlines(text);
}

std::vector<FileReference> fileReferences(const QString& text)
{
    // The links, images and embeds the note scan reads: CommonMark's (none in code, and none spelled with
    // escapes), and the embeds outside code and raw HTML. On one line, links and images come before embeds.
    const NoteScan scan = MarkdownScanner::scan(text, true);
    std::vector<qsizetype> lineStarts{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        lineStarts.push_back(i + 1);
    const auto lineOf = [&](qsizetype offset) {
        return qsizetype(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin()) - 1;
    };
    struct Found {
        qsizetype line = 0;
        bool embed = false;
        qsizetype at = 0;
        QString target;
    };
    std::vector<Found> found;
    for (const NoteScan::MarkdownLink& link : scan.markdownLinks) {
        // Images count whatever their address, while an ordinary link counts only when it points
        // to a file that isn't a note and isn't a web or mail address.
        const QString& target = link.url;
        const bool fileLink = !target.startsWith(QStringLiteral("http://"))
                              && !target.startsWith(QStringLiteral("https://"))
                              && !target.startsWith(QStringLiteral("mailto:")) && Vault::isNonNoteFileTarget(target);
        if (link.isImage || fileLink)
            found.push_back(Found{lineOf(link.range.location), false, link.range.location, target});
    }
    for (const NoteScan::Wikilink& link : scan.wikilinks) {
        if (link.isEmbed && !link.target.isEmpty())
            found.push_back(Found{lineOf(link.range.location), true, link.range.location, link.target});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.line, a.embed, a.at) < std::tie(b.line, b.embed, b.at);
    });
    std::vector<FileReference> references;
    references.reserve(found.size());
    for (Found& f : found)
        references.push_back(FileReference{std::move(f.target), f.line});
    return references;
}

// Finds where a lost line belongs by walking up from its old place to the nearest non-blank line
// that still exists in `current`. Take "Day one was long." as that neighbour, now reading "Day one
// was long. We walked." at index 2, with "More." at 3 and a blank line at 4: the prefix matches,
// the place starts at 3 and moves on to 4, the end of the paragraph. Without a surviving neighbour
// the result is the end or the start, as `appendByDefault` says.
qsizetype insertionIndex(qsizetype originalLine, const QStringList& original, const QStringList& current,
                         bool appendByDefault)
{
    QStringList compared;
    compared.reserve(current.size());
    for (const QString& line : current)
        compared << unicode::trimmedWhitespaceAndNewlines(line);

    std::optional<qsizetype> place;
    QString anchor;
    for (qsizetype index = std::min(originalLine, original.size()) - 1; index >= 0 && !place; --index) {
        const QString candidate = unicode::trimmedWhitespaceAndNewlines(original.at(index));
        if (candidate.isEmpty())
            continue;
        qsizetype found = compared.lastIndexOf(candidate);
        // A line that was extended still matches by its beginning. Shorter candidates need an
        // exact match, since a few characters could begin many unrelated lines.
        if (found < 0 && unicode::graphemeCount(candidate) >= 12) {
            for (qsizetype at = compared.size() - 1; at >= 0; --at) {
                if (compared.at(at).startsWith(candidate)) {
                    found = at;
                    break;
                }
            }
        }
        if (found >= 0) {
            place = found + 1;
            anchor = candidate;
        }
    }
    if (!place)
        return appendByDefault ? current.size() : 0;
    // Below a heading the line goes directly underneath, not after the paragraph that follows.
    if (anchor.startsWith(u'#'))
        return *place;
    qsizetype index = *place;
    while (index < compared.size() && !compared.at(index).isEmpty() && !compared.at(index).startsWith(u'#'))
        ++index;
    return index;
}

QString restoringFiles(const QString& refined, const QString& body)
{
    const QStringList oldLines = body.split(u'\n');
    std::vector<qsizetype> missingLines;
    // A reference counts as kept if its target appears anywhere in the refined text, even in a
    // different kind of link.
    for (const FileReference& reference : fileReferences(body)) {
        if (!refined.contains(reference.target))
            missingLines.push_back(reference.line);
    }
    if (missingLines.empty())
        return refined;
    // Ascending order lets a line restored earlier serve as the neighbour of the next, which keeps
    // consecutive images in sequence. Removing duplicates restores a line with two lost references
    // once.
    std::sort(missingLines.begin(), missingLines.end());
    missingLines.erase(std::unique(missingLines.begin(), missingLines.end()), missingLines.end());

    QStringList current = refined.split(u'\n');
    const qsizetype count = oldLines.size();
    for (qsizetype n : missingLines) {
        QString restored = oldLines.at(n);
        // A body with CR LF breaks leaves a CR at the end of each split line; it is dropped before
        // the line joins the refined text.
        while (restored.startsWith(u'\r'))
            restored.remove(0, 1);
        while (restored.endsWith(u'\r'))
            restored.chop(1);
        // When no neighbour survives, lines from the first half go to the top and the rest to the
        // end: of 10 lines, 4 goes up and 5 goes down.
        const qsizetype place = insertionIndex(n, oldLines, current, n >= count / 2);
        QStringList block;
        // Blank lines are added only where a neighbour isn't blank already, so the restored line
        // stays a paragraph of its own.
        if (place > 0 && !refinementIsBlank(current.at(place - 1)))
            block << QString();
        block << restored;
        if (place < current.size() && !refinementIsBlank(current.at(place)))
            block << QString();
        for (qsizetype i = 0; i < block.size(); ++i)
            current.insert(place + i, block.at(i));
    }
    return current.join(u'\n');
}

// Keeps all leading breaks of the old body but only the last trailing one: "\n\nOld\n\n" around
// "New" gives "\n\nNew\n". A body made only of breaks is all lead, and the tail stays empty so
// they aren't doubled.
QString rewrap(const QString& text, const QString& body)
{
    qsizetype leadEnd = 0;
    while (leadEnd < body.size() && refinementIsBreakUnit(body.at(leadEnd)))
        ++leadEnd;
    QString tail;
    if (leadEnd < body.size()) {
        // The last character: a CR LF pair is one character, so it is restored whole.
        const qsizetype lastStart = unicode::previousGraphemeBoundary(body, body.size());
        if (lastStart >= leadEnd && refinementIsBreakUnit(body.at(lastStart)))
            tail = body.mid(lastStart);
    }
    return body.left(leadEnd) + text + tail;
}

std::optional<QString> proposal(const QString& reply, const QString& body)
{
    // An empty reply is no proposal even when the body held file references: restoring them alone would
    // offer to replace the whole body with its image lines.
    const QString cleaned = clean(reply);
    if (cleaned.isEmpty())
        return std::nullopt;
    const QString restored = restoringFiles(cleaned, body);
    if (restored.isEmpty())
        return std::nullopt;
    // The restored text has no outer whitespace from the reply, so it is compared with the trimmed
    // body; a reply that changes nothing is no proposal.
    if (restored == unicode::trimmedWhitespaceAndNewlines(body))
        return std::nullopt;
    return rewrap(restored, body);
}

QString userMessage(const QString& body) { return QStringLiteral("Apply that to this note:\n\n") + body; }

} // namespace vesk::noterefinement
