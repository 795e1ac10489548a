#pragma once

// The quick-capture model, one per application: the text being captured, the state the capture panel, the
// Capture menu, the daily-note confirmation and the template picker show, the hot-key registration, the
// alerts, and the operations that put text into notes of the open vault (filing a capture, daily notes, notes
// and the starter template from templates). It holds no widgets: the panel, the hot key and the workspace are
// reached through the small interfaces below, which the application (or a test) supplies.
//
// Every note text is written through `write`: the open vault session's write when there is one (it ignores
// its own echo, re-indexes the note and bumps its disk revision), else the coordinated atomic write. Notes
// are created only where nothing is yet: a note that appears meanwhile (a sync service, a capture filed while
// a confirmation was open) is opened, never replaced.
//
// GUI thread only; the scan of the daily-note steps runs on the thread pool and reports back here.

#include "Capture/CapturePath.h"
#include "Capture/DailyNotes.h"
#include "Capture/TemplateEngine.h"
#include "Model/Capture/CaptureSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesk {

class VaultSession;

// What capture needs of the application's workspace.
class CaptureWorkspace {
public:
    virtual ~CaptureWorkspace() = default;
    virtual std::optional<Vault> vault() const = 0;
    // The open vault session, or null when the vault is open without one (or none is open).
    virtual VaultSession* session() const = 0;
    // Whether the workspace's note list holds the note at the vault-relative path.
    virtual bool listsNote(const QString& relativePath) const = 0;
    virtual std::optional<QString> selection() const = 0;
    // Selecting a note's path opens it in the main window.
    virtual void setSelection(const QString& relativePath) = 0;
    // Lists the vault's notes again: the notes at `changed` (vault-relative) before returning, the rest in
    // the background.
    virtual void reload(const QStringList& changed) = 0;
};

// The floating panel, as the controller drives it.
class CapturePanelHost {
public:
    virtual ~CapturePanelHost() = default;
    virtual bool isVisible() const = 0;
    // Places the panel on the screen under the pointer (when it is not on screen), brings it to the front and
    // gives it the keyboard.
    virtual void present() = 0;
    virtual void dismiss() = 0;
};

// A registered system-wide shortcut; destroying it unregisters the shortcut. A desktop that answers later
// (the Wayland portal) reports through the two callbacks, on the GUI thread and never from inside
// `registerHotKey`: the trigger the desktop bound, or the sentence why there is no shortcut after all.
class HotKeyRegistration {
public:
    virtual ~HotKeyRegistration() = default;
    std::function<void(const QString& trigger)> onBound;
    std::function<void(const QString& problem)> onFailed;
};

// Registers shortcuts with the desktop. Throws an Error with the finished sentence when it cannot.
class HotKeyRegistrar {
public:
    virtual ~HotKeyRegistrar() = default;
    virtual std::unique_ptr<HotKeyRegistration> registerHotKey(
        const KeyCombo& combo, std::function<void()> action)
        = 0;
};

struct CaptureTarget {
    QString relativePath;
    QString url; // absolute path
    QString heading; // the heading setting without spaces and tabs at its ends; may be empty
    bool willCreate = false;
    friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

struct CaptureAlert {
    quint64 id = 0; // new for every alert
    QString title;
    QString message;
};

struct PendingDailyCreation {
    QDateTime date;
    QString relativePath;
    std::optional<QString> templateName;
    const QString& id() const { return relativePath; }
    friend bool operator==(const PendingDailyCreation&, const PendingDailyCreation&) = default;
};

class CaptureController final : public QObject {
    Q_OBJECT

public:
    using TargetResult = std::variant<CaptureTarget, CaptureError>;

    // Over the shared settings when none are given (they must outlive the controller).
    explicit CaptureController(CaptureSettings* settings = nullptr, QObject* parent = nullptr);
    ~CaptureController() override;

    CaptureSettings& settings() const { return *m_settings; }

    // ---- Wiring ----
    // Not owned; the workspace must outlive the controller or be unset first.
    void setWorkspace(CaptureWorkspace* workspace) { m_workspace = workspace; }
    CaptureWorkspace* workspace() const { return m_workspace; }
    void setPanel(std::unique_ptr<CapturePanelHost> panel);
    CapturePanelHost* panel() const { return m_panel.get(); }
    void setHotKeyRegistrar(std::unique_ptr<HotKeyRegistrar> registrar);
    // Told the vault-relative path of every note capture writes.
    std::function<void(const QString& relativePath)> onDidWriteNote;
    // Inserts text at the caret of the focused editor; the offset, when given, places the caret inside it.
    std::function<void(const QString& text, std::optional<qsizetype> caret)> onInsertIntoEditor;
    // Makes every editor write its pending save now (before a note is read for filing).
    std::function<void()> onFlushPendingSaves;
    // The clock and the time zone of dates (tests); default: the system clock and the host's zone.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setTimeZone(QByteArray zone) { m_zone = std::move(zone); }

