#include "Brain/Filing/OrganiseSettings.h"

#include "Support/StrictJson.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace vesk {

namespace {

// A list key: absent or null give an empty list; anything but an array of strings fails.
bool readSettingsList(const QJsonObject& object, const QString& key, QStringList& into)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue item : value.toArray()) {
        if (!item.isString())
            return false;
        into.append(item.toString());
    }
    return true;
}

QJsonArray settingsListJSON(const QStringList& list)
{
    QJsonArray array;
    for (const QString& item : list)
        array.append(item);
    return array;
}

} // namespace

QString OrganiseSettings::fileURL(const Vault& vault)
{
    return vault.supportDirectory() + QStringLiteral("/organise.json");
}

std::optional<OrganiseSettings> OrganiseSettings::decode(const QByteArray& bytes)
{
    // Strict JSON only: QJsonDocument alone would read a raw tab or NUL inside a string as settings.
    const std::optional<QJsonValue> document = parseStrictJSON(bytes);
    if (!document || !document->isObject())
        return std::nullopt;
    const QJsonObject object = document->toObject();
    OrganiseSettings settings;

    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!version.isUndefined() && !version.isNull()) {
        if (!version.isDouble())
            return std::nullopt;
        const double number = version.toDouble();
        if (number != std::floor(number) || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return std::nullopt;
        settings.version = int(number);
    }
    if (!readSettingsList(object, QStringLiteral("inbox"), settings.inbox)
        || !readSettingsList(object, QStringLiteral("notInbox"), settings.notInbox)
        || !readSettingsList(object, QStringLiteral("protected"), settings.protected_))
        return std::nullopt;

    // The one key where absent and null differ: absent keeps the default junk folder, null means none.
    const QJsonValue junk = object.value(QStringLiteral("junkFolder"));
    if (junk.isNull())
        settings.junkFolder.reset();
    else if (junk.isString())
        settings.junkFolder = junk.toString();
    else if (!junk.isUndefined())
        return std::nullopt;
    return settings;
}

OrganiseSettings OrganiseSettings::load(const Vault& vault)
{
    QFile file(fileURL(vault));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll()).value_or(OrganiseSettings{});
}

QByteArray OrganiseSettings::encoded() const
{
    // QJsonObject keeps its keys sorted and Qt writes "/" unescaped, so equal values give equal bytes.
    QJsonObject object;
    object.insert(QStringLiteral("inbox"), settingsListJSON(inbox));
    object.insert(QStringLiteral("junkFolder"), junkFolder ? QJsonValue(*junkFolder) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("notInbox"), settingsListJSON(notInbox));
    object.insert(QStringLiteral("protected"), settingsListJSON(protected_));
    object.insert(QStringLiteral("version"), version);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool OrganiseSettings::save(const Vault& vault) const
{
    try {
        vault.ensureSupportDirectory();
    } catch (const std::exception&) {
        // The write below fails by itself when the folder is really missing.
    }
    try {
        AtomicWrite::write(encoded(), fileURL(vault));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace vesk
