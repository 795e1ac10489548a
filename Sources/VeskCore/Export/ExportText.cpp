#include "Export/ExportText.h"

#include "Markdown/FrontmatterDoc.h"
#include "Support/JsonNumber.h"

#include <QHash>

#include <charconv>

namespace vesk::ExportText {

QString numberText(double value)
{
    if (const auto whole = integerWithinRange<qint64>(value))
        return QString::number(*whole);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<QString> listItemText(const YAMLValue& item)
{
    switch (item.kind()) {
    case YAMLValue::Kind::string:
    case YAMLValue::Kind::raw:
        return item.stringValue();
    case YAMLValue::Kind::number:
        return numberText(item.doubleValue().value_or(0));
    case YAMLValue::Kind::boolean:
        return item.boolValue().value_or(false) ? QStringLiteral("true") : QStringLiteral("false");
    case YAMLValue::Kind::date:
        return YAMLScalar::dateFormatter().format(*item.dateValue());
    case YAMLValue::Kind::list:
    case YAMLValue::Kind::null:
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::pair<const QString*, const YAMLValue*>> propertyRows(const FrontmatterDoc& doc)
{
    std::vector<std::pair<const QString*, const YAMLValue*>> rows;
    if (!doc.hasFrontmatter)
        return rows;
    // Sized once for every slot, and keyed by views of the entries' own keys: a note may hold a hundred
    // thousand keys, and growing or copying per key would cost more than the rows.
    rows.reserve(doc.slots.size());
    QHash<QStringView, const YAMLValue*> first;
    first.reserve(qsizetype(doc.slots.size()));
    for (const FrontmatterDoc::Slot& slot : doc.slots) {
        if (const auto* entry = std::get_if<FrontmatterDoc::Entry>(&slot)) {
            const YAMLValue*& value = first[QStringView(entry->key)];
            if (!value)
                value = &entry->value;
            rows.emplace_back(&entry->key, value);
        }
    }
    return rows;
}

} // namespace vesk::ExportText
