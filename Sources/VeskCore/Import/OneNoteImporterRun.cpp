// The run of a OneNote import: pages converted and written, attachments copied, links between the pages
// made wikilinks, dates set; and the two text helpers it uses, PDF text and link rewriting.

#include "Import/OneNoteImporter.h"

#include "Import/DataURIImages.h"
#include "Import/DocxMarkdown.h"
#include "Import/DocxReader.h"
#include "Import/HTMLToMarkdown.h"
#include "Import/ImportDestination.h"
#include "Import/ImportFolders.h"
#include "Import/ImportTables.h"
#include "Import/Unarchive.h"
#include "Index/LinkTargets.h"
#include "Index/LinkedFiles.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/PageDecoding.h"
#include "Markdown/UnicodeText.h"
#include "Markdown/YAMLValue.h"
#include "Platform/FileSystem.h"
#include "Support/VaultFileTypes.h"
#include "Vault/AtomicWrite.h"
#include "Vault/AttachmentNaming.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <set>

namespace vesk {

namespace {

QString oneNoteRunLastOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString oneNoteRunWithoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString oneNoteRunExtensionOfName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

std::optional<QString> oneNoteRunStrictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A web page's text: UTF-8, else Windows-1252 (failing on its five undefined bytes), else Latin-1,
// which takes every byte.
QString oneNoteRunWebPageText(const QByteArray& bytes)
{
    if (std::optional<QString> text = oneNoteRunStrictUtf8(bytes))
        return *text;
    if (std::optional<QString> text = HTMLText::strictWindows1252Text(bytes))
        return *text;
    return QString::fromLatin1(bytes);
}

int oneNoteRunHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-escapes removed; absent for a malformed escape or bytes that are not UTF-8.
std::optional<QString> oneNoteRunPercentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = oneNoteRunHexValue(utf8[i + 1]);
        const int low = oneNoteRunHexValue(utf8[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return oneNoteRunStrictUtf8(bytes);
}

bool oneNoteRunIsASCIIPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// The address a Markdown link target stands for: without the "<" and ">" around a target written with
// spaces (as the converters write "My Page.html"), and with backslash escapes of punctuation resolved.
QString oneNoteRunLinkAddress(const QString& target)
{
    QStringView inner(target);
    if (inner.size() >= 2 && inner.startsWith(u'<') && inner.endsWith(u'>'))
        inner = inner.mid(1, inner.size() - 2);
    if (!inner.contains(u'\\'))
        return inner.toString();
    QString address;
    address.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\' && i + 1 < inner.size() && oneNoteRunIsASCIIPunctuation(inner[i + 1]))
            ++i;
        address += inner[i];
    }
    return address;
}

// An address without the place in the page ("#...") or the query ("?...") after its path, percent-escapes
// decoded.
QString oneNoteRunPageAddress(const QString& address)
{
    qsizetype end = address.size();
    for (const QChar mark : {u'#', u'?'}) {
        const qsizetype at = address.indexOf(mark);
        if (at >= 0)
            end = std::min(end, at);
    }
    const QString path = address.left(end);
    return oneNoteRunPercentDecoded(path).value_or(path);
}

// Whether a target has a scheme of its own (two or more characters, so a drive letter "C:" is none)
// other than "file:", which may name an exported page.
bool oneNoteRunIsOutsideAddress(const QString& target)
{
    const qsizetype colon = target.indexOf(u':');
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = target[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
            return false;
    }
    return target.left(colon).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0;
}

// A vault-relative path as a link target that Markdown and the editor read back as that path: every
// character but letters, digits, marks and "/-._~" percent-encoded as UTF-8, so that spaces and
// parentheses in a title neither end the target nor need brackets.
QString oneNoteRunLinkPath(const QString& path)
{
    static const char* const hex = "0123456789ABCDEF";
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(path, i, &units);
        const bool kept = c == U'/' || c == U'-' || c == U'.' || c == U'_' || c == U'~'
            || (c < 0x80 ? ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
                         : unicode::isAlphanumeric(c));
        if (kept) {
            out += QStringView(path).mid(i, units);
        } else {
            for (const char byte : QStringView(path).mid(i, units).toUtf8()) {
                out += u'%';
                out += QChar(hex[(uchar(byte) >> 4) & 0xF]);
                out += QChar(hex[uchar(byte) & 0xF]);
            }
        }
        i += units;
    }
    return out;
}

// Whether the line holding the UTF-16 offset begins, after spaces, tabs and the markers of quotes (a table
// inside a quote), with "|".
bool oneNoteRunLineStartsWithPipe(const QString& text, qsizetype offset)
{
    qsizetype k = text.lastIndexOf(u'\n', offset - 1) + 1;
    while (k < offset && (text[k] == u' ' || text[k] == u'\t' || text[k] == u'>'))
        ++k;
    return k < text.size() && text[k] == u'|';
}

// A path from a folder of the export, joined and normalised: "." and empty parts dropped, ".." taking back
// one folder but never climbing above the export (a leading "/" starts from its top, as on the web site
// the pages came from). Backslashes, as Windows writes paths, separate folders too.
QString oneNoteRunJoinedPath(const QString& path, const QString& folder)
{
    QStringList parts;
    if (!path.startsWith(u'/') && !path.startsWith(u'\\') && !folder.isEmpty())
        parts = folder.split(u'/');
    for (const QString& part : QString(path).replace(u'\\', u'/').split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

// The note of the written page at a path of the export: the page at that path, its letter case first, else
// the one page whose path differs from it only in letter case.
std::optional<QString> oneNoteRunPageAt(const QString& rel, const OneNoteImporter::LinkSource& from)
{
    const auto found = from.pages->constFind(unicode::lowercased(rel));
    if (found == from.pages->constEnd())
        return std::nullopt;
    for (const auto& [sourceRel, destination] : *found) {
        if (sourceRel == rel)
            return destination;
    }
    if (found->size() == 1)
        return found->front().second;
    return std::nullopt;
}

// The note of the written page a page address names by its path from the linking page's folder. A path from
// the web site's root ("/license.html") is read from the export's top, and then, when no page lies there,
// from each folder that holds the linking page, the nearest first: a manual exported inside a larger folder
// has its site's root in one of them.
std::optional<QString> oneNoteRunPageAtPath(const QString& pagePath, const OneNoteImporter::LinkSource& from)
{
    if (!from.pages)
        return std::nullopt;
    const QString folder = LinkTargets::folderOf(from.sourceRel);
    if (std::optional<QString> found = oneNoteRunPageAt(oneNoteRunJoinedPath(pagePath, folder), from))
        return found;
    if (!pagePath.startsWith(u'/') && !pagePath.startsWith(u'\\'))
        return std::nullopt;
    const QString fromTop = oneNoteRunJoinedPath(pagePath, QString());
    for (QString root = folder; !root.isEmpty(); root = LinkTargets::folderOf(root)) {
        if (std::optional<QString> found = oneNoteRunPageAt(root + u'/' + fromTop, from))
            return found;
    }
    return std::nullopt;
}

// Whether a wikilink cannot name this target: a "]]" in it (or a "]" at its end) would close the link early,
// a "[[" would nest another inside it, and a "|" would begin its shown text.
bool oneNoteRunWikilinkCannotHold(const QString& target)
{
    return target.contains(QLatin1String("]]")) || target.contains(QLatin1String("[[")) || target.endsWith(u']')
        || target.contains(u'|');
}

} // namespace

QString OneNoteImporter::linkTargetFor(const QString& destination, const QString& sourcePath, const LinkTargets& notes,
                                       const LinkedFiles* files)
{
    const qsizetype nameStart = destination.lastIndexOf(u'/') + 1;
    const qsizetype dot = destination.lastIndexOf(u'.');
    const QString withoutExtension = dot > nameStart ? destination.left(dot) : destination;
    const QString extension = dot > nameStart ? destination.mid(dot) : QString();
    // A target the index reads as a file ("photo.png", or "os.path" beside a file of that name) keeps the
    // note's extension, which makes it a note's name again ("photo.png.md").
    const auto asNote = [&](const QString& target) {
        switch (LinkTargets::kindOf(target)) {
        case LinkTargets::TargetKind::note:
            return target;
        case LinkTargets::TargetKind::noteUnlessFileExists:
            if (!files || !files->find(unicode::trimmedSpaces(target), sourcePath))
                return target;
            break;
        case LinkTargets::TargetKind::file:
            break;
        }
        return target + extension;
    };
    // Each tail of the path, the shortest first; then each with the note's extension, which tells
    // "notes.txt.md" from a note "notes".
    const QStringList parts = withoutExtension.split(u'/');
    for (const bool withExtension : {false, true}) {
        for (qsizetype k = parts.size() - 1; k >= 0; --k) {
            const QString tail = parts.mid(k).join(u'/');
            const QString target = withExtension ? tail + extension : asNote(tail);
            if (notes.resolve(target, sourcePath) == destination)
                return target;
        }
    }
    return destination;
}

QString OneNoteImporter::pdfText(const QString& path)
{
    const QString name = oneNoteRunLastOf(QDir::cleanPath(path));
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None) {
        throw ImportError::unreadableSource(u'"' + name + QStringLiteral("\" couldn't be opened as a PDF."));
    }
    QStringList texts;
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        // A page's text is text only: what would read as Markdown (a "1." or "#" at a line's start, an
        // asterisk) is escaped so that the note shows it as the page does.
        QString text = document.getAllText(page).text().trimmed();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        if (!text.isEmpty())
            texts.append(DocxMarkdown::plainText(text));
    }
    if (texts.isEmpty()) {
        throw ImportError::unreadableSource(
            u'"' + name + QStringLiteral("\" has no extractable text \u2014 it's probably scanned images."));
    }
    return texts.join(QStringLiteral("\n\n---\n\n"));
}

