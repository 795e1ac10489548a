#pragma once

// The AI setup, shown as the AI tab of the settings window and as a step of the first-run flow: a local
// language-model server (LM Studio or Ollama), looked for continuously while the view is on screen; the
// on-device model, which this platform does not offer; and, behind a closed disclosure, the API keys of the
// hosted providers. The view records no choice of its own: its picker only selects which server's status and
// instructions show, the keys are stored by their fields, and whatever uses a server or a key finds it
// itself.
//
// The polling starts anew (3-second pauses again) each time the view is shown and stops when it is hidden.
// Main thread only.

#include "Model/Settings/APIKeyAccess.h"
#include "Model/Settings/LocalServerPolling.h"

#include <QPointer>
#include <QScrollArea>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace vesk {

class KeyField;
class Workspace;

class AIStep final : public QScrollArea {
    Q_OBJECT
public:
    struct Services {
        LocalServerPolling::Pass probe;  // default: both local servers on the thread pool
        LocalServerPolling::Pause pause; // default: a timer
        std::shared_ptr<APIKeyAccess> keys; // default: the keyring
    };

    AIStep(Workspace* workspace, Services services, QWidget* parent = nullptr);
    explicit AIStep(Workspace* workspace, QWidget* parent = nullptr) : AIStep(workspace, Services{}, parent) {}

    LocalServerPolling& polling() { return *m_polling; }
    LocalServerProbe::Kind selected() const { return m_selected; }
    void select(LocalServerProbe::Kind kind);
    bool keysShown() const { return m_showKeys; }
    void setKeysShown(bool shown);
    // The status row's main text, as shown.
    QString statusText() const;
    QString modelsText() const;
    KeyField* keyField(const QString& account) const;

    // The privacy note of the key section, worded for whether the vault holds saved web pages.
    static QString privacyNote(bool vaultHasDocuments);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildLocalModelCard(QWidget* parent);
    QWidget* buildOnDeviceCard(QWidget* parent);
    QWidget* buildKeyCard(QWidget* parent);
    void followStatus();
    void followSelection();
    void followDocuments();

    QPointer<Workspace> m_workspace;
    Services m_services;
    LocalServerPolling* m_polling = nullptr;
    LocalServerProbe::Kind m_selected = LocalServerProbe::Kind::lmStudio;
    bool m_showKeys = false;

    QButtonGroup* m_picker = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_statusDot = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_modelsText = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_serverLine = nullptr;
    QWidget* m_stepsBox = nullptr;
    QVBoxLayout* m_steps = nullptr;
    QLabel* m_link = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_keySection = nullptr;
    QLabel* m_privacy = nullptr;
    QList<KeyField*> m_keyFields;
};

} // namespace vesk
