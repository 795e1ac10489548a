#pragma once

// Image embeds: the places in a note where a vault file is shown inline, written as a Markdown image
// "![alt](target)" or as an HTML img tag with a src (and optionally width, height and alt). The editor
// draws a thumbnail for each below the paragraph that holds it.
//
// Ranges are UTF-16 code units of the note text. The answers depend on the text alone; they never fail and
// may run on any thread. Each thread keeps what it read of the note it was last asked about, so that a call
// after an edit reads again only what the edit touched; the editor gives the roles of the lines it keeps.

#include "Markdown/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

class QRegularExpression;

namespace vesk {

class BlockRoles;

struct ImageEmbed {
    TextRange range;     // the whole syntax: "!" through ")", or "<" through ">" of the img tag
    TextRange lineRange; // the paragraph that holds the embed, its break included
    QString target;      // the cleaned relative path (references and percent-escapes decoded, trimmed)
    std::optional<int> maxWidth;  // pixels
    std::optional<int> maxHeight; // pixels
    std::optional<QString> alt;   // absent for an empty Markdown alt text or a tag without alt

    friend bool operator==(const ImageEmbed&, const ImageEmbed&) = default;
};

namespace MarkdownSpans {

// One attribute of a tag: group 1 the name, group 2 the value as written (quotes included), absent for
// an attribute without a value.
const QRegularExpression& attributeRx();

// Every embed of a note text, ordered by where each starts. Markdown images are the inline images
// ("![alt](target)", with an optional title) CommonMark reads in the note, so none in code or raw HTML;
// img tags are read outside code. Lines in the frontmatter are searched too, each read alone. Targets must
// pass `isEmbeddable`.
QList<ImageEmbed> imageEmbeds(QStringView text);
// The same, read with the roles of the text's lines kept by its reader (the editor's, which follow every
// edit): `roles` must be those of `text` as it stands.
QList<ImageEmbed> imageEmbeds(QStringView text, BlockRoles& roles);

// The range of `text` that spells the cleaned `target` in some embed, such that writing `replacement`
// over exactly that range yields an embed at the same place whose target is `replacement`. Absent when
// no embed qualifies (for instance when the replacement would not be embeddable).
std::optional<TextRange> spelledTarget(QStringView target, QStringView replacement, QStringView text);

} // namespace MarkdownSpans
} // namespace vesk
