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

double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    double dot = 0;
    double normA = 0;
    double normB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double x = a[i];
        const double y = b[i];
        dot += x * y;
        normA += x * x;
        normB += y * y;
    }
    if (!(normA > 0) || !(normB > 0))
        return 0;
    return dot / (std::sqrt(normA) * std::sqrt(normB));
}

std::vector<FilingHint> neighbours(const std::vector<float>& vector, const QString& excluding,
                                   const std::vector<FilingPoolNote>& pool, int k)
{
    if (k < 1 || vector.empty() || poolShortfall(pool))
        return {};
    struct Scored {
        const FilingPoolNote* note;
        double score;
    };
    std::vector<Scored> scored;
    scored.reserve(pool.size());
    for (const FilingPoolNote& note : pool) {
        if (note.path != excluding)
            scored.push_back({&note, cosine(vector, note.vector)});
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
