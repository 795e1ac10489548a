#include "Brain/Filing/FilingHints.h"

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
    QSet<QString> folders;
    for (const FilingPoolNote& note : pool) {
        folders.insert(note.folder);
        if (folders.size() >= minimumPoolFolders)
            return std::nullopt;
    }
    return QStringLiteral("too few filed notes to compare against \u2014 all ") + count
        + QStringLiteral(" are in one folder, and hints need at least ") + QString::number(minimumPoolFolders);
}

namespace {

// Sum of squares in 64 bits, in four interleaved partial sums (independent additions keep the scan fast;
// every score below is computed the same way, so equal vectors still score equal).
double hintSquaredLength(const std::vector<float>& v)
{
    double sums[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= v.size(); i += 4) {
        for (size_t lane = 0; lane < 4; ++lane)
            sums[lane] += double(v[i + lane]) * double(v[i + lane]);
    }
    for (; i < v.size(); ++i)
        sums[0] += double(v[i]) * double(v[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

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

double hintScore(const std::vector<float>& a, double squaresA, const std::vector<float>& b, double squaresB)
{
    if (a.size() != b.size() || !(squaresA > 0) || !(squaresB > 0))
        return 0;
    return hintDot(a, b) / (std::sqrt(squaresA) * std::sqrt(squaresB));
}

std::vector<FilingHint> hintNeighbours(const std::vector<float>& vector, const QString& excluding,
                                       const std::vector<FilingPoolNote>& pool, const std::vector<double>& squares, int k)
{
    struct Scored {
        const FilingPoolNote* note;
        double score;
    };
    const double own = hintSquaredLength(vector);
    std::vector<Scored> scored;
    scored.reserve(pool.size());
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i].path != excluding)
            scored.push_back({&pool[i], hintScore(vector, own, pool[i].vector, squares[i])});
    }
    const auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return filingtext::codePointLess(a.note->path, b.note->path);
    };
    const size_t count = std::min(scored.size(), size_t(k));
    std::partial_sort(scored.begin(), scored.begin() + ptrdiff_t(count), scored.end(), better);
    std::vector<FilingHint> hints;
    hints.reserve(count);
    for (size_t i = 0; i < count; ++i)
        hints.push_back({scored[i].note->path, scored[i].note->title, scored[i].note->folder, scored[i].score});
    return hints;
}

std::vector<double> hintPoolSquares(const std::vector<FilingPoolNote>& pool)
{
    std::vector<double> squares;
    squares.reserve(pool.size());
    for (const FilingPoolNote& note : pool)
        squares.push_back(hintSquaredLength(note.vector));
    return squares;
}

} // namespace

double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    return hintScore(a, hintSquaredLength(a), b, hintSquaredLength(b));
}

std::vector<FilingHint> neighbours(const std::vector<float>& vector, const QString& excluding,
                                   const std::vector<FilingPoolNote>& pool, int k)
{
    if (k < 1 || vector.empty() || poolShortfall(pool))
        return {};
    return hintNeighbours(vector, excluding, pool, hintPoolSquares(pool), k);
}

QHash<QString, std::vector<FilingHint>> neighboursOfEach(const QHash<QString, std::vector<float>>& vectors,
                                                         const QStringList& paths,
                                                         const std::vector<FilingPoolNote>& pool, int k)
{
    QHash<QString, std::vector<FilingHint>> result;
    const bool usable = k >= 1 && !poolShortfall(pool);
    const std::vector<double> squares = usable ? hintPoolSquares(pool) : std::vector<double>{};
    for (const QString& path : paths) {
        const auto vector = vectors.constFind(path);
        if (vector == vectors.constEnd())
            continue;
        result.insert(path, usable && !vector->empty() ? hintNeighbours(*vector, path, pool, squares, k)
                                                       : std::vector<FilingHint>{});
    }
    return result;
}

std::optional<QString> vote(const std::vector<FilingHint>& hints)
{
    if (hints.empty())
        return std::nullopt;
    QHash<QString, int> counts;
    for (const FilingHint& hint : hints) {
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
