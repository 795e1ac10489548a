/*
 * Places a proposed change in the note's current text, or gives nothing when its place is
 * uncertain. A selection is tried at its recorded position while the note is unchanged, otherwise
 * by a search for a single match.
 */
#include "Brain/NoteEdit.h"

namespace vesk {

std::optional<QString> NoteEdit::applied(const QString& text) const
{
    if (!isSelectionOnly) {
        const QString& madeFrom = noteTextAtAsk ? *noteTextAtAsk : original;
        if (text != madeFrom)
            return std::nullopt;
        return replacement;
    }
    if (noteTextAtAsk && selectionLocation && text == *noteTextAtAsk) {
        const qsizetype at = *selectionLocation;
        // An `original` longer than the text makes the upper bound negative, so every position is
        // refused.
        if (at < 0 || at > text.size() - original.size())
            return std::nullopt;
        if (QStringView(text).mid(at, original.size()) != original)
            return std::nullopt;
        QString result = text;
        result.replace(at, original.size(), replacement);
        return result;
    }
    if (occurrences(original, text) != 1)
        return std::nullopt;
    QString result = text;
    result.replace(text.indexOf(original), original.size(), replacement);
    return result;
}

int NoteEdit::occurrences(QStringView needle, QStringView text)
{
    if (needle.isEmpty())
        return 0;
    const qsizetype first = text.indexOf(needle);
    if (first < 0)
        return 0;
    // The search resumes after the first match: "aa" counts twice in "aaaa".
    return text.indexOf(needle, first + needle.size()) < 0 ? 1 : 2;
}

} // namespace vesk
