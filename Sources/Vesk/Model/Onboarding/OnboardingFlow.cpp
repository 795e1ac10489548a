/*
 * Drives the first-run steps from the footer's buttons and keeps the folder's problem in line with
 * the workspace's vault. Each vaultChanged leads to followVault(), which starts a background check
 * only for a different folder; the result returns to the GUI thread, and changed() tells the view
 * to read labels and enablement again.
 */
#include "Model/Onboarding/OnboardingFlow.h"

#include "Model/Workspace/Workspace.h"

#include <QFutureWatcher>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

OnboardingFlow::OnboardingFlow(Workspace* workspace, FolderFileTests tests, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_tests(std::move(tests))
{
    if (m_workspace)
        connect(m_workspace, &Workspace::vaultChanged, this, &OnboardingFlow::followVault);
    followVault();
}

QString OnboardingFlow::primaryLabel() const
{
    switch (m_step) {
    case Step::welcome: return QStringLiteral("Get Started");
    case Step::vault:
        return m_workspace && m_workspace->vault() ? QStringLiteral("Continue") : QStringLiteral("Choose Folder\u2026");
    case Step::ai: return QStringLiteral("Continue");
    case Step::ready: return QStringLiteral("Start Writing");
    }
    return QString();
}

bool OnboardingFlow::primaryEnabled() const
{
    return !(m_step == Step::vault && m_workspace && m_workspace->vault() && m_problem && m_problem->blocksContinue);
}

void OnboardingFlow::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT changed();
}

void OnboardingFlow::back()
{
    // Relies on the declaration order of Step: from ready (3) this gives ai (2), and the guard
    // keeps welcome (0) from going below zero.
    if (m_step != Step::welcome)
        setStep(Step(int(m_step) - 1));
}

void OnboardingFlow::skip()
{
    if (m_step == Step::ai)
        setStep(Step::ready);
}

void OnboardingFlow::primary()
{
    if (!primaryEnabled())
        return;
    switch (m_step) {
    case Step::welcome: setStep(Step::vault); break;
    case Step::vault:
        // With no vault open the step stays put. Once a folder is chosen, vaultChanged refreshes
        // the label to Continue, and a second press moves on.
        if (m_workspace && m_workspace->vault())
            setStep(Step::ai);
        else if (m_workspace)
            m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference);
        break;
    case Step::ai: setStep(Step::ready); break;
    case Step::ready: finish(); break;
    }
}

void OnboardingFlow::finish()
{
    if (!m_workspace)
        return;
    const QString& file = m_workspace->settingsFile();
    {
        // The inner scope destroys the QSettings, which writes the value out, before finished() is
        // emitted.
        const std::unique_ptr<QSettings> settings = file.isEmpty() ? std::make_unique<QSettings>()
                                                                   : std::make_unique<QSettings>(file, QSettings::IniFormat);
        settings->setValue(QStringLiteral("vesk.onboarded"), true);
    }
    Q_EMIT finished();
    m_workspace->setProperty("needsOnboarding", false);
}

void OnboardingFlow::followVault()
{
    std::optional<QString> root;
    if (m_workspace && m_workspace->vault())
        root = m_workspace->vault()->root();
    // The flag tells the first call apart from a repeat, since both roots are empty when no vault
    // is open.
    if (m_checkStarted && root == m_checkedRoot) {
        Q_EMIT changed(); // the same folder: only the labels may differ (nothing is tested again)
        return;
    }
    m_checkStarted = true;
    m_checkedRoot = root;
    checkFolder();
    Q_EMIT changed();
}

void OnboardingFlow::checkFolder()
{
    if (!m_checkedRoot) {
        m_problem.reset();
        return;
    }
    const QString path = *m_checkedRoot;
    auto* watcher = new QFutureWatcher<std::optional<FolderProblem>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        // Only a result for the folder open now counts: a check of a folder the user has since left is dropped.
        if (!m_workspace || !m_workspace->vault() || m_workspace->vault()->root() != path)
            return;
        m_problem = watcher->future().result();
        Q_EMIT changed();
    });
    // The worker gets its own copies of the tests and path, so it touches no member while the GUI
    // thread goes on. The vesk:: prefix is needed because the member checkFolder() hides the free
    // function.
    watcher->setFuture(QtConcurrent::run([tests = m_tests, path] { return vesk::checkFolder(path, tests); }));
}

} // namespace vesk
