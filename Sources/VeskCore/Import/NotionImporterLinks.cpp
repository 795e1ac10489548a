// Links of the written notes: a Markdown link or image whose target is an exported page or database
// becomes a wikilink to the imported note or view file, one to an attachment points at the copy, one to a
// Notion web address of an imported page becomes a wikilink too. Everything else stays as written.

#include "Import/NotionImporter.h"

#include "Import/ImportTables.h"
#include "Markdown/UnicodeText.h"

#include <QStringDecoder>

namespace vesk {

namespace {

// Accepts ASCII digits and letters of either case; -1 marks everything else, full-width digits
// included, and callers test for it before using the value.
int notionHexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The web domains of Notion pages: the application's and that of published sites.
bool notionWebAddress(QStringView path)
{
    return path.contains(QLatin1String("notion.so"), Qt::CaseInsensitive)
        || path.contains(QLatin1String("notion.site"), Qt::CaseInsensitive);
}

// Tests for containment because a CR LF pair can be one grapheme cluster of two code units, which
// notionIs would never match.
bool notionIsLineBreak(QStringView cluster)
{
    return cluster.contains(u'\n') || cluster.contains(u'\r');
}

// The size check is what keeps a "[" followed by a combining mark from counting as a bracket.
bool notionIs(QStringView cluster, char16_t c)
{
    return cluster.size() == 1 && cluster[0] == QChar(c);
}

// Lets percentEncodedPath keep combining accents beside their base letters instead of escaping
// them.
bool notionIsMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

// Gathers raw bytes first and decodes them together, because one character may span several
// escapes: "%C3%A9" is two bytes but a single "é".
std::optional<QString> NotionImporter::percentDecoded(QStringView text)
{
    // Text without an escape is returned as it stands and skips the UTF-8 check below.
    if (!text.contains(u'%'))
        return text.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            // Runs of other characters are carried over as their own UTF-8.
            qsizetype end = i;
            while (end < text.size() && text[end] != u'%')
                ++end;
            bytes += text.mid(i, end - i).toUtf8();
            // Stops one short of the next "%" because the loop's own increment moves onto it.
            i = end - 1;
            continue;
        }
        // An escape needs two more characters, so "a%4" fails here: i is 1 and i + 2 reaches the
        // size, 3.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = notionHexValue(text[i + 1]);
        const int low = notionHexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    // Stateless makes a sequence cut off at the end of the bytes an error instead of state held
    // for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Naming the type QString forces the conversion here; the decoder's call is lazy, and
    // hasError() means nothing until it has run.
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> NotionImporter::percentEncodedPath(QStringView text)
{
    static const char* const hex = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, i, &units);
        // A surrogate left after reading a whole scalar has no partner and so no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF)
            return std::nullopt;
        const QStringView scalar = text.mid(i, units);
        // Parentheses, spaces and "%" are not kept, so a destination such as "a (1).png" becomes
        // "a%20%281%29.png" and cannot end the Markdown link early.
        const bool kept = c == U'/' || c == U'-' || c == U'.' || c == U'_' || c == U'~'
            || (c < 0x80 ? ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
                         : (unicode::isAlphanumeric(c) || notionIsMark(c)));
        if (kept) {
            out += scalar;
        } else {
            for (const char byte : scalar.toUtf8()) {
                out += u'%';
                out += QChar(hex[(uchar(byte) >> 4) & 0xF]);
                out += QChar(hex[uchar(byte) & 0xF]);
            }
        }
        i += units;
    }
    return out;
}

