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
    rows.reserve(doc.slots.size());
    // The row of each key's first entry is found through one flat table of row numbers (open addressing,
    // at most half full), sized once: a note may hold a hundred thousand keys, and a node or a copied key
    // per entry would cost more than the rows themselves.
    size_t capacity = 16;
    while (capacity < 2 * doc.slots.size())
        capacity *= 2;
    const size_t mask = capacity - 1;
    const size_t seed = qGlobalQHashSeed();
    std::vector<quint32> firstRow(capacity, 0); // row number + 1; 0 is free
    for (const FrontmatterDoc::Slot& slot : doc.slots) {
        const auto* entry = std::get_if<FrontmatterDoc::Entry>(&slot);
        if (!entry)
            continue;
        size_t bucket = qHash(QStringView(entry->key), seed) & mask;
        while (firstRow[bucket] != 0 && *rows[firstRow[bucket] - 1].first != entry->key)
            bucket = (bucket + 1) & mask;
        if (firstRow[bucket] == 0) {
            rows.emplace_back(&entry->key, &entry->value);
            firstRow[bucket] = quint32(rows.size());
        } else {
            rows.emplace_back(&entry->key, rows[firstRow[bucket] - 1].second);
        }
    }
    return rows;
}

} // namespace vesk::ExportText
