#include "Markdown/CountText.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>

namespace vesk::counttext {

namespace {

// English rules, made once; `select` is const and safe to share between threads.
const icu::PluralRules* englishRules()
{
    static const std::unique_ptr<icu::PluralRules> rules = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> made(icu::PluralRules::forLocale(icu::Locale::getEnglish(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return rules.get();
}

} // namespace

bool isSingular(qint64 count)
{
    const icu::PluralRules* rules = englishRules();
    if (!rules)
        return count == 1;
    // English has no form that depends on digits a double cannot hold exactly: the rule for 1 decides.
    return rules->select(double(count)) == icu::UnicodeString(u"one");
}

QString choose(qint64 count, QStringView one, QStringView other)
{
    return (isSingular(count) ? one : other).toString();
}

QString counted(qint64 count, QStringView one, QStringView other)
{
    return QString::number(count) + u' ' + choose(count, one, other);
}

} // namespace vesk::counttext
