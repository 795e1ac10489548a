/*
 * Builds the proposal to turn an unlinked mention into a wiki link. The link text is chosen first:
 * the note's name, its path when the name leads elsewhere, or a refusal. The replacement and the
 * previewed line are then derived from that choice. Nothing is written here.
 */
#include "Model/Links/PendingLink.h"

namespace vesk {

namespace {

// An empty name does not fit either, so it is refused with the same sentence.
bool pendingLinkNameFitsWikilink(const QString& name)
{
    for (const QChar c : name)
        if (c == u'#' || c == u'^' || c == u'|' || c == u'[' || c == u']')
            return false;
    return !name.isEmpty();
}

} // namespace

QString PendingLink::unlinkableNameSentence(const QString& name)
{
    return QStringLiteral("\u201C") + name
        + QStringLiteral("\u201D holds a character that a wiki link reads as part of its syntax (#, ^, |, [ or ]), so "
                         "a link written here wouldn't open it. Rename the note to link this mention.");
}

QString PendingLink::ambiguousNameSentence(const QString& name)
{
    return QStringLiteral("Another note answers to \u201C") + name
        + QStringLiteral("\u201D from there, so a link written here would open that note instead. Nothing was written.");
}

PendingLink PendingLink::make(const UnlinkedMention& mention, const QString& targetName, const QString& targetPath,
                              const Resolver& resolves)
{
    PendingLink link;
    link.id = mention.id;
    link.mention = mention;

    QString target = targetName;
    if (!pendingLinkNameFitsWikilink(targetName)) {
        link.refusal = unlinkableNameSentence(targetName);
    } else if (resolves && !targetPath.isEmpty()) {
        const QString& source = mention.sourcePath;
        // The check runs from the mention's note, because the same name may resolve differently
        // from another folder.
        if (resolves(targetName, source) != targetPath) {
            // The path without its extension names the note itself, unless a note beside it shares the stem.
            const qsizetype dot = targetPath.lastIndexOf(u'.');
            // A dot counts when it follows the last slash: "Work/Plan.md" gives "Work/Plan", while
            // "Work.old/Plan" stays whole.
            const QString stem = dot > targetPath.lastIndexOf(u'/') ? targetPath.left(dot) : targetPath;
            if (pendingLinkNameFitsWikilink(stem) && resolves(stem, source) == targetPath)
                target = stem;
            else
                link.refusal = ambiguousNameSentence(targetName);
        }
    }
    // The text on the line keeps its wording: "plan" for the note "Plan" becomes "[[Plan|plan]]",
    // an exact match "[[Plan]]".
    link.replacement = mention.matchedText == target ? QStringLiteral("[[") + target + QStringLiteral("]]")
                                                     : QStringLiteral("[[") + target + u'|' + mention.matchedText + QStringLiteral("]]");

    const qint64 length = mention.matchedText.size();
    const qint64 column = mention.column;
    // In "See Plan now", column 4 and length 4 fit the 12 characters and give "See [[Plan]] now".
    // A range outside the context leaves the line unchanged.
    if (!link.refusal && column >= 0 && length >= 1 && column + length <= mention.context.size()) {
        link.after = mention.context;
        link.after.replace(column, length, link.replacement);
        link.previewAvailable = true;
    } else {
        link.after = mention.context;
    }
    return link;
}

} // namespace vesk
