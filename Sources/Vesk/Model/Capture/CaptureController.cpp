/*
 * Keeps the state behind quick capture and announces changes to it by signal. A hot-key press is
 * queued to the controller's thread and ends in toggle, which picks show or hide from both the
 * stored flag and the panel's real visibility. Alerts are likewise queued, so a caller never sees
 * one appear during its own call. New notes go through createIfAbsent, which checks the path and
 * then hands over to write.
 */
#include "Model/Capture/CaptureController.h"

#include "Model/Session/VaultSession.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultWriteError.h"

namespace vesk {

CaptureController::CaptureController(CaptureSettings* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings ? settings : &CaptureSettings::shared())
{
}

CaptureController::~CaptureController() = default;

void CaptureController::setPanel(std::unique_ptr<CapturePanelHost> panel)
{
    m_panel = std::move(panel);
}

void CaptureController::setHotKeyRegistrar(std::unique_ptr<HotKeyRegistrar> registrar)
{
    // The old registration goes before the registrar that made it is destroyed.
    m_hotKey.reset();
    m_registrar = std::move(registrar);
}

void CaptureController::setDraft(const QString& draft)
{
    // Setting the same text again emits nothing, so a view that writes its text back on
    // stateChanged does not start a loop.
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT stateChanged();
}

void CaptureController::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT stateChanged();
}

void CaptureController::cancelPendingDailyCreation()
{
    m_pendingDailyCreation.reset();
    Q_EMIT stateChanged();
}

void CaptureController::dismissAlert()
{
    m_alert.reset();
    Q_EMIT alertChanged();
}

// ---- Hot key ----

void CaptureController::registerHotKey()
{
    // The old shortcut is released before the new one is requested, so registering the same keys
    // again does not compete with itself. Problem and trigger are cleared too, leaving no stale
    // state when the shortcut is switched off.
    m_hotKey.reset();
    m_hotKeyProblem.reset();
    m_hotKeyTrigger.reset();
    if (m_settings->hotKeyEnabled() && m_registrar) {
        // The press may arrive on another thread; the toggle runs on this one, if the controller still
        // exists.
        QPointer<CaptureController> self(this);
        try {
            m_hotKey = m_registrar->registerHotKey(m_settings->hotKey(), [self] {
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self)
                            self->toggle();
                    },
                    Qt::QueuedConnection);
            });
        } catch (const std::exception& error) {
            // A failed registration leaves m_hotKey null, so the callbacks below are not attached
            // and only the problem is shown.
            m_hotKeyProblem = describeError(error);
        }
        if (HotKeyRegistration* registration = m_hotKey.get()) {
            registration->onBound = [this](const QString& trigger) {
                // An empty trigger counts as no name from the desktop.
                m_hotKeyTrigger = trigger.isEmpty() ? std::nullopt : std::optional<QString>(trigger);
                Q_EMIT stateChanged();
            };
            registration->onFailed = [this, registration](const QString& problem) {
                m_hotKeyProblem = problem;
                m_hotKeyTrigger.reset();
                // The registration is inside its own callback: it is dropped on a later turn.
                QMetaObject::invokeMethod(
                    this,
                    [this, registration] {
                        // Another registerHotKey may have run before this queued call; the
                        // comparison keeps it from dropping the newer registration.
                        if (m_hotKey.get() == registration)
                            m_hotKey.reset();
                    },
                    Qt::QueuedConnection);
                Q_EMIT stateChanged();
            };
        }
    }
    Q_EMIT stateChanged();
}

void CaptureController::dropHotKey()
{
    // The registrar stays, so a later registerHotKey can bind again.
    m_hotKey.reset();
}

// ---- Panel ----

void CaptureController::show()
{
    // A panel already on screen is only brought forward: its error message and focus token stay. A
    // flag left set while the panel is gone falls through to a full opening.
    if (m_isShowing && m_panel && m_panel->isVisible()) {
        m_panel->present();
        return;
    }
    m_errorMessage.reset();
    m_focusToken += 1;
    m_isShowing = true;
    if (m_panel)
        m_panel->present();
    Q_EMIT stateChanged();
}

void CaptureController::hide(bool keepingDraft)
{
    // Either sign of showing is enough to go on, so a visible panel is dismissed even when the
    // flag is already clear.
    if (!m_isShowing && !(m_panel && m_panel->isVisible()))
        return;
    m_isShowing = false;
    if (!keepingDraft) {
        m_draft.clear();
        m_errorMessage.reset();
    }
    if (m_panel)
        m_panel->dismiss();
    Q_EMIT stateChanged();
}

void CaptureController::toggle()
{
    if (m_isShowing && m_panel && m_panel->isVisible())
        hide(true);
    else
        show();
}

bool CaptureController::commandDigit(int number)
{
    // Digits count from 1 and the array from 0, so 1 picks the first destination; the range check
    // keeps the index inside the array.
    if (number < 1 || number > int(CaptureDestinations::all.size()))
        return false;
    m_settings->setDestination(CaptureDestinations::all[std::size_t(number - 1)]);
    return true;
}

void CaptureController::report(const QString& title, const QString& message)
{
    // The id is taken at the call, not on delivery, so two reports with the same words still
    // differ.
    const CaptureAlert alert {m_nextAlertID++, title, message};
    // Published on a later turn, never during the caller's own update.
    QMetaObject::invokeMethod(
        this,
        [this, alert] {
            m_alert = alert;
            Q_EMIT alertChanged();
        },
        Qt::QueuedConnection);
}

// ---- Writes ----

void CaptureController::write(const QString& text, const QString& url)
{
    // Without a workspace, or with one that has no session, the file is written directly.
    if (VaultSession* session = m_workspace ? m_workspace->session() : nullptr)
        session->write(text, url);
    else
        CoordinatedIO::write(text, url);
}

bool CaptureController::createIfAbsent(const QString& text, const QString& url, const Vault& vault)
{
    const std::optional<QString> relative = vault.relativePath(url);
    // A path outside the vault also returns false, with nothing written.
    if (!relative || !CapturePath::existingSpellings(vault.root(), *relative).isEmpty())
        return false;
    try {
        // A file that appears between the look above and the write is not replaced: the write creates a
        // missing file without replacing and reports the name as taken.
        write(text, url);
    } catch (const VaultWriteError& error) {
        if (error.kind() == VaultWriteError::Kind::alreadyExists)
            return false;
        // Only a taken name is an ordinary outcome; other write errors reach the caller.
        throw;
    }
    return true;
}

} // namespace vesk
