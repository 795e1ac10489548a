#pragma once

// The application's one settings window: a tab view with AI, Capture and About, each page 640 × 520 so the
// window keeps its size whichever tab shows. The Capture page is supplied by whoever builds the quick-capture
// settings (`setCapturePage`); until then the tab is left out. `SettingsOpener::open()` is how the rest of the
// application shows the window. Main thread only.

#include "Settings/AIStep.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QTabWidget;

namespace vesk {

class AboutView;
class Workspace;

class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageWidth = 640, pageHeight = 520;

    SettingsWindow(Workspace* workspace, AIStep::Services services = {}, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    AIStep* aiStep() const { return m_ai; }
    AboutView* about() const { return m_about; }
    // Adds the Capture tab between AI and About with this page (the window takes it).
    void setCapturePage(QWidget* page);

private:
    QWidget* framed(QWidget* page);

    QTabWidget* m_tabs = nullptr;
    AIStep* m_ai = nullptr;
    AboutView* m_about = nullptr;
};

namespace SettingsOpener {
// Shows the settings window and brings it to the front, through the opener the application installed; does
// nothing when there is none.
void open();
// Installs how `open` shows the window (empty: nothing).
void setOpener(std::function<void()> opener);
} // namespace SettingsOpener

} // namespace vesk
