#pragma once

#include "Model/Assistant/InlineMarkdown.h"

#include <QString>

#include <map>

namespace vesk::inline_tests {

// Writes rendered text with its spans as tags, "<em>", "<strong>", "<code>", "<del>" and "<a>" (with "href"
// when `withUrls`), so that a case reads as one string. The spans come ordered and properly nested.
inline QString taggedInline(const InlineMarkdown::Rendered& r, bool withUrls = true)
{
    const auto tag = [](InlineMarkdown::Kind k) {
        switch (k) {
        case InlineMarkdown::Kind::Emphasis:
            return QStringLiteral("em");
        case InlineMarkdown::Kind::Strong:
            return QStringLiteral("strong");
        case InlineMarkdown::Kind::Code:
            return QStringLiteral("code");
        case InlineMarkdown::Kind::Link:
            return QStringLiteral("a");
        case InlineMarkdown::Kind::Strikethrough:
            return QStringLiteral("del");
        case InlineMarkdown::Kind::CodeBlock:
            return QStringLiteral("pre");
        }
        return QString();
    };
    // Closing tags at an offset come innermost first: the later-opened span closes first.
    std::multimap<qsizetype, QString> opens;
    std::map<qsizetype, QStringList> closes;
    for (const auto& span : r.spans) {
        QString open = u'<' + tag(span.kind);
        if (span.kind == InlineMarkdown::Kind::Link && withUrls)
            open += QStringLiteral(" href=\"%1\"").arg(span.url);
        opens.emplace(span.start, open + u'>');
        closes[span.start + span.length].prepend(QStringLiteral("</%1>").arg(tag(span.kind)));
    }
    QString out;
    for (qsizetype i = 0; i <= r.text.size(); ++i) {
        if (auto c = closes.find(i); c != closes.end())
            out += c->second.join(QString());
        for (auto [a, b] = opens.equal_range(i); a != b; ++a)
            out += a->second;
        if (i < r.text.size())
            out += r.text.at(i);
    }
    return out;
}

} // namespace vesk::inline_tests
