#pragma once

// What a search hands the assistant to quote: a passage of a note, saved web page or stylesheet. A plain
// value, safe to copy between threads.

#include "Vault/VaultDocument.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk {

// A passage of a note, saved web page or stylesheet that a request quotes.
struct RetrievedChunk {
    QString notePath; // vault-relative
    QString noteTitle;
    int ordinal = 0;  // position of the chunk within its file
    QString text;
    double score = 0;

    // notePath + "#" + ordinal ("Projects/Plan.md#3").
    QString id() const;
    // The indexed kind of notePath by its extension; absent for any other extension.
    std::optional<VaultIndexedKind> sourceKind() const;
    // "web page", "stylesheet", or absent for a note or a path of no indexed kind.
    std::optional<QString> documentLabel() const;

    // The sentence providers add to quoted context that holds pages or stylesheets.
    static const QString& documentsSentence();
    // True when a chunk's path is a page or stylesheet (not a note); false for an empty list.
    static bool includesDocuments(const std::vector<RetrievedChunk>& chunks);

    friend bool operator==(const RetrievedChunk&, const RetrievedChunk&) = default;
};

} // namespace vesk
