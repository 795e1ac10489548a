#include "Generators/BenchData.h"

#include <array>

namespace vesk::bench {

QString word(Random& random)
{
    static const std::array<const char16_t*, 24> words = {
        u"note", u"vault", u"meeting", u"project", u"idea", u"review", u"draft", u"garden",
        u"café", u"über", u"résumé", u"日本語", u"plan", u"sketch", u"budget", u"travel",
        u"reading", u"music", u"deadline", u"kitchen", u"energy", u"history", u"river", u"Ωmega"};
    return QString::fromUtf16(words[size_t(random.below(int(words.size())))]);
}

} // namespace vesk::bench
