#pragma once

// The eleven settings of quick capture, daily notes and templates, kept in the application's settings under
// "vesk.capture." followed by each key. Nothing is cached: every read goes to the settings and every write is
// stored at once, so instances over the same settings see each other's writes. After each write, `changed`
// is emitted with the key: observers (the hot-key registration, the vault session's protected folders, the
// settings window) read the new value in their slot.
//
// GUI thread only.

#include "Capture/DailyNotes.h"
#include "Model/Capture/KeyCombo.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <memory>
#include <optional>

class QSettings;

namespace vesk {

enum class CaptureDestination { dailyNote, inbox, chosenNote };

namespace CaptureDestinations {
// In menu order; Ctrl+1 to Ctrl+3 in the capture panel choose them in this order.
inline constexpr std::array<CaptureDestination, 3> all {
    CaptureDestination::dailyNote, CaptureDestination::inbox, CaptureDestination::chosenNote};
// "dailyNote", "inbox", "chosenNote".
QString rawValue(CaptureDestination destination);
// Exactly one of the three raw values (letter case counts), else absent.
std::optional<CaptureDestination> fromRawValue(QStringView raw);
// "Today's daily note", "Inbox", "A specific note".
QString label(CaptureDestination destination);
} // namespace CaptureDestinations

class CaptureSettings final : public QObject {
    Q_OBJECT

public:
    static QString prefix() { return QStringLiteral("vesk.capture."); }

    // Over the application's settings, or an INI file when one is named (tests).
    explicit CaptureSettings(const QString& settingsFile = QString(), QObject* parent = nullptr);
    ~CaptureSettings() override;

    // The one instance over the application's settings, made on first use.
    static CaptureSettings& shared();

    // The text stored under prefix + key, or the fallback when none is stored there. A stored empty text is
    // returned as it is; callers that need a value substitute their own default.
    QString string(const QString& key, const QString& fallback) const;
    // Stores the value under prefix + key; an invalid value removes the key, so the default reads again.
    void store(const QString& key, const QVariant& value);

    // Control-Option-Command-N when nothing, or nothing that decodes, is stored.
    KeyCombo hotKey() const;
    void setHotKey(const KeyCombo& combo);
    // True unless a bool false is stored (the settings file keeps no types: "false" as Vesk wrote it reads
    // false, any other stored text true).
    bool hotKeyEnabled() const;
    void setHotKeyEnabled(bool enabled);
    // dailyNote unless one of the three raw values is stored.
    CaptureDestination destination() const;
    void setDestination(CaptureDestination destination);

    QString captureHeading() const { return string(QStringLiteral("heading"), QStringLiteral("## Inbox")); }
    void setCaptureHeading(const QString& value) { store(QStringLiteral("heading"), value); }
    QString captureFormat() const { return string(QStringLiteral("format"), QStringLiteral("- {{time}} ")); }
    void setCaptureFormat(const QString& value) { store(QStringLiteral("format"), value); }
    QString inboxPath() const { return string(QStringLiteral("inboxPath"), QStringLiteral("Inbox.md")); }
    void setInboxPath(const QString& value) { store(QStringLiteral("inboxPath"), value); }
    QString dailyFolder() const { return string(QStringLiteral("dailyFolder"), DailyNotes::defaultFolder()); }
    void setDailyFolder(const QString& value) { store(QStringLiteral("dailyFolder"), value); }
    QString dailyFormat() const { return string(QStringLiteral("dailyFormat"), DailyNotes::defaultFormat()); }
    void setDailyFormat(const QString& value) { store(QStringLiteral("dailyFormat"), value); }
    QString dailyTemplate() const { return string(QStringLiteral("dailyTemplate"), QString()); }
    void setDailyTemplate(const QString& value) { store(QStringLiteral("dailyTemplate"), value); }
    QString templateFolder() const
    {
        return string(QStringLiteral("templateFolder"), QStringLiteral("Templates"));
    }
    void setTemplateFolder(const QString& value) { store(QStringLiteral("templateFolder"), value); }
    // The chosen note has no typed property: it is read and written by key.
    static QString chosenNotePathKey() { return QStringLiteral("chosenNotePath"); }

    // The daily notes of a vault with these settings as they are now.
    DailyNotes dailyNotes(const Vault& vault) const
    {
        return DailyNotes(vault, dailyFolder(), dailyFormat());
    }

Q_SIGNALS:
    // After a write (the new value is in the settings), with the key that changed.
    void changed(const QString& key);

private:
    QVariant value(const QString& key) const;

    std::unique_ptr<QSettings> m_settings;
};

} // namespace vesk
