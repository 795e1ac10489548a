/*
 * Reads and resets the process's own memory figures through Linux's /proc, and draws words from a
 * small fixed table.
 */
#include "Generators/BenchData.h"

#include <QFile>

#include <array>

namespace vesk::bench {

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For the field "VmRSS:", a line "VmRSS:   5120 kB" is cut to "5120 kB", and the part
        // before the space gives 5120.
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString word(Random& random)
{
    static const std::array<const char16_t*, 24> words = {
        u"note", u"vault", u"meeting", u"project", u"idea", u"review", u"draft", u"garden",
        u"café", u"über", u"résumé", u"日本語", u"plan", u"sketch", u"budget", u"travel",
        u"reading", u"music", u"deadline", u"kitchen", u"energy", u"history", u"river", u"Ωmega"};
    // The bound is the table's size, so adding or removing a word changes the text drawn for a
    // given seed.
    return QString::fromUtf16(words[size_t(random.below(int(words.size())))]);
}

} // namespace vesk::bench
