/*
 * Builds the tabbed settings window and holds the hook through which other code opens it. Each
 * page passes through framed, which fixes its size and wraps it before it becomes a tab. The
 * opener is separate from the window class: open runs whatever function setOpener last stored, so
 * callers need no pointer to a window.
 */
#include "Settings/SettingsWindow.h"

#include "Settings/AboutView.h"

#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vesk {

SettingsWindow::SettingsWindow(Workspace* workspace, AIStep::Services services, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_ai = new AIStep(workspace, std::move(services));
    m_about = new AboutView();
    // The nested fromTheme calls are fallbacks, used in turn when the icon theme lacks the name
    // before them.
    m_tabs->addTab(framed(m_ai),
                   QIcon::fromTheme(QStringLiteral("tools-wizard"),
                                    QIcon::fromTheme(QStringLiteral("applications-science"),
                                                     QIcon::fromTheme(QStringLiteral("starred")))),
                   QStringLiteral("AI"));
    m_tabs->addTab(framed(m_about), QIcon::fromTheme(QStringLiteral("help-about")), QStringLiteral("About"));
    layout->addWidget(m_tabs);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* SettingsWindow::framed(QWidget* page)
{
    // Every page is exactly 640 × 520, centred in its frame, so switching tabs never resizes the window.
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    page->setParent(frame);
    page->setFixedSize(pageWidth, pageHeight);
    layout->addWidget(page, 0, Qt::AlignCenter);
    return frame;
}

void SettingsWindow::setCapturePage(QWidget* page)
{
    // Index 1 lies just after AI and pushes About one place to the right.
    m_tabs->insertTab(1, framed(page), QIcon::fromTheme(QStringLiteral("media-flash")), QStringLiteral("Capture"));
}

namespace SettingsOpener {

namespace {
// A local static is constructed on first use, so setOpener works even when called during static
// initialisation elsewhere.
std::function<void()>& installedOpener()
{
    static std::function<void()> opener;
    return opener;
}
} // namespace

void open()
{
    // Calling an empty std::function throws, so it is tested first.
    if (const std::function<void()>& opener = installedOpener())
        opener();
}

void setOpener(std::function<void()> opener) { installedOpener() = std::move(opener); }

} // namespace SettingsOpener

} // namespace vesk
