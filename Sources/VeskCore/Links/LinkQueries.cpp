/*
 * Lists the links going out of a note and the places that link to it. outgoingLinks() folds the
 * rows of the links table into one entry per target. backlinks() groups the rows by source note,
 * then has linkContexts() scan the source's text again to find the lines the links stand on.
 * Wikilinks and Markdown destinations are both reduced to a link key first, so that what is
 * written in a note can be compared with the names in the index. Offsets and line numbers count
 * from 0.
 */
#include "Links/LinkQueries.h"

#include "Index/IndexError.h"
#include "Index/LinkTargets.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"
#include "Vault/VaultTree.h"

#include <QCollator>
#include <QHash>

#include <QStringDecoder>

#include <algorithm>
#include <map>

namespace vesk {

namespace {

// Percent-decoding that fails (absent) on a "%" not followed by two hex digits and on bytes that are not
// UTF-8, as a link destination written by hand often holds a bare "%".
std::optional<QString> linkQueriesPercentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    // Works on bytes, because one character may be spread over several escapes: `%C3%A9` is two
    // bytes that only together make "é".
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Both digits must exist: in `a%4` the "%" is at 1, and 1 + 2 reaches the size of 3, so
        // decoding fails.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hex(utf8[i + 1]), low = hex(utf8[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // `%20` gives 2 * 16 + 0 = 32, a space.
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    // The stateless decoder does not hold back a sequence cut off at the end for a later call, so
    // that counts as an error here too.
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString linkQueriesTrimmedSpaces(QStringView text) { return unicode::trimmedSpaces(text); }

QString linkQueriesLineAt(QStringView body, const std::vector<qint64>& starts, qint64 line)
{
    // `line` must be a valid index into `starts`. The line ends one unit before the next start,
    // which leaves out the line feed; the last line runs to the end of the body.
    const qint64 start = starts[std::size_t(line)];
    const qint64 end = std::size_t(line + 1) < starts.size() ? starts[std::size_t(line + 1)] - 1 : body.size();
    return body.mid(start, end - start).toString();
}

} // namespace

LinkQueries::LinkQueries(std::shared_ptr<NoteIndex> index, Cancelled cancelled)
    : m_index(std::move(index)), m_cancelled(std::move(cancelled))
{
}

QString LinkQueries::indexSentence()
{
    return QStringLiteral("Vesk couldn't read its index just now, so this list is not an answer about the note. "
                          "Your notes are untouched \u2014 the index is only a cache, and reopening the vault rebuilds it.");
}

QString LinkQueries::noSearchSentence() { return QStringLiteral("Vesk couldn't build a search for this note's name."); }

// ---- Link keys and lines ----

std::optional<QString> LinkQueries::markdownTargetKey(const QString& written)
{
    // Read as the index reads it: without angle brackets around the whole destination.
    const QString destination = written.size() > 1 && written.startsWith(u'<') && written.endsWith(u'>')
                                    ? written.mid(1, written.size() - 2)
                                    : written;
    // Destinations within the page, on the web or for another program name no note. This is tested
    // on the text as written, before the percent-decoding.
    if (destination.isEmpty() || destination.startsWith(u'#') || destination.startsWith(QLatin1String("//"))
        || destination.contains(QLatin1String("://")) || unicode::lowercased(destination).startsWith(QLatin1String("mailto:"))
        || NoteIndex::hasURIScheme(destination))
        return std::nullopt;
    // Cheap bound first: a text of at most 512 units has at most 512 grapheme clusters.
    if (destination.size() > markdownTargetLimit && unicode::graphemeCount(destination) > markdownTargetLimit)
        return std::nullopt;
    // A destination that does not decode is used as written, so `100% done.md` can still name a
    // note.
    QString rest = linkQueriesPercentDecoded(destination).value_or(destination);
    const qsizetype hash = rest.indexOf(u'#');
    // The part from "#" on is a place within the note: `Plan.md#Goals` is looked up as `Plan.md`.
    // Nothing left before it means no target.
    if (hash >= 0)
        rest.truncate(hash);
    // A file type Vesk knows is no note; any other target may name one ("Dr. Smith"), as the index reads it.
    if (rest.isEmpty() || LinkTargets::kindOf(rest) == LinkTargets::TargetKind::file)
        return std::nullopt;
    return linkKey(rest);
}

std::vector<qint64> LinkQueries::lineStartOffsets(QStringView body)
{
    // There is at least one line, even in an empty body, and a final line feed opens an empty last
    // line: "a\nb" gives 0 and 2, "a\n" also gives 0 and 2. Offsets are UTF-16 units of the body.
    std::vector<qint64> starts{0};
    for (qsizetype i = 0; i < body.size(); ++i)
        if (body[i] == u'\n')
            starts.push_back(i + 1);
    return starts;
}

std::optional<qint64> LinkQueries::lineIndex(qint64 offset, const std::vector<qint64>& starts)
{
    if (starts.empty() || offset < starts.front())
        return std::nullopt;
    // Finds the first start beyond the offset; the line is the one before it. With starts 0, 2 and
    // 5, offset 2 gives 2 - 1 = 1, and offset 7 gives 3 - 1 = 2. An offset past the end of the
    // body thus still counts as the last line.
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return qint64(after - starts.begin()) - 1;
}

// Scans the body once and collects the lines that hold a link to one of `keys`. `wikiTargets`,
// lowercased and trimmed by the caller, narrows the wikilinks further; when it is empty, the key
// alone decides. Markdown links are matched by key alone.
std::vector<LinkQueries::LinkContext> LinkQueries::linkContexts(const QString& body, const QSet<QString>& keys,
                                                               const QSet<QString>& wikiTargets)
{
    if (body.isEmpty() || keys.isEmpty())
        return {};
    const std::vector<qint64> starts = lineStartOffsets(body);
    const qint64 lineCount = qint64(starts.size());
    const NoteScan scan = MarkdownScanner::scan(body, true);
    // Keyed by line, so several links on one line give one context and the result runs from top to
    // bottom. The value tells whether one of the line's wikilinks is an embed.
    std::map<qint64, bool> lines;
    for (const NoteScan::Wikilink& link : scan.wikilinks) {
        if (!keys.contains(linkKey(link.target)))
            continue;
        // Folded in the same way as backlinks() folds the names from the index; the two must stay
        // alike, or no wikilink would match.
        if (!wikiTargets.isEmpty() && !wikiTargets.contains(unicode::lowercased(unicode::trimSpaces(link.target))))
            continue;
        const std::optional<qint64> line = lineIndex(link.range.location, starts);
        if (line && *line < lineCount) {
            auto [it, inserted] = lines.try_emplace(*line, false);
            it->second = it->second || link.isEmbed;
        }
    }
    // A Markdown link counts on the line where it starts, as CommonMark reads it (never in code or HTML).
    for (const NoteScan::MarkdownLink& link : scan.markdownLinks) {
        const std::optional<QString> key = markdownTargetKey(link.url);
        if (!key || !keys.contains(*key))
            continue;
        const std::optional<qint64> line = lineIndex(link.range.location, starts);
        // try_emplace leaves an existing entry alone, so a Markdown link does not clear the embed
        // flag set by a wikilink on the same line.
        if (line && *line < lineCount)
            lines.try_emplace(*line, false);
    }
    std::vector<LinkContext> result;
    result.reserve(lines.size());
    for (const auto& [line, embed] : lines)
        result.push_back({line, linkQueriesTrimmedSpaces(linkQueriesLineAt(body, starts, line)), embed});
    return result;
}

// ---- Outgoing links and backlinks ----

std::vector<OutgoingLink> LinkQueries::outgoingLinks(const QString& path) const
{
    std::vector<OutgoingLink> result;
    // Maps a key to an index in `result`, not to an address, since push_back may move the entries.
    QHash<QString, std::size_t> positions;
    // The LEFT JOIN keeps links that resolve to nothing or to a file without a note row; those
    // have no title. The order by rowid makes it definite which row creates an entry and so gives
    // it its name and place.
    m_index->query(QStringLiteral("SELECT l.target_name, l.target_resolved_path, l.is_embed, n.title\n"
                                  "FROM links l\n"
                                  "LEFT JOIN notes n ON n.relative_path = l.target_resolved_path\n"
                                  "WHERE l.source_path = ?\n"
                                  "ORDER BY l.rowid"),
                   {SQLValue::text(path)}, [&](const Row& row) {
                       const QString name = row.text(0);
                       const bool resolved = !row.isNull(1);
                       // The arrow or "?" in front keeps resolved paths and unresolved names
                       // apart, even when the two are spelt alike. Differently written links to
                       // one path fold into one entry, and unresolved ones fold when their link
                       // keys agree.
                       const QString key = resolved ? QStringLiteral("\u2192") + row.text(1) : u'?' + linkKey(name);
                       const bool embed = row.integer(2) != 0;
                       if (const auto found = positions.constFind(key); found != positions.constEnd()) {
                           OutgoingLink& entry = result[*found];
                           ++entry.count;
                           // One embedding link is enough to mark the whole entry.
                           entry.isEmbed = entry.isEmbed || embed;
                           return;
                       }
                       OutgoingLink entry;
                       entry.id = key;
                       entry.target = name;
                       if (resolved)
                           entry.resolvedPath = row.text(1);
                       if (!row.isNull(3))
                           entry.resolvedTitle = row.text(3);
                       entry.isEmbed = embed;
                       positions.insert(key, result.size());
                       result.push_back(std::move(entry));
                   });
    return result;
}

std::vector<Backlink> LinkQueries::backlinks(const QString& path) const
{
    struct Source {
        QString path;
        QSet<QString> targetNames;
        std::optional<QString> title;
        bool embeds = false;
    };
    std::vector<Source> sources;
    QHash<QString, std::size_t> positions;
    // Links of the note to itself are left out, and the inner join drops sources that have no note
    // row. The rows come in no set order, as the entries are sorted at the end.
    m_index->query(QStringLiteral("SELECT l.source_path, l.target_name, l.is_embed, n.title\n"
                                  "FROM links l\n"
                                  "JOIN notes n ON n.relative_path = l.source_path\n"
                                  "WHERE l.target_resolved_path = ? AND l.source_path <> ?"),
                   {SQLValue::text(path), SQLValue::text(path)}, [&](const Row& row) {
                       const QString source = row.text(0);
                       auto found = positions.constFind(source);
                       if (found == positions.constEnd()) {
                           // Inserted before the push_back, so the current size is the index the
                           // new source is about to get.
                           found = positions.insert(source, sources.size());
                           sources.push_back({source, {}, {}, false});
                       }
                       Source& entry = sources[*found];
                       // One source may reach the note under several names, and each of them is
                       // needed to find its lines again.
                       entry.targetNames.insert(row.text(1));
                       entry.title = row.text(3);
                       entry.embeds = entry.embeds || row.integer(2) != 0;
                   });

    std::vector<Backlink> entries;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // On cancelling, the entries gathered so far are returned unsorted, so the caller must not
        // take them for the full list.
        if (isCancelled())
            return entries;
        const Source& source = sources[i];
        const QString title = source.title.value_or(source.path);
        // The entry for a source as a whole: its id is the bare path, it has no line or text, and
        // it counts as an embed if one of its links is.
        const auto withoutLine = [&] {
            entries.push_back({source.path, source.path, title, std::nullopt, QString(), source.embeds});
        };
        // Reading and scanning a body is the costly part, so just the first `contextSourceLimit`
        // sources get it; the rest are still listed, without a line.
        if (i >= std::size_t(contextSourceLimit)) {
            withoutLine();
            continue;
        }
        // Only the lines of the links that resolved here: a key alone would also take [[Plan]] for a backlink
        // of Plan.txt, when it goes to Plan.md.
        QSet<QString> keys;
        QSet<QString> wikiTargets;
        for (const QString& name : source.targetNames) {
            keys.insert(linkKey(name));
            wikiTargets.insert(unicode::lowercased(unicode::trimSpaces(name)));
        }
        // A body that cannot be had is treated as empty, which gives no contexts. The source is
        // then listed without a line, as is one whose current text no longer holds a matching
        // link.
        const std::vector<LinkContext> contexts =
            linkContexts(m_index->body(source.path).value_or(QString()), keys, wikiTargets);
        if (contexts.empty()) {
            withoutLine();
            continue;
        }
        // The line number in the id tells several entries of one source apart: `a.md#4` is the
        // link on the fifth line of a.md.
        for (const LinkContext& context : contexts)
            entries.push_back({source.path + u'#' + QString::number(context.line), source.path, title, context.line,
                               context.text, context.isEmbed});
    }

    const QCollator collator = VaultTree::nameCollator();
    std::stable_sort(entries.begin(), entries.end(), [&](const Backlink& a, const Backlink& b) {
        const int order = collator.compare(a.sourceTitle, b.sourceTitle);
        if (order != 0)
            return order < 0;
        return a.line.value_or(-1) < b.line.value_or(-1);
    });
    return entries;
}

} // namespace vesk
