/*
 * Turns filed notes and their vectors into similar-note hints, then into a folder choice or prompt
 * text. `pool` filters the notes and fills in the folder that `poolShortfall`, `vote` and `lines`
 * later read, so it has to run first. `neighbours` and `neighboursOfEach` check the pool with
 * `poolShortfall`, hand the search to `FilingNeighbourScan::nearest` and turn the pool indexes it
 * returns into hints through `hintsOf`. No state is kept between calls.
 */
#include "Brain/Filing/FilingHints.h"

#include "Brain/Filing/FilingNeighbourScan.h"
#include "Brain/Filing/FilingTaxonomy.h"
#include "Brain/Filing/FilingText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vesk {

QString embeddingText(const FilingSubject& subject)
{
    return subject.title + u'\n' + subject.excerpt;
}

FilingSubject filingSubject(const FilingCandidate& candidate)
{
    return FilingSubject{candidate.path, candidate.title, candidate.excerpt, candidate.contentHash};
}

namespace FilingHints {

std::vector<FilingPoolNote> pool(const std::vector<FilingPoolNote>& notes, const FilingTaxonomy& taxonomy)
{
    std::vector<FilingPoolNote> kept;
    // Keyed by the normalised folder, so the taxonomy rules are consulted once per folder rather
    // than once per note.
    QHash<QString, bool> usable; // by folder: neither protected nor staging
    for (const FilingPoolNote& note : notes) {
        const QString folder = filingtext::normaliseFolder(filingtext::folderOf(note.path));
        if (folder.isEmpty() || note.vector.empty())
            continue;
        auto known = usable.constFind(folder);
        if (known == usable.constEnd())
            known = usable.insert(folder, !taxonomy.rules.isProtected(folder) && !taxonomy.rules.isStaging(folder));
        if (!*known)
            continue;
        FilingPoolNote entry = note;
        // The hint shows the folder as the path spells it; the normalised form serves only the
        // rule check above.
        entry.folder = filingtext::folderOf(note.path);
        kept.push_back(std::move(entry));
    }
    return kept;
}

std::optional<QString> poolShortfall(const std::vector<FilingPoolNote>& pool)
{
    if (pool.empty())
        return QStringLiteral("there are no filed notes to compare against");
    const QString count = QString::number(pool.size());
    if (pool.size() < size_t(minimumPoolNotes))
        return QStringLiteral("too few filed notes to compare against \u2014 ") + count
            + QStringLiteral(" so far, and hints need at least ") + QString::number(minimumPoolNotes)
            + QStringLiteral(" across ") + QString::number(minimumPoolFolders) + QStringLiteral(" folders");
    // Counting stops at the second distinct folder. Notes that skipped `pool` all have an empty
    // folder and would count as one.
    QSet<QString> folders;
    for (const FilingPoolNote& note : pool) {
        folders.insert(note.folder);
        if (folders.size() >= minimumPoolFolders)
            return std::nullopt;
    }
    // Reached only when a pool of sufficient size has a single distinct folder, which is why the
    // text can say "one folder".
    return QStringLiteral("too few filed notes to compare against \u2014 all ") + count
        + QStringLiteral(" are in one folder, and hints need at least ") + QString::number(minimumPoolFolders);
}

namespace {

// Sums in the same lane order as the scan's kernels, so that `cosine` rounds as the scan's scores
// do. With six elements, 0 to 3 go to lanes 0 to 3, and 4 and 5 both go to lane 0. `b` must be at
// least as long as `a`, which `cosine` checks beforehand.
double hintDot(const std::vector<float>& a, const std::vector<float>& b)
{
    double sums[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= a.size(); i += 4) {
        for (size_t lane = 0; lane < 4; ++lane)
            sums[lane] += double(a[i + lane]) * double(b[i + lane]);
    }
    for (; i < a.size(); ++i)
        sums[0] += double(a[i]) * double(b[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

std::vector<FilingHint> hintsOf(const std::vector<FilingNeighbourScan::Neighbour>& found,
                                const std::vector<FilingPoolNote>& pool)
{
    std::vector<FilingHint> hints;
    hints.reserve(found.size());
    for (const FilingNeighbourScan::Neighbour& neighbour : found) {
        // `neighbour.note` is an index, so `pool` must be the very one that was scanned, in the
        // same order.
        const FilingPoolNote& note = pool[neighbour.note];
        hints.push_back({note.path, note.title, note.folder, neighbour.score});
    }
    return hints;
}

} // namespace

double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    const double squaresA = FilingNeighbourScan::squaredLength(a);
    const double squaresB = FilingNeighbourScan::squaredLength(b);
    // Written as a negated comparison so that a NaN sum also ends in 0.
    if (a.size() != b.size() || !(squaresA > 0) || !(squaresB > 0))
        return 0;
    return hintDot(a, b) / (std::sqrt(squaresA) * std::sqrt(squaresB));
}

std::vector<FilingHint> neighbours(const std::vector<float>& vector, const QString& excluding,
                                   const std::vector<FilingPoolNote>& pool, int k)
{
    if (k < 1 || vector.empty() || poolShortfall(pool))
        return {};
    // The scan returns one list per query, even an empty one, so `front()` is valid here.
    const auto found = FilingNeighbourScan::nearest({{vector, excluding}}, pool, k);
    return hintsOf(found.front(), pool);
}

QHash<QString, std::vector<FilingHint>> neighboursOfEach(const QHash<QString, std::vector<float>>& vectors,
                                                         const QStringList& paths,
                                                         const std::vector<FilingPoolNote>& pool, int k)
{
    QHash<QString, std::vector<FilingHint>> result;
    const bool usable = k >= 1 && !poolShortfall(pool);
    std::vector<FilingNeighbourScan::Query> queries;
    QStringList asked;
    for (const QString& path : paths) {
        const auto vector = vectors.constFind(path);
        if (vector == vectors.constEnd())
            continue;
        // Entered before the scan, so a path with a vector keeps an empty list when the pool falls
        // short.
        result.insert(path, {});
        if (usable && !vector->empty()) {
            queries.push_back({*vector, path});
            asked.append(path);
        }
    }
    if (queries.empty())
        return result;
    const auto found = FilingNeighbourScan::nearest(queries, pool, k);
    // Results run parallel to `asked`, not `paths`, because skipped paths made no query.
    for (qsizetype i = 0; i < asked.size(); ++i)
        result.insert(asked[i], hintsOf(found[size_t(i)], pool));
    return result;
}

std::optional<QString> vote(const std::vector<FilingHint>& hints)
{
    if (hints.empty())
        return std::nullopt;
    QHash<QString, int> counts;
    for (const FilingHint& hint : hints) {
        // Needs a strict majority of the hints actually found: 3 of 5 passes (6 > 5), 2 of 4 does
        // not (4 > 4 fails). Only one folder can exceed half, so returning early cannot miss a
        // better one.
        if (++counts[hint.folder] * 2 > int(hints.size()))
            return hint.folder;
    }
    return std::nullopt;
}

QString lines(const std::vector<FilingHint>& hints)
{
    QStringList result;
    for (const FilingHint& hint : hints)
        result.append(QStringLiteral("- \"") + hint.title + QStringLiteral("\" is in ") + hint.folder + u'/');
    return result.join(u'\n');
}

} // namespace FilingHints
} // namespace vesk
