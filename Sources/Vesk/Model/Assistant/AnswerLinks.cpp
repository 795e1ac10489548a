/*
 * Decides by scheme, ignoring case: mailto needs a non-empty path, http and https a non-empty
 * host, and everything else is refused.
 */
#include "Model/Assistant/AnswerLinks.h"

namespace vesk {

bool isOpenableAnswerLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace vesk