OneNoteImporter::RewriteResult OneNoteImporter::rewriteLinks(const QString& text, const QHash<QString, QStringList>& titles)
{
    return rewriteLinks(text, titles, LinkSource());
}

namespace {

// The rewrite of one text; `nesting` counts the links whose text this text is, `inCell` says whether the link
// whose text it is stands in a table's cell.
OneNoteImporter::RewriteResult oneNoteRunRewriteLinks(const QString& text, const QHash<QString, QStringList>& titles,
                                                      const OneNoteImporter::LinkSource& from, int nesting, bool inCell)
{
    using RewriteResult = OneNoteImporter::RewriteResult;
    RewriteResult result;
    std::vector<QStringView> chars;
    unicode::forEachGrapheme(text, [&](TextRange cluster) {
        chars.push_back(QStringView(text).mid(cluster.location, cluster.length));
        return true;
    });
    const auto joined = [&chars](size_t from, size_t to) {
        QString part;
        for (size_t k = from; k < to; ++k)
            part += chars[k];
        return part;
    };

    // A link in a table's cell keeps the table whole: its wikilink's alias bar is escaped.
    const importtables::TableRows tableRows(text);
    QString& out = result.text;
    size_t i = 0;
    while (i < chars.size()) {
        // A "[" after "!" opens an image, and one after a backslash (itself not escaped) is text; an escaped
        // "!" is text, and the link after it is a link.
        const auto escaped = [&chars](size_t at) {
            size_t backslashes = 0;
            while (backslashes < at && chars[at - 1 - backslashes] == QStringView(u"\\"))
                ++backslashes;
            return backslashes % 2 == 1;
        };
        const bool afterBang = i > 0 && chars[i - 1] == QStringView(u"!") && !escaped(i - 1);
        const bool opens = chars[i] == QStringView(u"[") && !afterBang && !escaped(i);
        if (!opens) {
            out += chars[i++];
            continue;
        }
        // The label ends at the "]" that closes its "[": brackets inside it pair up (a picture that is the
        // link's text, "[![Up](up.png)](index.html)"), and escaped ones are text.
        std::optional<size_t> labelEnd;
        int depth = 0;
        for (size_t k = i + 1; k < chars.size() && chars[k] != QStringView(u"\n"); ++k) {
            if (chars[k] == QStringView(u"\\") && k + 1 < chars.size() && chars[k + 1] != QStringView(u"\n")) {
                ++k;
            } else if (chars[k] == QStringView(u"[")) {
                ++depth;
            } else if (chars[k] == QStringView(u"]") && depth-- == 0) {
                labelEnd = k;
                break;
            }
        }
        if (!labelEnd || *labelEnd + 1 >= chars.size() || chars[*labelEnd + 1] != QStringView(u"(")) {
            out += chars[i++];
            continue;
        }
        // A target between "<" and ">" ends at the first ">" not escaped by a backslash, which ")" must
        // follow; any other target at the first ")".
        const size_t targetStart = *labelEnd + 2;
        std::optional<size_t> targetEnd;
        const bool bracketed = targetStart < chars.size() && chars[targetStart] == QStringView(u"<");
        if (bracketed) {
            for (size_t k = targetStart + 1; k < chars.size() && chars[k] != QStringView(u"\n"); ++k) {
                if (chars[k] == QStringView(u"\\") && k + 1 < chars.size() && chars[k + 1] != QStringView(u"\n")) {
                    ++k;
                } else if (chars[k] == QStringView(u">")) {
                    if (k + 1 < chars.size() && chars[k + 1] == QStringView(u")"))
                        targetEnd = k + 1;
                    break;
                }
            }
        } else {
            // Any other target ends at the ")" that closes its "(": parentheses inside it pair up ("x(1).html"),
            // and escaped ones are text, as Markdown reads a link's destination.
            int parens = 0;
            for (size_t k = targetStart; k < chars.size() && chars[k] != QStringView(u"\n"); ++k) {
                if (chars[k] == QStringView(u"\\") && k + 1 < chars.size() && chars[k + 1] != QStringView(u"\n")) {
                    ++k;
                } else if (chars[k] == QStringView(u"(")) {
                    ++parens;
                } else if (chars[k] == QStringView(u")") && parens-- == 0) {
                    targetEnd = k;
                    break;
                }
            }
        }
        if (!targetEnd) {
            out += chars[i++];
            continue;
        }
        const QString label = joined(i + 1, *labelEnd);
        const QString target = joined(targetStart, *targetEnd);
        const QString asWritten = u'[' + label + QStringLiteral("](") + target + u')';
        // A line that begins with "|" counts as a row too: the table reader passes over rows longer than it
        // reads, yet once the links are rewritten such a row may be short enough to be read, and cmark-gfm reads
        // rows of any length. The link rule reads "\|" as the alias bar everywhere, so a line that is no row
        // loses nothing by it.
        const qsizetype offset = chars[i].data() - text.data();
        const bool inTable = inCell || tableRows.contains(offset) || oneNoteRunLineStartsWithPipe(text, offset);
        i = *targetEnd + 1;
        // A link left as it is keeps its text, whose own links are rewritten: a page's table of contents links
        // a heading that itself holds a link ("[2.9. Used By [VACUUM](lang_vacuum.html)](#vacuum)").
        const int innerDepth = nesting + 1;
        const auto keepAsWritten = [&]() -> QString {
            if (innerDepth > 2 || !label.contains(QLatin1String("](")))
                return asWritten;
            const RewriteResult inner = oneNoteRunRewriteLinks(label, titles, from, innerDepth, inTable);
            result.rewritten += inner.rewritten;
            result.unresolved += inner.unresolved;
            return u'[' + inner.text + QStringLiteral("](") + target + u')';
        };

        const QString address = oneNoteRunLinkAddress(target);
        const QString decoded = oneNoteRunPercentDecoded(address).value_or(address);
        // A page's address may go on to a place in the page or a query ("Types.html#index-x", as the
        // index of a manual links): it still names that page, and its link leads to the page's note.
        // Both are cut before the escapes are decoded, so an escaped "#" stays part of a name.
        const QString pagePart = decoded.startsWith(QLatin1String("onenote:")) ? decoded : oneNoteRunPageAddress(address);
        const QString lastComponent = oneNoteRunLastOf(pagePart);
        const QString extension = oneNoteRunExtensionOfName(lastComponent).toLower();
        static const QStringList pageExtensions{QStringLiteral("docx"), QStringLiteral("html"), QStringLiteral("htm"),
                                                QStringLiteral("pdf")};
        // A note the export held as a file ("guide.md" beside "guide.html") is copied as it is, under a name
        // of its own when a page's note took its name: a link names it by its path alone.
        const bool noteFile = from.pages && VaultFileTypes::isNoteExtension(extension);
        // Only a link into the export can name a page: an address elsewhere ("https:", "mailto:") is
        // left as it is, whatever its file name says.
        if (!decoded.startsWith(QLatin1String("onenote:"))
            && (!(pageExtensions.contains(extension) || noteFile) || oneNoteRunIsOutsideAddress(pagePart))) {
            out += keepAsWritten();
            continue;
        }
        // The page the address names by its path from the linking page; else the one page of that title. A web
        // page's address is a path from the linking page and nothing else: when no written page lies there,
        // the page was not exported, and a page of its name or of the link's text elsewhere (another manual's
        // "functions.html") is another page.
        std::optional<QString> destination;
        const bool byPath = !decoded.startsWith(QLatin1String("onenote:")) && !oneNoteRunIsOutsideAddress(pagePart);
        if (byPath)
            destination = oneNoteRunPageAtPath(pagePart, from);
        const bool webAddress = byPath && from.pages && (extension == u"html" || extension == u"htm" || noteFile);
        if (!destination && !webAddress) {
            const QString key = unicode::lowercased(oneNoteRunWithoutExtension(lastComponent));
            QStringList candidates = titles.value(key);
            if (!titles.contains(key))
                candidates = titles.value(unicode::lowercased(label));
            if (candidates.size() == 1)
                destination = candidates.front();
        }
        if (destination) {
            const QString name = from.notes ? OneNoteImporter::linkTargetFor(*destination, from.destination, *from.notes, from.files)
                                            : oneNoteRunWithoutExtension(oneNoteRunLastOf(*destination));
            // A "[" before the link (a page's "[<a>Types</a>]", written "\[[Types](Types.html)\]") would make
            // the wikilink's "[[" a "[[[", from which the note's links are read as a link to "[Types", escaped or
            // not: that bracket is written as its character reference, which Markdown shows as "[".
            if (out.endsWith(u'[')) {
                out.chop(out.endsWith(QLatin1String("\\[")) ? 2 : 1);
                out += QStringLiteral("&#91;");
            }
            // So would an escaped "!" before it make the wikilink an embed ("![[...]]"): it is written as its
            // character reference too, which Markdown shows as "!".
            if (out.endsWith(QLatin1String("\\!"))) {
                out.chop(2);
                out += QStringLiteral("&#33;");
            }
            if (oneNoteRunWikilinkCannotHold(name)) {
                // A name a wikilink would end early ("x]]y") is written as a Markdown link to the note's file
                // by its name, escaped: the index reads its target back as that name. Brackets of the text
                // are written as character references, so the link's text ends at its own "]".
                const QString extension = oneNoteRunExtensionOfName(oneNoteRunLastOf(*destination));
                const QString target = oneNoteRunExtensionOfName(oneNoteRunLastOf(name)).compare(extension, Qt::CaseInsensitive) == 0
                    ? name
                    : name + u'.' + extension;
                QString text = label;
                text.replace(QLatin1String("\\["), QLatin1String("&#91;")).replace(QLatin1String("\\]"), QLatin1String("&#93;"));
                out += u'[' + text + QStringLiteral("](") + oneNoteRunLinkPath(target) + u')';
            } else {
                const QString link = name == label ? QStringLiteral("[[") + name + QStringLiteral("]]")
                                                   : QStringLiteral("[[") + name + u'|' + label + QStringLiteral("]]");
                out += inTable ? importtables::wikilinkInCell(link) : link;
                // A "(" right after it ("[f](g.html)(search)", a call in a page's source listing) would make the
                // wikilink's brackets a Markdown link to what the parentheses hold: it is written escaped.
                if (i < chars.size() && chars[i] == QStringView(u"("))
                    out += u'\\';
            }
            ++result.rewritten;
        } else {
            out += keepAsWritten();
            result.unresolved.append(decoded);
        }
    }
    return result;
}

} // namespace

