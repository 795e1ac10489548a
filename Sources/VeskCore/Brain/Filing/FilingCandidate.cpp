/*
 * Builds a filing candidate from a note's text, and works out its folder and file name from the
 * path on demand.
 */
#include "Brain/Filing/FilingCandidate.h"

#include "Brain/Filing/FilingText.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"

namespace vesk {

FilingCandidate FilingCandidate::fromText(const QString& path, const QString& title, const QString& text,
                                          const QDateTime& modified)
{
    // A change confined to the frontmatter leaves the excerpt as it was but still gives a new
    // hash.
    const FrontmatterDoc document(text);
    return FilingCandidate{path, title, filingtext::excerptOfBody(document.body), NoteIndex::contentHash(text),
                           modified};
}

QString FilingCandidate::folder() const
{
    return filingtext::folderOf(path);
}

QString FilingCandidate::filename() const
{
    return filingtext::lastComponent(path);
}

} // namespace vesk
