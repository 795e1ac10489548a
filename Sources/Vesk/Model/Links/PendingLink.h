#pragma once

// A proposed link: one unlinked mention and the wiki link that would replace its matched text, with the line
// as it would read afterwards. A plain value; any thread.

#include "Links/LinkQueries.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

struct PendingLink {
    QString id; // the mention's id
    UnlinkedMention mention;
    QString replacement;   // the wiki link written in place of the matched text
    QString after;         // the mention's line after the change; the line unchanged without a preview
    bool previewAvailable = false;
    // Set when no wiki link written in the mention's note would open the target: the sentence that says so.
    std::optional<QString> refusal;

    // Which note a wiki link naming `target` resolves to from the note at `source` (NoteIndex::linkResolution).
    using Resolver = std::function<std::optional<QString>(const QString& target, const QString& source)>;

    // `targetName` is the shown note's name, `targetPath` its vault-relative path. With a resolver, a link
    // whose name would resolve to another note from the mention's note is written with the note's path
    // (without extension) instead, and refused when that still resolves elsewhere. A name holding "#", "^",
    // "|", "[" or "]" cannot be written inside a wiki link at all and is refused.
    static PendingLink make(const UnlinkedMention& mention, const QString& targetName, const QString& targetPath = {},
                            const Resolver& resolves = {});

    static QString unlinkableNameSentence(const QString& name);
    static QString ambiguousNameSentence(const QString& name);
    friend bool operator==(const PendingLink&, const PendingLink&) = default;
};

// The counter with which the links pane coalesces reloads after changes of the vault session: each change
// outside indexing takes a new generation and waits; only a wait whose generation is still the newest
// reloads.
struct LinkRefreshCoalescer {
    qint64 generation = 0;
};

} // namespace vesk
