#pragma once

// The store of automatic filing's decisions: per note content, set of filing targets and model, where the
// note belongs (or why it was declined), and whether the proposed move was applied. The index is the
// durable implementation; the values here are all the index needs to know of filing.

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vesk {

enum class FilingTier { confident, unsure };

// The stored form of a tier: "confident" or "unsure".
QString rawValue(FilingTier tier);
// Absent for any other text.
std::optional<FilingTier> filingTierFromRawValue(QStringView raw);

// One remembered question. `targetsHash` and `modelKey` are formed by filing and are opaque to stores.
struct FilingLedgerKey {
    QString path;        // vault-relative note path
    QString contentHash; // the note's content hash
    QString targetsHash;
    QString modelKey;
    friend bool operator==(const FilingLedgerKey&, const FilingLedgerKey&) = default;
};

inline size_t qHash(const FilingLedgerKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.path, key.contentHash, key.targetsHash, key.modelKey);
}

struct FilingDecision {
    struct Filed {
        QString folder;
        FilingTier tier; // no default initialiser: it would keep the variant from being default-constructible
        friend bool operator==(const Filed&, const Filed&) = default;
    };
    struct Declined {
        QString reason;
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    using Verdict = std::variant<Filed, Declined>;

    Verdict verdict;
    bool fromCache = false;            // read back from a ledger
    std::optional<QString> appliedTo;  // the folder the note was moved into, once applied
    friend bool operator==(const FilingDecision&, const FilingDecision&) = default;
};

// A note as a subject for embedding and hints.
struct FilingSubject {
    QString path;
    QString title;
    QString excerpt;
    QString contentHash;
    friend bool operator==(const FilingSubject&, const FilingSubject&) = default;
};

class FilingLedger {
public:
    virtual ~FilingLedger() = default;

    // Remembered decisions for exactly these keys. Never throws.
    virtual QHash<FilingLedgerKey, FilingDecision> lookup(const std::vector<FilingLedgerKey>& keys) const = 0;
    // Stores decisions, replacing any with the same key. May throw.
    virtual void record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>& entries) = 0;
    // Records that notes were moved: old path → new path. May throw.
    virtual void markApplied(const QMap<QString, QString>& moves, const QString& modelKey) = 0;
    // Deletes the decisions of these notes under one model key. May throw.
    virtual void forgetDecisions(const QStringList& paths, const QString& modelKey) = 0;
    // The paths of the given notes that already have an applied decision for the same content. Never throws.
    virtual QSet<QString> userPlaced(const std::vector<FilingLedgerKey>& keys) const = 0;
    // As the plain operations, but false (nothing done) instead of waiting for a busy store.
    virtual bool tryMarkApplied(const QMap<QString, QString>& moves, const QString& modelKey)
    {
        markApplied(moves, modelKey);
        return true;
    }
    virtual bool tryForgetDecisions(const QStringList& paths, const QString& modelKey)
    {
        forgetDecisions(paths, modelKey);
        return true;
    }
};

} // namespace vesk
