/*
 * Gives filing one shared set of rules for ordering, splitting and showing text. Folder
 * normalisation, ancestor chains and excerpts are handed on to the vault planning code, so filing
 * and plans agree on them. Ordering normalises both texts and then compares them unit by unit
 * through a rank that puts surrogates last.
 */
#include "Brain/Filing/FilingText.h"

#include "Brain/VaultOrganiser.h"
#include "Brain/VaultPlanExecutor.h"
#include "Brain/VaultPlanner.h"
#include "Markdown/UnicodeText.h"

namespace vesk::filingtext {

namespace {

// UTF-16 units reordered so that comparing them compares code points: surrogates (U+D800..U+DFFF) stand for
// scalars above U+FFFF and so must sort after U+E000..U+FFFF.
inline char16_t filingCodePointRank(char16_t unit)
{
    // The two ranges swap places without overlapping: U+FF01 gets rank F701, and the high
    // surrogate D83D gets F83D and so sorts after it.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

} // namespace

bool codePointLessNormalised(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return filingCodePointRank(x) < filingCodePointRank(y);
    }
    // With no difference in the common part, the shorter text comes first, so a folder precedes
    // the paths below it.
    return a.size() < b.size();
}

bool codePointLess(const QString& a, const QString& b)
{
    return codePointLessNormalised(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C));
}

QString normaliseFolder(QStringView folder)
{
    return VaultPlanner::normaliseFolder(folder);
}

QString folderOf(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash).toString();
}

QString lastComponent(QStringView path)
{
    // Without a slash the index is -1, so the copy starts at 0 and gives the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

QStringList parentChain(QStringView path)
{
    return VaultPlanExecutor::parentChain(path);
}

QStringList prefixes(QStringView path)
{
    QStringList result;
    QString prefix;
    for (const QStringView part : path.split(u'/', Qt::SkipEmptyParts)) {
        prefix = prefix.isEmpty() ? part.toString() : prefix + u'/' + part.toString();
        result.append(prefix);
    }
    return result;
}

QString emptyNoteExcerpt()
{
    return QStringLiteral("(empty note)");
}

QString excerptOfBody(QStringView body)
{
    return VaultOrganiser::excerpt(body);
}

QString counted(qint64 count, const QString& noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace vesk::filingtext
