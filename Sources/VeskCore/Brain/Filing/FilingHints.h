#pragma once

// Similar-note hints: for a note waiting to be filed, the filed notes that most resemble it and the folders
// they live in. `FilingHints` holds the pure steps (the comparison pool, whether it is large enough, the
// nearest neighbours by a brute-force cosine scan with 64-bit sums (FilingNeighbourScan.h), the majority
// vote and the prompt lines); the hint sources turn notes into sentence vectors (FilingHintSource.h).
// Everything here is pure and may run on any thread; the scan uses the global thread pool.

#include "Brain/Filing/FilingCandidate.h"
#include "Index/FilingLedger.h"
#include "Support/Error.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

struct FilingTaxonomy;

// The error with which a filing pass, or a step of it, ends when its consumer cancelled it.
class FilingCancelled : public Error {
public:
    FilingCancelled() : Error(QStringLiteral("Stopped.")) {}
};

// The text that is embedded for a subject and that feeds the language guess: the title, a line feed, the excerpt.
QString embeddingText(const FilingSubject& subject);
FilingSubject filingSubject(const FilingCandidate& candidate);

// A filed note that can serve as a neighbour.
struct FilingPoolNote {
    QString path;
    QString title;
    QString folder; // the parent folder; empty until FilingHints::pool fills it
    std::vector<float> vector;
    friend bool operator==(const FilingPoolNote&, const FilingPoolNote&) = default;
};

// One neighbour of a note.
struct FilingHint {
    QString path;
    QString title;
    QString folder;
    double score = 0; // cosine similarity, -1 to 1; 0 when it cannot be computed
    friend bool operator==(const FilingHint&, const FilingHint&) = default;
};

namespace FilingHints {

inline constexpr int neighbourCount = 5;
inline constexpr int minimumPoolNotes = 10;
inline constexpr int minimumPoolFolders = 2;

// The notes that may hint, in input order, each with its parent folder set: not at the root, not in a
// protected (junk included) or staging folder, and with a vector.
std::vector<FilingPoolNote> pool(const std::vector<FilingPoolNote>& notes, const FilingTaxonomy& taxonomy);
// Why the pool is too small for hints (a lower-case phrase), or absent when it is large enough.
std::optional<QString> poolShortfall(const std::vector<FilingPoolNote>& pool);
// Up to k pool notes nearest to the vector, best first, equal scores by path; never the excluded path.
// None when k < 1, the vector is empty or the pool falls short.
std::vector<FilingHint> neighbours(const std::vector<float>& vector, const QString& excluding,
                                   const std::vector<FilingPoolNote>& pool, int k);
// `neighbours` for several notes over one pool, by note path, in one scan (FilingNeighbourScan.h): blocked so
// the pool passes through the cache once per tile of notes rather than once per note, on the thread pool, in
// wide registers, with the same lists as one `neighbours` call per note. A query without a vector gets no entry.
QHash<QString, std::vector<FilingHint>> neighboursOfEach(const QHash<QString, std::vector<float>>& vectors,
                                                         const QStringList& paths,
                                                         const std::vector<FilingPoolNote>& pool, int k);
// The folder more than half of the hints are in, or absent.
std::optional<QString> vote(const std::vector<FilingHint>& hints);
// One line per hint: - "Title" is in Folder/
QString lines(const std::vector<FilingHint>& hints);
// Cosine similarity with 64-bit sums; 0 for vectors of different lengths or without length.
double cosine(const std::vector<float>& a, const std::vector<float>& b);

} // namespace FilingHints

} // namespace vesk
