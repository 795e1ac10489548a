/*
 * Drops two reminder keys from a note's frontmatter and settles how the resulting text ends; a
 * text with neither key skips both steps.
 */
#include "Watch/ForeignEditNoteReminder.h"

#include "Markdown/FrontmatterDoc.h"

namespace vesk::ForeignEditNoteReminder {

QString finished(const FrontmatterDoc& document)
{
    QString text = document.serialized();
    const QString& ending = document.lineEnding;
    if (!text.endsWith(ending))
        text += ending;
    bool blankBody = true;
    for (QChar c : document.body)
        blankBody = blankBody && (c.isSpace() || c == u'\r' || c == u'\n');
    // With LF line endings, a blank-bodied text ending in one line feed gets a second, and one
    // already ending in two stays as it is.
    if (blankBody && !text.endsWith(ending + ending))
        text += ending;
    return text;
}

QString withoutReminder(const QString& text)
{
    FrontmatterDoc document(text);
    const QStringList keys = document.keys();
    if (!keys.contains(QStringLiteral("remind")) && !keys.contains(QStringLiteral("repeat")))
        return text;
    document.remove(QStringLiteral("remind"));
    document.remove(QStringLiteral("repeat"));
    return finished(document);
}

} // namespace vesk::ForeignEditNoteReminder
