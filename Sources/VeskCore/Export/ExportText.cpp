#include "Export/ExportText.h"

#include "Support/JsonNumber.h"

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

} // namespace vesk::ExportText