    // ---- Published state (stateChanged after every change) ----
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& draft);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isShowing() const { return m_isShowing; }
    const std::optional<QString>& hotKeyProblem() const { return m_hotKeyProblem; }
    // How the desktop names the shortcut it bound, when it chose the keys itself (the Wayland portal).
    const std::optional<QString>& hotKeyTrigger() const { return m_hotKeyTrigger; }
    int focusToken() const { return m_focusToken; }
    const std::optional<PendingDailyCreation>& pendingDailyCreation() const { return m_pendingDailyCreation; }
    void cancelPendingDailyCreation();
    const std::optional<CaptureAlert>& alert() const { return m_alert; }
    void dismissAlert();
    bool hasHotKey() const { return m_hotKey != nullptr; }

    // ---- Panel and hot key ----
    // Drops the current registration and registers the stored shortcut again when it is switched on; a
    // failure's sentence goes to hotKeyProblem.
    void registerHotKey();
    // Drops the registration (while a new shortcut is recorded).
    void dropHotKey();
    void show();
    void hide(bool keepingDraft);
    // The hot key and the Capture menu: hides (keeping the draft) when showing and on screen, else shows.
    void toggle();
    // Ctrl+1 to Ctrl+3 in the panel: stores the n-th destination; false for any other number.
    bool commandDigit(int number);
    // The panel lost the keyboard: hidden, keeping the draft.
    void panelResignedKey() { hide(true); }
    // Raises an alert on a later turn of the event loop; a later report replaces it.
    void report(const QString& title, const QString& message);

    // ---- Filing ----
    // Where a capture would go now; no side effects.
    TargetResult resolveTarget() const;
    // Files the trimmed draft into the target note; a failure's sentence goes to errorMessage and the panel
    // stays with the draft.
    void file();
    // Writes a new note at the vault root from an expanded template, under the first free name ("Plan.md",
    // "Plan 2.md", ...), selects it and reports it. Returns its vault-relative path. Throws CaptureError or
    // the write's error.
    QString createNote(const QString& name, const ExpandedTemplate& expanded);
    // Writes the starter daily template "Daily.md" into the folder ("Templates" when empty) unless one is
    // there.
    void createStarterTemplate(const QString& folder);
    static QString starterTemplateText();

    // ---- Writes ----
    // The one write path of capture, daily notes and templates (an absolute path); replaces a file whole.
    void write(const QString& text, const QString& url);

    // ---- Daily notes ----
    void openDailyNote(int dayOffset);
    void stepDailyNote(int direction);
    void confirmPendingDailyCreation();
    // Writes the new daily note at the path from the daily template (or "# <title>\n\n"), unless a note is
    // there already (then nothing is written). Throws CaptureError or the read's or write's error.
    void createDailyNote(const QString& relativePath, const QDateTime& date);

Q_SIGNALS:
    void stateChanged();
    void alertChanged();

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    DailyNotes dailyNotes(const Vault& vault) const;
    void open(const DailyNotes& notes, const QDateTime& date);
    void reportNoVault();
    // Writes a note that must be new: false (nothing written) when a note is already at the path, or
    // appears at it during the write.
    bool createIfAbsent(const QString& text, const QString& url, const Vault& vault);
    void setErrorMessage(std::optional<QString> message);

    CaptureSettings* m_settings;
    CaptureWorkspace* m_workspace = nullptr;
    std::unique_ptr<CapturePanelHost> m_panel;
    std::unique_ptr<HotKeyRegistrar> m_registrar;
    std::unique_ptr<HotKeyRegistration> m_hotKey;
    std::function<QDateTime()> m_clock;
    QByteArray m_zone;

    QString m_draft;
    std::optional<QString> m_errorMessage;
    bool m_isShowing = false;
    std::optional<QString> m_hotKeyProblem;
    std::optional<QString> m_hotKeyTrigger;
    int m_focusToken = 0;
    std::optional<PendingDailyCreation> m_pendingDailyCreation;
    std::optional<CaptureAlert> m_alert;
    quint64 m_nextAlertID = 1;
};

} // namespace vesk
