#pragma once

#include "Model/Assistant/InlineMarkdown.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace vesk {

// The rendered form of finished answers, keyed by turn, so that redrawing the transcript never parses an
// answer twice. A lookup hits only when the stored source equals the text asked for, so one turn may be
// rendered from its whole answer or from the prose left once a proposal is taken out, under the same key.
//
// At most `Capacity` answers are held; the oldest by first insertion goes first (a hit or a re-render does
// not move a turn). Texts of more than `ParseLimit` user-perceived characters are never parsed: they come
// back as plain text. Not thread-safe: the panel uses it from the GUI thread only. `shared()` is the one
// cache of the process; tests make their own.
class MarkdownCache {
public:
    static constexpr qsizetype Capacity = 50;
    static constexpr qsizetype ParseLimit = 200'000;

    static MarkdownCache& shared();

    const InlineMarkdown::Rendered& rendered(const QString& markdown, const QUuid& turn);

    qsizetype size() const { return order_.size(); }
    bool contains(const QUuid& turn) const { return entries_.contains(turn); }
    // Turns in eviction order, oldest first.
    const QList<QUuid>& order() const { return order_; }
    // How many times the parser has run: a hit leaves it alone.
    int parseCount() const { return parseCount_; }

    // True when `text` is longer than the parser is allowed to see, counted in grapheme clusters.
    static bool exceedsParseLimit(const QString& text);

private:
    struct Entry {
        QString text;
        InlineMarkdown::Rendered value;
    };
    QHash<QUuid, Entry> entries_;
    QList<QUuid> order_;
    int parseCount_ = 0;
};

} // namespace vesk
