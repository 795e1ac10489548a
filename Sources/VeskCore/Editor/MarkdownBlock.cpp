/*
 * Gives a block kind its menu title and Markdown prefix, and compares two kinds. Each function
 * decides by `tag` first and then reads at most the value belonging to that case. Nothing is
 * stored between calls.
 */
#include "Editor/MarkdownBlock.h"

#include <algorithm>

namespace vesk {

using Tag = MarkdownBlock::Kind::Tag;

QString MarkdownBlock::Kind::displayName() const
{
    switch (tag) {
    case Tag::heading:
        return QStringLiteral("Heading ") + QString::number(level);
    case Tag::ordered:
        return QStringLiteral("Numbered list");
    case Tag::task:
        return QStringLiteral("To-do list");
    case Tag::callout:
        return QStringLiteral("Callout");
    case Tag::code:
        return QStringLiteral("Code");
    case Tag::paragraph:
        return QStringLiteral("Text");
    case Tag::bullet:
        return QStringLiteral("Bulleted list");
    case Tag::quote:
        return QStringLiteral("Quote");
    case Tag::divider:
        return QStringLiteral("Divider");
    case Tag::table:
        return QStringLiteral("Table");
    case Tag::blank:
        return QStringLiteral("Empty");
    }
    return {};
}

bool MarkdownBlock::Kind::isListItem() const
{
    return tag == Tag::ordered || tag == Tag::task || tag == Tag::bullet;
}

QString MarkdownBlock::Kind::marker(qint64 itemNumber) const
{
    switch (tag) {
    case Tag::heading:
        // The clamp keeps the prefix a valid heading: level 0, the default, gives "# " and level 9
        // gives "###### ", though displayName() shows the level unclamped.
        return QString(std::clamp(level, 1, 6), u'#') + u' ';
    case Tag::ordered:
        // Takes the argument, not the `number` field: ordered(4).marker() gives "0. ", so callers
        // must pass the number.
        return QString::number(itemNumber) + QStringLiteral(". ");
    case Tag::task:
        return done ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ");
    case Tag::callout:
        return QStringLiteral("> [!") + type + QStringLiteral("] ");
    case Tag::bullet:
        return QStringLiteral("- ");
    case Tag::quote:
        return QStringLiteral("> ");
    case Tag::code:
    case Tag::paragraph:
    case Tag::divider:
    case Tag::table:
    case Tag::blank:
        break;
    }
    return {};
}

bool operator==(const MarkdownBlock::Kind& a, const MarkdownBlock::Kind& b)
{
    if (a.tag != b.tag)
        return false;
    switch (a.tag) {
    case Tag::heading:
        return a.level == b.level;
    case Tag::ordered:
        return a.number == b.number;
    case Tag::task:
        return a.done == b.done;
    case Tag::callout:
        return a.type == b.type;
    case Tag::code:
        // An absent language differs from a present but empty one.
        return a.language == b.language;
    // A new tag that carries a value needs its own case above, or kinds with different values
    // would compare equal.
    default:
        return true;
    }
}

} // namespace vesk
