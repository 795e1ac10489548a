/*
 * Works out what became of a path and of the text being edited there. `Departures` stamps
 * arrivals, moves and trashings from one counter, so that `route` and `wasTrashed` heed only what
 * happened after the present file came to the path. `leavingDecision` chooses what to do with
 * unsaved text, and `mapSelection` carries a selection over to changed text.
 */
#include "Watch/Departures.h"

#include "Vault/Vault.h"

#include <algorithm>

namespace vesk {

namespace ForeignEdit {

namespace {

// q lies under p: it is p, or it continues p after a "/".
bool liesUnder(const QString& q, const QString& p)
{
    // The "/" test keeps siblings apart: "a/b.md" lies under "a", "ab.md" does not.
    return q == p || (q.size() > p.size() && q.startsWith(p) && q.at(p.size()) == u'/');
}

bool isNoteBecomingDocument(const QString& from, const QString& to)
{
    const std::optional<Vault::IndexedKind> before = Vault::indexedKind(from);
    const std::optional<Vault::IndexedKind> after = Vault::indexedKind(to);
    return before == Vault::IndexedKind::note
           && (after == Vault::IndexedKind::page || after == Vault::IndexedKind::stylesheet);
}

} // namespace

void Departures::arrived(const QString& path)
{
    arrivals.insert(path, ++clock);
}

void Departures::moved(const QString& from, const QString& to)
{
    // A note turned into a page or stylesheet leaves no move, so `route` does not follow it there.
    if (from == to || isNoteBecomingDocument(from, to))
        return;
    moves.push_back({from, to, ++clock});
}

void Departures::trashed(const QString& path)
{
    trashings.push_back({path, ++clock});
}

qint64 Departures::since(const QString& path) const
{
    // The latest moment something came to the path, itself or with a folder; 0 when nothing is
    // recorded. If a moved to b at 1 and a new a arrived at 2, the result for a is 2 and the old
    // move no longer applies.
    qint64 stamp = arrivals.value(path, 0);
    for (const Move& move : moves) {
        if (liesUnder(path, move.to))
            stamp = std::max(stamp, move.at);
    }
    return stamp;
}

bool Departures::wasTrashed(const QString& path, qint64 after) const
{
    return std::any_of(trashings.begin(), trashings.end(), [&](const Trashing& trashing) {
        return trashing.at > after && liesUnder(path, trashing.path);
    });
}

bool Departures::wasTrashed(const QString& path) const
{
    return wasTrashed(path, since(path));
}

std::optional<Departures::Route> Departures::route(const QString& path) const
{
    if (!follows)
        return std::nullopt;
    QString current = path;
    qint64 stamp = since(path);
    for (int step = 0; step < 8; ++step) {
        const Move* next = nullptr;
        // Takes the earliest matching move after the stamp, then continues from its time. With a
        // to b at 1 and b to c at 2, "a/x.md" becomes "b/x.md" and then "c/x.md" with stamp 2. At
        // most eight moves are followed.
        for (const Move& move : moves) {
            if (move.at > stamp && liesUnder(current, move.from) && (!next || move.at < next->at))
                next = &move;
        }
        if (!next)
            break;
        // A folder's move carries the rest of the path along (exact prefix, so whole characters).
        current = next->to + current.mid(next->from.size());
        stamp = next->at;
    }
    if (current == path)
        return std::nullopt;
    return Route{current, stamp};
}

std::optional<QString> Departures::destination(const QString& path) const
{
    if (std::optional<Route> found = route(path))
        return found->path;
    return std::nullopt;
}

LeavingDecision leavingDecision(const std::optional<QString>& baseline, const QString& buffer, bool heldForDownload,
                                bool background, bool switchingVault)
{
    // Owing needs a baseline and a difference that `reminderKeyChange` can express; otherwise the
    // choice falls to hold or keepCopy.
    if (!switchingVault && heldForDownload && baseline) {
        if (std::optional<ReminderKeyChange> change = reminderKeyChange(*baseline, buffer))
            return {LeavingDecision::Kind::owe, *change};
    }
    if (background)
        return {LeavingDecision::Kind::hold, {}};
    return {LeavingDecision::Kind::keepCopy, {}};
}

} // namespace ForeignEdit

namespace TextReload {

// Finds the common start and end of both texts and maps each edge of the selection around the
// changed middle. From "one two three" to "one 2 three" the prefix is 4 and the suffix 6, so "two"
// at 4 with length 3 becomes 4 with length 1, the "2".
std::pair<qsizetype, qsizetype> mapSelection(qsizetype location, qsizetype length, const QString& from,
                                             const QString& to)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    qsizetype prefix = 0;
    while (prefix < std::min(n, m) && from.at(prefix) == to.at(prefix))
        ++prefix;
    // Two different characters can share their first surrogate; stepping back keeps the pair
    // whole.
    if (prefix >= 1 && from.at(prefix - 1).isHighSurrogate())
        --prefix;
    // Keeps the suffix from overlapping the prefix: "aa" to "aaa" has prefix 2 and no room left.
    const qsizetype room = std::min(n, m) - prefix;
    qsizetype suffix = 0;
    while (suffix < room && from.at(n - 1 - suffix) == to.at(m - 1 - suffix))
        ++suffix;
    if (suffix >= 1 && from.at(n - suffix).isLowSurrogate())
        --suffix;

    const auto map = [&](qsizetype q) {
        q = std::clamp<qsizetype>(q, 0, n);
        qsizetype r;
        if (q <= prefix)
            r = q;
        else if (q >= n - suffix)
            r = q - n + m;
        else
            r = prefix + std::min(q - prefix, m - suffix - prefix);
        // An edge that falls inside a surrogate pair of the new text moves before the pair.
        if (r >= 1 && r < m && to.at(r - 1).isHighSurrogate() && to.at(r).isLowSurrogate())
            --r;
        return r;
    };
    const qsizetype start = map(location);
    const qsizetype end = map(location + std::max<qsizetype>(length, 0));
    return {start, std::max<qsizetype>(end - start, 0)};
}

} // namespace TextReload
} // namespace vesk