QString NotionImporter::resolvePath(const QString& path, const QString& folder)
{
    QStringList parts;
    // Splitting an empty folder would give one empty part, and the joined path would then start
    // with "/".
    if (!folder.isEmpty())
        parts = folder.split(u'/');
    for (const QStringView component : QStringView(path).split(u'/')) {
        // Skipping empty components also drops a leading "/", so "/x.md" in folder "A" gives
        // "A/x.md".
        if (component.isEmpty() || component == u'.')
            continue;
        if (component == QLatin1String("..")) {
            // At the top of the export ".." has no effect: "../../../x.md" from "A/B" gives
            // "x.md".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(component.toString());
    }
    return parts.join(u'/');
}

// Takes the last non-empty path segment and tests its final 32 characters, so a title slug before
// the id is ignored. An id written with dashes is refused, since a dash has no hexadecimal value.
std::optional<QString> NotionImporter::trailingID(const QString& address)
{
    QStringView rest(address);
    const QList<QStringView> pieces = rest.split(u'?', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    rest = pieces.first();
    QStringView last;
    for (const QStringView piece : rest.split(u'/', Qt::SkipEmptyParts))
        last = piece;
    if (last.isEmpty())
        return std::nullopt;
    const QStringView tail = last.size() > 32 ? last.right(32) : last;
    if (tail.size() != 32)
        return std::nullopt;
    for (const QChar c : tail) {
        if (notionHexValue(c) < 0)
            return std::nullopt;
    }
    return tail.toString().toLower();
}

// Tries a Notion web address first, then a page or database by id, then by path, and last an
// attachment. For an image the result brings its own "!", so the caller must remove the one it has
// already copied.
std::optional<QString> NotionImporter::resolve(const QString& target, const QString& text, bool isImage,
                                               const QString& folder, const Cache& cache, QString* viewFileTarget)
{
    // A database becomes a view file, which the vault does not take as a link target: the caller is told
    // which wikilink target names one.
    const auto viewFile = [&cache, viewFileTarget](const QString& id, const QString& wikiTarget) {
        const std::optional<QString> destination = cache.linkMap.destination(id);
        if (viewFileTarget && destination && destination->endsWith(QLatin1String(".base")))
            *viewFileTarget = wikiTarget;
    };
    QString path = target;
    std::optional<QString> fragment;
    // The fragment is cut off before decoding, so an escaped "%23" stays part of the file name. A
    // "#" in first place is not split off.
    const qsizetype hash = target.indexOf(u'#');
    if (hash > 0) {
        path = target.left(hash);
        fragment = target.mid(hash + 1);
    }
    // A target with a malformed escape is looked up as written rather than given up.
    path = percentDecoded(path).value_or(path);

    if (path.startsWith(QLatin1String("http"))) {
        if (!notionWebAddress(path))
            return std::nullopt;
        const std::optional<QString> id = trailingID(path);
        if (!id)
            return std::nullopt;
        if (const std::optional<QString> wikiTarget = cache.linkMap.wikilinkTarget(*id))
            viewFile(*id, *wikiTarget);
        return cache.linkMap.wikilink(*id, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    }

    const QString rel = resolvePath(path, folder);
    std::optional<QString> wikiTarget;
    const SplitName split = splitID(rel.mid(rel.lastIndexOf(u'/') + 1));
    // The id comes before the path, so a link still finds its page when the folder part differs.
    // An id the map does not know falls through to the path lookup. Both branches dereference the
    // target, relying on the map having one for each key with a destination.
    if (split.id && cache.linkMap.destination(*split.id)) {
        wikiTarget = cache.linkMap.wikilinkTarget(*split.id);
        viewFile(*split.id, *wikiTarget);
    } else if (cache.linkMap.destination(rel)) {
        wikiTarget = cache.linkMap.wikilinkTarget(rel);
        viewFile(rel, *wikiTarget);
    }

    if (!wikiTarget) {
        const auto attachment = cache.attachmentDestinations.constFind(rel);
        if (attachment == cache.attachmentDestinations.constEnd())
            return std::nullopt;
        // Falls back to the unescaped destination when it holds a lone surrogate. A fragment on an
        // attachment link is not carried over.
        const QString destination = percentEncodedPath(*attachment).value_or(*attachment);
        return (isImage ? QStringLiteral("![") : QStringLiteral("[")) + text + QStringLiteral("](") + destination + u')';
    }

    QString linkTarget = *wikiTarget;
    if (fragment && !fragment->isEmpty())
        linkTarget += u'#' + percentDecoded(*fragment).value_or(*fragment);
    const QString alias = unicode::trimmedSpaces(text);
    // The alias is left out when it would repeat the target: "Note" linking to Note gives
    // [[Note]], but linking to its heading Part gives [[Note#Part|Note]].
    QString link = !alias.isEmpty() && alias != linkTarget
        ? QStringLiteral("[[") + linkTarget + u'|' + alias + QStringLiteral("]]")
        : QStringLiteral("[[") + linkTarget + QStringLiteral("]]");
    return isImage ? u'!' + link : link;
}

// Makes one pass over the clusters; `out` holds the finished form of everything before `k`.
// Cluster indexes drive the scan, while slices of the body use the clusters' code unit offsets.
NotionImporter::RewriteResult NotionImporter::rewriteLinks(const QString& body, const QString& folder, const Cache& cache)
{
    RewriteResult result;
    if (!body.contains(u'[')) {
        result.text = body;
        return result;
    }
    // The body as user-perceived characters: a "[" carrying a combining mark is not a bracket.
    const std::vector<TextRange> clusters = unicode::graphemeClusters(body);
    const auto at = [&](size_t k) { return QStringView(body).mid(clusters[k].location, clusters[k].length); };
    const size_t count = clusters.size();
    // A link in a table's cell keeps the table whole: its wikilink's alias bar is escaped.
    const importtables::TableRows tableRows(body);
    QString& out = result.text;
    out.reserve(body.size());
    size_t k = 0;
    while (k < count) {
        if (!notionIs(at(k), u'[')) {
            out += at(k);
            ++k;
            continue;
        }
        const bool isImage = k > 0 && notionIs(at(k - 1), u'!');
        // The text: up to the first "]" on the same line.
        size_t close = k + 1;
        while (close < count && !notionIs(at(close), u']') && !notionIsLineBreak(at(close)))
            ++close;
        // Requires "(" directly after "]" and at least one cluster after that, so "[a] (b)" and a
        // closing "[a](" are plain text.
        bool isLink = close < count && notionIs(at(close), u']') && close + 2 < count && notionIs(at(close + 1), u'(');
        size_t end = close + 2;
        if (isLink) {
            // Counts nested parentheses so that "(a(b).md)" gives "a(b).md": the inner pair raises
            // depth to 1 and back to 0, and the next ")" ends the target. A line break first means
            // no link.
            int depth = 0;
            isLink = false;
            for (; end < count; ++end) {
                const QStringView c = at(end);
                if (notionIsLineBreak(c))
                    break;
                if (notionIs(c, u'(')) {
                    ++depth;
                } else if (notionIs(c, u')')) {
                    if (depth == 0) {
                        isLink = true;
                        break;
                    }
                    --depth;
                }
            }
        }
        if (!isLink) {
            // Only the bracket is copied, so the scan goes on inside and can still find a link
            // starting at a later "[".
            out += u'[';
            ++k;
            continue;
        }
        const qsizetype textStart = clusters[k].end();
        const QString text = body.mid(textStart, clusters[close].location - textStart);
        const qsizetype targetStart = clusters[close + 1].end();
        const QString target = body.mid(targetStart, clusters[end].location - targetStart);
        QString viewFileTarget;
        if (const std::optional<QString> replacement = resolve(target, text, isImage, folder, cache, &viewFileTarget)) {
            // The "!" was copied as ordinary text one step earlier; without removing it an image
            // would come out with two.
            if (isImage)
                out.chop(1);
            out += tableRows.contains(clusters[k].location) ? importtables::wikilinkInCell(*replacement) : *replacement;
            ++result.rewritten;
            // The wikilink names the database's view file, which no note of the vault answers to: the link
            // is written for the file, and reported as one the vault leaves unresolved.
            if (!viewFileTarget.isEmpty())
                result.unresolved.append(viewFileTarget);
        } else {
            // Copied from the "[" on, as an image's "!" is already in the output.
            out += body.mid(clusters[k].location, clusters[end].end() - clusters[k].location);
            // Web addresses, mail links and anchors within the page are not expected to resolve to
            // an imported file, so they stay out of the report.
            if (!target.startsWith(QLatin1String("http://")) && !target.startsWith(QLatin1String("https://"))
                && !target.startsWith(QLatin1String("mailto:")) && !target.startsWith(u'#'))
                result.unresolved.append(target);
        }
        // Continues after the closing ")", so the text and target of a handled link are never
        // scanned again.
        k = end + 1;
    }
    return result;
}

} // namespace vesk
