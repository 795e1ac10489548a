#pragma once

// Where each imported page lands, by the source's own identifiers, and the shortest wikilink that names
// it without ambiguity among the imported notes: the bare note name, or the vault-relative path without
// extension when another imported note has the same name ignoring case. A plain value used by one
// importer on one thread.

#include <QHash>
#include <QString>

#include <optional>

namespace vesk {

class ImportLinkMap {
public:
    // Records a page; an empty identifier is ignored. Every call counts its base name once more, also when
    // the identifier was registered before.
    void registerPage(const QString& sourceID, const QString& destinationPath);
    // Records that `alias` stands for `sourceID`; an empty alias or one equal to the identifier is ignored.
    void registerAlias(const QString& alias, const QString& sourceID);

    // The destination of an identifier, or of the identifier an alias stands for (one level only).
    std::optional<QString> destination(const QString& id) const;
    qsizetype count() const { return m_byID.size(); }

    // The text between the wikilink brackets: the base name, or the path without extension when the base
    // name is shared; absent for an unknown identifier.
    std::optional<QString> wikilinkTarget(const QString& id) const;
    // "[[target]]", or "[[target|alias]]" for a non-empty alias that differs from the target. Neither text
    // is escaped.
    std::optional<QString> wikilink(const QString& id, const std::optional<QString>& alias = std::nullopt) const;

private:
    QHash<QString, QString> m_byID;
    QHash<QString, QString> m_aliases;
    QHash<QString, int> m_basenameCounts;
};

} // namespace vesk
