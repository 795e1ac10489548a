#include "Vault/RecentlyChanged.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace vesk::RecentlyChanged {

namespace {

// Unicode scalar order of two texts; UTF-16 unit order differs from it above U+FFFF.
int compareScalars(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (U+D800..U+DFFF) encode scalars above U+FFFF, which sort after U+E000..U+FFFF:
        // lift them above every other unit before comparing.
        const bool xs = x >= 0xD800 && x <= 0xDFFF;
        const bool ys = y >= 0xD800 && y <= 0xDFFF;
        const int xk = xs ? x + 0x10000 : x;
        const int yk = ys ? y + 0x10000 : y;
        return xk < yk ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

qint64 instant(const Note& note)
{
    // Two dates are equal when their instants are; an invalid date is before every valid one.
    return note.modified.isValid() ? note.modified.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QString orderKey(const QString& path)
{
    // The path's NFC form, which is the path itself when it is plain ASCII.
    const bool ascii = std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? path : path.normalized(QString::NormalizationForm_C);
}

} // namespace

std::vector<Note> byRecency(std::vector<Note> notes)
{
    // Keys are made once per note, not once per comparison: the instant in milliseconds and the path's order key.
    std::vector<qint64> instants;
    std::vector<QString> keys;
    instants.reserve(notes.size());
    keys.reserve(notes.size());
    for (const Note& note : notes) {
        instants.push_back(instant(note));
        keys.push_back(orderKey(note.relativePath));
    }
    std::vector<size_t> order(notes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (instants[a] != instants[b])
            return instants[a] > instants[b];
        return compareScalars(keys[a], keys[b]) < 0;
    });
    std::vector<Note> sorted;
    sorted.reserve(notes.size());
    for (size_t index : order)
        sorted.push_back(std::move(notes[index]));
    return sorted;
}

std::size_t placeOf(const std::vector<Note>& sorted, const Note& note)
{
    const qint64 at = instant(note);
    const QString key = orderKey(note.relativePath);
    // The first note that byRecency puts after `note`; binary search, since the list is already in that order.
    const auto after = std::upper_bound(sorted.begin(), sorted.end(), 0, [&](int, const Note& other) {
        const qint64 otherAt = instant(other);
        if (at != otherAt)
            return at > otherAt;
        return compareScalars(key, orderKey(other.relativePath)) < 0;
    });
    return std::size_t(after - sorted.begin());
}

std::vector<Note> pick(const std::vector<Note>& notes, const QSet<QString>& hiding, int count)
{
    Q_ASSERT(count >= 0);
    std::vector<Note> picked;
    for (const Note& note : notes) {
        if (int(picked.size()) >= count)
            break;
        if (!hiding.contains(note.relativePath))
            picked.push_back(note);
    }
    return picked;
}

} // namespace vesk::RecentlyChanged
