#include "Model/Assistant/MarkdownCache.h"

#include <QTextBoundaryFinder>

namespace vesk {

MarkdownCache& MarkdownCache::shared()
{
    static MarkdownCache cache;
    return cache;
}

bool MarkdownCache::exceedsParseLimit(const QString& text)
{
    // Every grapheme cluster holds at least one UTF-16 unit, so a text within the limit in units is within it
    // in clusters: only longer texts pay for the count.
    if (text.size() <= ParseLimit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++clusters > ParseLimit)
            return true;
    }
    return false;
}

const InlineMarkdown::Rendered& MarkdownCache::rendered(const QString& markdown, const QUuid& turn)
{
    auto found = entries_.find(turn);
    if (found != entries_.end() && found->text == markdown)
        return found->value;

    InlineMarkdown::Rendered value;
    if (exceedsParseLimit(markdown)) {
        value = InlineMarkdown::plain(markdown);
    } else {
        ++parseCount_;
        value = InlineMarkdown::parse(markdown);
    }
    if (found == entries_.end())
        order_.append(turn);
    entries_.insert(turn, Entry {markdown, std::move(value)});
    if (order_.size() > Capacity)
        entries_.remove(order_.takeFirst());
    return entries_.find(turn)->value;
}

} // namespace vesk
