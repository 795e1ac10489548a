/*
 * Turns a filing tier into text and back; both functions must keep the same spellings, or a
 * written tier would read back as absent.
 */
#include "Index/FilingLedger.h"

namespace vesk {

QString rawValue(FilingTier tier)
{
    return tier == FilingTier::confident ? QStringLiteral("confident") : QStringLiteral("unsure");
}

std::optional<FilingTier> filingTierFromRawValue(QStringView raw)
{
    if (raw == u"confident")
        return FilingTier::confident;
    if (raw == u"unsure")
        return FilingTier::unsure;
    return std::nullopt;
}

} // namespace vesk
