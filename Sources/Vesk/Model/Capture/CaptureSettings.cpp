/*
 * Reads and writes the capture settings through one QSettings object. A read puts the prefix
 * before the key, fetches a QVariant and decides by its stored type, because what comes back may
 * not have the type that was written; a value that doesn't fit gives way to a default. The setters
 * all end in store(), the one place that writes and announces the change.
 */
#include "Model/Capture/CaptureSettings.h"

#include <QSettings>

namespace vesk {

namespace CaptureDestinations {

QString rawValue(CaptureDestination destination)
{
    switch (destination) {
    case CaptureDestination::dailyNote:
        return QStringLiteral("dailyNote");
    case CaptureDestination::inbox:
        return QStringLiteral("inbox");
    case CaptureDestination::chosenNote:
        return QStringLiteral("chosenNote");
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return QString();
}

std::optional<CaptureDestination> fromRawValue(QStringView raw)
{
    for (const CaptureDestination destination : all) {
        if (raw == rawValue(destination))
            return destination;
    }
    return std::nullopt;
}

QString label(CaptureDestination destination)
{
    switch (destination) {
    case CaptureDestination::dailyNote:
        return QStringLiteral("Today's daily note");
    case CaptureDestination::inbox:
        return QStringLiteral("Inbox");
    case CaptureDestination::chosenNote:
        return QStringLiteral("A specific note");
    }
    return QString();
}

} // namespace CaptureDestinations

// Without a file name, QSettings finds its storage through the application's organisation and
// application names, so these must be set before the object is made.
CaptureSettings::CaptureSettings(const QString& settingsFile, QObject* parent)
    : QObject(parent)
    , m_settings(settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                        : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat))
{
}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
CaptureSettings::~CaptureSettings() = default;

CaptureSettings& CaptureSettings::shared()
{
    static CaptureSettings* const instance = new CaptureSettings(); // lives as long as the process
    return *instance;
}

QVariant CaptureSettings::value(const QString& key) const
{
    return m_settings->value(prefix() + key);
}

QString CaptureSettings::string(const QString& key, const QString& fallback) const
{
    // Text and numbers are accepted, so a stored 5 reads as "5". A missing value, a bool, a list
    // or a byte array gives the fallback.
    const QVariant stored = value(key);
    switch (stored.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return stored.toString();
    default:
        return fallback;
    }
}

void CaptureSettings::store(const QString& key, const QVariant& value)
{
    if (value.isValid())
        m_settings->setValue(prefix() + key, value);
    else
        m_settings->remove(prefix() + key);
    // Emitted even when the new value equals the old one, so a slot that stores the same key again
    // would call itself without end.
    Q_EMIT changed(key);
}

KeyCombo CaptureSettings::hotKey() const
{
    const QVariant stored = value(QStringLiteral("hotKey"));
    QByteArray data;
    if (stored.typeId() == QMetaType::QByteArray)
        data = stored.toByteArray();
    else if (stored.typeId() == QMetaType::QString)
        data = stored.toString().toUtf8();
    // With nothing stored, data is empty, which is not valid JSON, so the default applies without
    // a separate test.
    return KeyCombo::fromJSON(data).value_or(KeyCombo::defaultCombo());
}

void CaptureSettings::setHotKey(const KeyCombo& combo)
{
    store(QStringLiteral("hotKey"), combo.toJSON());
}

bool CaptureSettings::hotKeyEnabled() const
{
    const QVariant stored = value(QStringLiteral("hotKeyEnabled"));
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The settings file keeps no types: a bool comes back as the text it was written as.
    return !(stored.typeId() == QMetaType::QString && stored.toString() == u"false");
}

void CaptureSettings::setHotKeyEnabled(bool enabled)
{
    store(QStringLiteral("hotKeyEnabled"), enabled);
}

CaptureDestination CaptureSettings::destination() const
{
    return CaptureDestinations::fromRawValue(string(QStringLiteral("destination"), QString()))
        .value_or(CaptureDestination::dailyNote);
}

void CaptureSettings::setDestination(CaptureDestination destination)
{
    store(QStringLiteral("destination"), CaptureDestinations::rawValue(destination));
}

} // namespace vesk
