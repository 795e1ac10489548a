#pragma once

// A note waiting to be filed, in the form the filing pipeline works with.

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

struct FilingCandidate {
    QString path;        // vault-relative; also the identity
    QString title;       // shown to the model and in progress lines
    QString excerpt;     // at most 1,200 characters of the body, then U+2026 when cut; "(empty note)" when blank
    QString contentHash; // SHA-256 of the whole text, frontmatter included, as 64 lowercase hex digits
    QDateTime modified;  // as the vault listing gives it

    friend bool operator==(const FilingCandidate&, const FilingCandidate&) = default;

    // The excerpt from the body after the frontmatter, the hash from the whole text.
    static FilingCandidate fromText(const QString& path, const QString& title, const QString& text,
                                    const QDateTime& modified);

    const QString& id() const { return path; }
    // The path without its last component; empty in the vault root.
    QString folder() const;
    QString filename() const;
};

} // namespace vesk