OneNoteImporter::RewriteResult OneNoteImporter::rewriteLinks(const QString& text, const QHash<QString, QStringList>& titles,
                                                              const LinkSource& from)
{
    return oneNoteRunRewriteLinks(text, titles, from, 0, false);
}

ImportReport OneNoteImporter::run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress)
{
    QElapsedTimer clock;
    clock.start();
    if (!m_cache || m_cache->planID != plan.id)
        throw ImportError::planMismatch();
    if (const ImportIssue* blocking = plan.firstBlockingIssue())
        throw ImportError::notThisFormat(blocking->detail);
    ImportDestination::requireFree(plan.destinationFolder, vault);

    ImportReport report(displayName(), plan.destinationFolder);
    report.issues = plan.issues;
    report.issues.insert(report.issues.end(), plan.unconvertible.begin(), plan.unconvertible.end());

    Cache& scan = *m_cache;
    if (scan.scratch)
        Unarchive::removeScratch(*scan.scratch);
    scan.scratch = Unarchive::scratchDirectory();
    const QString scratch = *scan.scratch;
    // The path stays recorded in the kept scan; the importer's release removes it again should this fail.
    const auto removeScratch = qScopeGuard([&scratch] { Unarchive::removeScratch(scratch); });
    Unarchive::Budget budget;
    AtomicWrite::SyncBatch batch;
    // The run's folders, each opened once: the new files are made relative to them.
    ImportFolders folders(vault);
    Names& names = *scan.names;

    const int pageCount = int(scan.pages.size());
    const int attachmentCount = int(scan.attachments.size());
    const int total = 2 * pageCount + attachmentCount;
    const QString attachmentSubfolder = plan.destinationFolder.mid(plan.destinationFolder.lastIndexOf(u'/') + 1);
    // The pictures of every page go to one folder, most under their page's title: the run lists that folder
    // once and counts each title on from its last number, where every save alone would try each name
    // from the first again.
    AttachmentNaming pictureNames;
    std::vector<const Page*> written;

    for (int index = 0; index < pageCount; ++index) {
        const Page& page = scan.pages[size_t(index)];
        if (progress)
            progress(ImportProgress{index + 1, total, page.title, QStringLiteral("Converting")});
        std::vector<ImportIssue> pageIssues;
        try {
            QString markdown;
            switch (page.format) {
            case PageFormat::html: {
                HTMLToMarkdown::Result converted = HTMLToMarkdown::convertDetailed(oneNoteRunWebPageText(FileSystem::readAll(page.url)));
                // Only the remote pictures are counted: the list, which holds every data URI of the page again,
                // goes before the pictures are written.
                const qsizetype remote = std::count_if(converted.externalResources.begin(), converted.externalResources.end(),
                                                       [](const QString& r) { return !r.startsWith(QLatin1String("data:")); });
                converted.externalResources = QStringList();
                const DataURIImages::Result images = DataURIImages::rewrite(
                    converted.markdown, page.title,
                    [&](const QByteArray& bytes, const QString& extension, const std::optional<QString>& stem) {
                        // The time in UTC: it is turned into local time only when a name needs it, where the
                        // local form would look the time zone up again for every picture.
                        return vault.saveAttachment(bytes, extension, stem, QDateTime::currentDateTimeUtc(), attachmentSubfolder,
                                                    pictureNames);
                    });
                converted.markdown = QString();
                markdown = images.markdown;
                report.attachmentsCopied += images.saved;
                if (remote > 0) {
                    pageIssues.emplace_back(
                        ImportIssue::Severity::info,
                        QString::number(remote) + (remote == 1 ? QStringLiteral(" image") : QStringLiteral(" images"))
                            + QStringLiteral(" in ") + page.title + (remote == 1 ? QStringLiteral(" is") : QStringLiteral(" are"))
                            + QStringLiteral(" still remote"),
                        QStringLiteral("These images are linked to the web rather than saved in the export, so they'll only "
                                       "appear while you're online. Re-export the section as a Word Document to get them as "
                                       "files."),
                        page.sourceRel);
                }
                break;
            }
            case PageFormat::docx: {
                // The pictures are reserved in the import's namespace: two pages of one title never
                // share a picture's name, nor does a picture take a file or folder of the source. The
                // text links each picture it shows to its copy, by the copy's vault-relative path.
                const QString noteFolder = page.destination.left(page.destination.lastIndexOf(u'/'));
                const QString stem = Vault::sanitiseFilename(page.title) + QStringLiteral(" image ");
                QHash<qsizetype, QString> pictureNames;
                std::set<qsizetype> shown; // the pictures the text shows, by their index in the media
                const auto pictureName = [&](qsizetype i, const QString& image) {
                    auto found = pictureNames.constFind(i);
                    if (found == pictureNames.constEnd())
                        found = pictureNames.insert(i, names.reserveFile(stem + QString::number(i + 1), noteFolder,
                                                                         oneNoteRunExtensionOfName(oneNoteRunLastOf(image))));
                    return *found;
                };
                const DocxReader::Result converted = DocxReader::convert(
                    page.url, scratch, budget,
                    [&](qsizetype i, const QString& image) {
                        shown.insert(i);
                        return oneNoteRunLinkPath(pictureName(i, image));
                    });
                markdown = converted.markdown;
                // Pictures the editor cannot draw (Windows metafiles, mostly) stand in the note as their
                // names; the report names them.
                QStringList notDrawn;
                for (qsizetype i = 0; i < converted.media.size(); ++i) {
                    const QString& image = converted.media[i];
                    const QString target = pictureName(i, image);
                    try {
                        ImportWriter::copyAttachment(image, target, vault);
                        ++report.attachmentsCopied;
                        if (shown.count(i) && !VaultFileTypes::isDrawnPictureExtension(VaultFileTypes::pathExtension(target)))
                            notDrawn.append(oneNoteRunLastOf(target));
                    } catch (const std::exception& error) {
                        report.failures.emplace_back(page.sourceRel + QStringLiteral(" \u2192 ") + oneNoteRunLastOf(image),
                                                     describeError(error));
                    }
                }
                if (!converted.media.isEmpty()) {
                    pageIssues.emplace_back(
                        ImportIssue::Severity::info,
                        QString::number(converted.media.size()) + QStringLiteral(" images from ") + page.title
                            + QStringLiteral(" copied beside the note"),
                        QStringLiteral("The note shows each image where it stands in the document; the image files are "
                                       "copied beside it."),
                        page.sourceRel);
                }
                if (!notDrawn.isEmpty()) {
                    pageIssues.emplace_back(
                        ImportIssue::Severity::info,
                        QString::number(notDrawn.size()) + (notDrawn.size() == 1 ? QStringLiteral(" image") : QStringLiteral(" images"))
                            + QStringLiteral(" from ") + page.title + QStringLiteral(" can't be shown"),
                        QStringLiteral("Vesk can't draw this kind of picture, so the note shows each file's name where the "
                                       "picture stands, and a click opens it in your default app: ")
                            + notDrawn.join(QStringLiteral(", ")),
                        page.sourceRel);
                }
                break;
            }
            case PageFormat::pdf:
                markdown = pdfText(page.url);
                break;
            }
            FrontmatterDoc document(markdown.isEmpty() ? QString() : markdown + u'\n');
            document.set(QStringLiteral("title"), YAMLValue::string(page.title));
            document.set(QStringLiteral("source"), YAMLValue::string(QStringLiteral("OneNote")));
            document.set(QStringLiteral("source-file"), YAMLValue::string(page.sourceRel));
            if (page.format == PageFormat::pdf)
                document.set(QStringLiteral("source-format"), YAMLValue::string(QStringLiteral("pdf")));
            ImportWriter::writeNote(document.serialized(), page.destination, vault);
        } catch (const std::exception& error) {
            report.failures.emplace_back(page.sourceRel, describeError(error));
            continue;
        }
        ++report.notesWritten;
        report.issues.insert(report.issues.end(), pageIssues.begin(), pageIssues.end());
        written.push_back(&page);
    }

    std::vector<const Attachment*> copiedNotes; // the notes the export held as files, copied
    for (int index = 0; index < attachmentCount; ++index) {
        const Attachment& attachment = scan.attachments[size_t(index)];
        if (progress)
            progress(ImportProgress{pageCount + index + 1, total, oneNoteRunLastOf(attachment.sourceRel), QStringLiteral("Copying attachments")});
        try {
            ImportWriter::copyAttachment(attachment.url, attachment.destination, vault);
            ++report.attachmentsCopied;
            if (VaultFileTypes::isNoteExtension(VaultFileTypes::pathExtension(attachment.destination)))
                copiedNotes.push_back(&attachment);
        } catch (const std::exception& error) {
            report.failures.emplace_back(attachment.sourceRel, describeError(error));
        }
    }
    // Entries of Word packages that could not be unpacked (a name twice, a link) are failures too.
    for (const ImportFailure& skipped : budget.skipped)
        report.failures.push_back(skipped);
    // So are the files the scan could not take for their names.
    report.failures.insert(report.failures.end(), plan.leftOut.begin(), plan.leftOut.end());

    QHash<QString, QStringList> titles;
    QHash<QString, std::vector<std::pair<QString, QString>>> pagesByPath;
    for (const Page* page : written) {
        titles[unicode::lowercased(page->title)].append(page->destination);
        pagesByPath[unicode::lowercased(page->sourceRel)].emplace_back(page->sourceRel, page->destination);
    }
    for (const Attachment* copied : copiedNotes)
        pagesByPath[unicode::lowercased(copied->sourceRel)].emplace_back(copied->sourceRel, copied->destination);
    // Every note of the vault, the imported ones included, as the index resolves links among them: a page
    // link is written so that it resolves to its page's note.
    LinkTargets lookup;
    for (const Note& note : vault.enumerateNotes())
        lookup.addNote(note.relativePath, note.name());
    // And every other file, the pictures and attachments just written included, by the rule by which a
    // link names a file.
    const LinkedFiles files = LinkedFiles::read(vault.root());

    // The links each note holds once its page links are rewritten, read as the index reads them: a link to a
    // note is unresolved when the index will find no note for it, a link to a file when no file of the vault
    // answers to it. Each is reported once per page that holds it.
    struct HeldLink {
        QString target;
        const Page* page = nullptr;
        bool isFile = false;
    };
    std::vector<HeldLink> held;
    const auto holdLinks = [&held, &files](const Page& page, const FrontmatterDoc& document) {
        const NoteScan scan = MarkdownScanner::scan(document.body, true);
        const auto hold = [&](const QString& target) {
            bool isFile = false;
            switch (LinkTargets::kindOf(target)) {
            case LinkTargets::TargetKind::note: break;
            case LinkTargets::TargetKind::file: isFile = true; break;
            case LinkTargets::TargetKind::noteUnlessFileExists:
                isFile = files.find(unicode::trimmedSpaces(target), page.destination).has_value();
                break;
            }
            held.push_back({target, &page, isFile});
        };
        for (const NoteScan::Wikilink& link : scan.wikilinks) {
            // A link to a heading or block of the same note names the note itself.
            if (!link.target.isEmpty())
                hold(link.target);
        }
        for (const NoteScan::MarkdownLink& link : scan.markdownLinks) {
            if (const std::optional<NoteIndex::LinkTarget> target = NoteIndex::internalLinkTarget(link.url))
                hold(target->name);
        }
    };
    for (size_t index = 0; index < written.size(); ++index) {
        const Page& page = *written[index];
        if (progress)
            progress(ImportProgress{pageCount + attachmentCount + int(index) + 1, total, page.title, QStringLiteral("Fixing links")});
        const QString path = vault.url(page.destination);
        const UbiquityStatus status = ubiquity::of(path);
        if (status == UbiquityStatus::placeholder || status == UbiquityStatus::downloading
            || status == UbiquityStatus::stale) {
            try {
                ubiquity::startDownload(path);
            } catch (const std::exception&) {
                // Asked only as a courtesy; the note is read (or skipped) all the same.
            }
            if (status != UbiquityStatus::stale)
                continue;
        }
        if (!FileSystem::exists(path))
            continue;
        QByteArray bytes;
        try {
            bytes = FileSystem::readAll(path);
        } catch (const std::exception&) {
            continue;
        }
        QString text = oneNoteRunStrictUtf8(bytes).value_or(QString::fromLatin1(bytes));
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        FrontmatterDoc document(text);
        const RewriteResult rewritten =
            rewriteLinks(document.body, titles, LinkSource{page.sourceRel, page.destination, &pagesByPath, &lookup, &files});
        if (rewritten.rewritten < 1) {
            holdLinks(page, document);
            continue;
        }
        FrontmatterDoc changed = document;
        changed.body = rewritten.text;
        try {
            AtomicWrite::refuseDocument(path);
            CoordinatedIO::write(changed.serialized(), path, CoordinatedIO::needsCoordination(path));
        } catch (const std::exception&) {
            // The note stays as converted; its links are not counted as rewritten.
            holdLinks(page, document);
            continue;
        }
        report.linksRewritten += rewritten.rewritten;
        holdLinks(page, changed);
    }
    if (!held.empty()) {
        // Resolved by the index's own rule over every note of the vault, the imported ones included, and
        // over its other files.
        std::set<QString> unresolved;
        for (const HeldLink& link : held) {
            const QString& from = link.page->destination;
            const bool reached = link.isFile ? files.find(unicode::trimmedSpaces(link.target), from).has_value()
                                             : lookup.resolve(link.target, from).has_value();
            if (!reached)
                unresolved.insert(link.page->sourceRel + QStringLiteral(" \u2192 ") + link.target);
        }
        for (const QString& entry : unresolved)
            report.unresolvedLinks.append(entry);
    }

    for (const Page* page : written)
        ImportWriter::applyTimestamps(page->created, page->modified, page->destination, vault);

    // The copies bypass the atomic writes; one sync of the destination's file system covers them all.
    AtomicWrite::joinBatch(vault.url(plan.destinationFolder));
    try {
        batch.finish();
    } catch (const std::exception&) {
        // Every file is in place; a sync that failed leaves them as the system keeps them.
    }
    report.duration = double(clock.nsecsElapsed()) / 1e9;
    return report;
}

} // namespace vesk
