// The text conversions of the Apple Notes importer: the repeated title heading, the attachments block, the
// extension of a saved attachment and links between notes.

#include "Import/AppleNotesImporter.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

// Only spaces and tabs go; a carriage return or no-break space stays and counts as content.
QString appleNotesTrimSpacesTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Drops the first line only when its text after the run of "#" equals the title exactly, case
// included. With the title "Plan", "# Plan", "### Plan" and "#Plan" all match, while "# plan"
// leaves the note untouched.
QString AppleNotesImporter::stripTitleHeading(const QString& markdown, const QString& title)
{
    // Splitting gives at least one element even for an empty text, so front() has a line to read.
    QStringList lines = markdown.split(u'\n');
    const QString first = appleNotesTrimSpacesTabs(lines.front());
    if (!first.startsWith(u'#'))
        return markdown;
    qsizetype hashes = 0;
    while (hashes < first.size() && first[hashes] == u'#')
        ++hashes;
    if (appleNotesTrimSpacesTabs(first.mid(hashes)) != title)
        return markdown;
    lines.removeFirst();
    // The blank lines below the heading go with it; a note that held nothing else empties the list
    // and becomes an empty string.
    while (!lines.isEmpty() && appleNotesTrimSpacesTabs(lines.front()).isEmpty())
        lines.removeFirst();
    return lines.join(u'\n');
}

QString AppleNotesImporter::appendAttachments(const QString& markdown, const QStringList& embeds)
{
    if (embeds.isEmpty())
        return markdown;
    const QString block = QStringLiteral("## Attachments\n\n") + embeds.join(u'\n');
    // Trimming both ends first leaves exactly one blank line before the block, however the note
    // ended.
    const QString trimmed = markdown.trimmed();
    return trimmed.isEmpty() ? block + u'\n' : trimmed + QStringLiteral("\n\n") + block + u'\n';
}

// The name's own extension wins and the bytes are looked at only without one. "a/IMG.JPG" gives
// "jpg"; ".profile" (dot at 0) and "photo." (nothing after the dot) both fall through to the
// bytes, then to "bin".
QString AppleNotesImporter::attachmentExtension(const QString& name, const QByteArray& data)
{
    const QString last = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    const QString extension = dot > 0 ? last.mid(dot + 1).toLower() : QString();
    if (!extension.isEmpty())
        return extension;
    return sniffExtension(data).value_or(QStringLiteral("bin"));
}

std::optional<QString> AppleNotesImporter::sniffExtension(const QByteArray& data)
{
    // The brand test below reads bytes 4 to 11, so shorter data is refused before any signature is
    // tried.
    if (data.size() < 12)
        return std::nullopt;
    if (data.startsWith("%PDF"))
        return QStringLiteral("pdf");
    if (data.startsWith("GIF"))
        return QStringLiteral("gif");
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (data.mid(4, 4) == "ftyp") {
        // An ISO media file says what it is in its major brand: a video must not be stored as a picture.
        const QByteArray brand = data.mid(8, 4);
        static const QByteArrayList heif{"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
        if (heif.contains(brand))
            return QStringLiteral("heic");
        if (brand == "avif" || brand == "avis")
            return QStringLiteral("avif");
        // Brands are four bytes padded with spaces, so the trailing spaces here and in "M4A " are
        // part of the match.
        if (brand == "qt  ")
            return QStringLiteral("mov");
        if (brand == "M4A ")
            return QStringLiteral("m4a");
        return QStringLiteral("mp4");
    }
    return std::nullopt;
}

// Scans once from left to right, copying everything but links to "applenotes:" targets. The note
// is found by the link's label, not its target, so the keys of `titles` must be lowercased as
// unicode::lowercased does it.
AppleNotesImporter::RewriteResult AppleNotesImporter::rewriteNoteLinks(const QString& markdown,
                                                                       const QHash<QString, QStringList>& titles)
{
    RewriteResult result;
    if (!markdown.contains(QLatin1String("applenotes:"))) {
        result.text = markdown;
        return result;
    }
    // Views into `markdown`, one per user-perceived character, so a bracket carrying a combining
    // mark is not taken for syntax.
    std::vector<QStringView> chars;
    unicode::forEachGrapheme(markdown, [&](TextRange cluster) {
        chars.push_back(QStringView(markdown).mid(cluster.location, cluster.length));
        return true;
    });
    const auto is = [&chars](size_t k, char16_t c) { return chars[k].size() == 1 && chars[k][0] == c; };
    QString& out = result.text;
    size_t i = 0;
    while (i < chars.size()) {
        if (!is(i, u'[') || (i > 0 && is(i - 1, u'!'))) {
            out += chars[i++];
            continue;
        }
        // The label, up to the first "]"; a second "[" restarts the attempt there.
        size_t k = i + 1;
        bool failed = false;
        bool restarted = false;
        for (; k < chars.size(); ++k) {
            if (is(k, u'\n')) {
                failed = true;
                break;
            }
            if (is(k, u'[')) {
                restarted = true;
                break;
            }
            if (is(k, u']'))
                break;
        }
        // In "[a [b](applenotes:x)" the text "[a " is copied and the second "[" is tried as the
        // link's start.
        if (restarted) {
            for (size_t c = i; c < k; ++c)
                out += chars[c];
            i = k;
            continue;
        }
        // Only the "[" is copied, so the scan resumes right behind it and can still find a later
        // link. The bound on k + 1 must come before is(), which indexes unchecked.
        if (failed || k >= chars.size() || k + 1 >= chars.size() || !is(k + 1, u'(')) {
            out += chars[i++];
            continue;
        }
        const size_t labelEnd = k;
        size_t t = labelEnd + 2;
        for (; t < chars.size(); ++t) {
            if (is(t, u'\n') || is(t, u')'))
                break;
        }
        if (t >= chars.size() || !is(t, u')')) {
            out += chars[i++];
            continue;
        }
        QString label;
        for (size_t c = i + 1; c < labelEnd; ++c)
            label += chars[c];
        QString target;
        for (size_t c = labelEnd + 2; c < t; ++c)
            target += chars[c];
        if (!target.startsWith(QLatin1String("applenotes:"))) {
            out += chars[i++];
            continue;
        }
        const QStringList paths = titles.value(unicode::lowercased(label));
        // An unknown title gives an empty list and a shared one several paths; neither names one
        // note, so just the label stays as plain text.
        if (paths.size() == 1) {
            QString name = paths.front().mid(paths.front().lastIndexOf(u'/') + 1);
            if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
                name.truncate(dot);
            // For the path "Travel/Trip.md", the label "Trip" gives "[[Trip]]" and "trip" gives
            // "[[Trip|trip]]", which keeps the wording the reader saw.
            out += name == label ? QStringLiteral("[[") + name + QStringLiteral("]]")
                                 : QStringLiteral("[[") + name + u'|' + label + QStringLiteral("]]");
            ++result.rewritten;
        } else {
            out += label;
            result.unresolved.append(label);
        }
        i = t + 1;
    }
    return result;
}

} // namespace vesk
