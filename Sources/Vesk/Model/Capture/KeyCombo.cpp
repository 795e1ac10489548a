/*
 * Converts a shortcut to compact JSON and back. Reading is all or nothing: both numbers and the
 * label must pass their checks, or no shortcut is returned.
 */
#include "Model/Capture/KeyCombo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vesk {

namespace {

std::optional<quint32> unsignedOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The negated range test also refuses NaN, for which both comparisons are false. 45 passes;
    // -1, 45.5 and 4294967296 do not, so the cast below cannot overflow.
    if (!(number >= 0 && number <= 4294967295.0) || std::floor(number) != number)
        return std::nullopt;
    return quint32(number);
}

} // namespace

QByteArray KeyCombo::toJSON() const
{
    // qint64 holds every quint32 value, and QJsonValue has a constructor for it.
    const QJsonObject object {{QStringLiteral("keyCode"), qint64(keyCode)},
        {QStringLiteral("carbonModifiers"), qint64(carbonModifiers)}, {QStringLiteral("label"), label}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<KeyCombo> KeyCombo::fromJSON(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<quint32> keyCode = unsignedOf(object.value(QStringLiteral("keyCode")));
    const std::optional<quint32> modifiers = unsignedOf(object.value(QStringLiteral("carbonModifiers")));
    const QJsonValue label = object.value(QStringLiteral("label"));
    if (!keyCode || !modifiers || !label.isString())
        return std::nullopt;
    return KeyCombo {*keyCode, *modifiers, label.toString()};
}

} // namespace vesk
