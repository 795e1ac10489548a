#include "Brain/Filing/FilingText.h"

#include "Brain/VaultPlanner.h"
#include "Markdown/UnicodeText.h"

namespace vesk::filingtext {

namespace {

// UTF-16 units reordered so that comparing them compares code points: surrogates (U+D800..U+DFFF) stand for
// scalars above U+FFFF and so must sort after U+E000..U+FFFF.
inline char16_t filingCodePointRank(char16_t unit)
{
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
    return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

QStringList parentChain(QStringView path)
{
    QStringList chain;
    const auto parts = path.split(u'/');
    QString prefix;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        prefix = prefix.isEmpty() ? parts[i].toString() : prefix + u'/' + parts[i].toString();
        chain.append(prefix);
    }
    return chain;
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
    const QStringView trimmed = unicode::trimWhitespaceAndNewlines(body);
    if (trimmed.isEmpty())
        return emptyNoteExcerpt();
    // A prefix of 1,200 characters shorter than the text means there are 1,201 or more.
    const QStringView head = unicode::graphemePrefix(trimmed, excerptCharacters);
    if (head.size() == trimmed.size())
        return trimmed.toString();
    return head.toString() + QChar(0x2026);
}

QString counted(qint64 count, const QString& noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace vesk::filingtext
