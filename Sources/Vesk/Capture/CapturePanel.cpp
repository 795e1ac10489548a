/*
 * Shows a capture view in a floating window and manages where it sits, how tall it is and who has
 * the keyboard before and after. The controller drives it through present() and dismiss();
 * present() records the current focus owner, which dismiss() uses to hand the keyboard back.
 * m_anchor holds the wanted top-left corner, and the resize and move handlers return the window to
 * it. Two flags mark work in progress: m_repositioning keeps the panel's own moves from being
 * handled again, and m_resigning tells dismiss() that another window has already taken the
 * keyboard.
 */
#include "Capture/CapturePanel.h"

#include "Capture/CaptureCommands.h"
#include "Capture/CaptureView.h"
#include "Capture/HotKeyDispatcher.h"
#include "Capture/X11Focus.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace vesk {

CapturePanel::CapturePanel(CaptureController* controller, DictationService* dictation, XFocus xFocus)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_controller(controller),
      m_xFocus(std::move(xFocus))
{
    // Each function is filled in separately, so a caller can replace one and keep the defaults for
    // the others. After this the three can be called without a check.
    if (!m_xFocus.current)
        m_xFocus.current = X11Focus::current;
    if (!m_xFocus.viewable)
        m_xFocus.viewable = X11Focus::viewable;
    if (!m_xFocus.set)
        m_xFocus.set = X11Focus::set;
    setObjectName(QStringLiteral("capturePanel"));
    setWindowTitle(QStringLiteral("Quick Capture"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the panel out of the windows Qt counts when it decides whether closing the last one
    // ends the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side keeps the view off the outline that paintEvent() draws.
    layout->setContentsMargins(1, 1, 1, 1);
    m_view = new CaptureView(controller, dictation, this);
    layout->addWidget(m_view);
    connect(m_view, &CaptureView::contentHeightChanged, this, &CapturePanel::fitHeight);
    // The menu's shortcut lives in the main windows, which do not have the keyboard while the panel does: the
    // panel answers it itself, so the same keys hide it again (keeping the draft).
    auto* toggle = new QShortcut(CaptureCommands::quickCaptureShortcut(), this);
    connect(toggle, &QShortcut::activated, this, [this] { m_controller->toggle(); });
    fitHeight();
}

CapturePanel::~CapturePanel() = default;

// Works in floating point and rounds at the end. For an available area of 1920 by 1040 at (0, 0)
// and a width of 580, x is 960 - 290 = 670 and y is 228.8, rounded to 229.
QPoint CapturePanel::placement(const QRect& available, int panelWidth)
{
    const double x = available.x() + available.width() / 2.0 - panelWidth / 2.0;
    const double y = available.y() + 0.22 * available.height();
    return {int(std::lround(x)), int(std::lround(y))};
}

void CapturePanel::place()
{
    QPoint pointer = QCursor::pos();
    QList<QScreen*> candidates = QGuiApplication::screens();
    // Separate X screens each begin at (0, 0): the X server says which one holds the pointer, and only that
    // one's monitors are looked at.
    if (HotKeyDispatcher* x11 = HotKeyDispatcher::application()) {
        if (const auto where = x11->pointer()) {
            // Groups the screens by virtual desktop, in order of first appearance, and uses the X
            // screen number as an index. With A and B as siblings and C alone, the groups are {A,
            // B} and {C}, and number 1 picks C. A number beyond the groups leaves the cursor
            // position and the full screen list in use.
            QList<QList<QScreen*>> desktops;
            for (QScreen* screen : std::as_const(candidates)) {
                if (std::none_of(desktops.begin(), desktops.end(), [screen](const QList<QScreen*>& d) { return d.contains(screen); }))
                    desktops << screen->virtualSiblings();
            }
            if (where->first < desktops.size()) {
                candidates = desktops[where->first];
                pointer = where->second;
            }
        }
    }
    QScreen* screen = nullptr;
    for (QScreen* candidate : std::as_const(candidates)) {
        if (candidate->geometry().contains(pointer)) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // where it was last placed
    // Before the native window exists there is no handle, so the screen is set on the widget and
    // applies when the window is created.
    if (windowHandle())
        windowHandle()->setScreen(screen);
    else
        setScreen(screen);
    m_anchor = placement(screen->availableGeometry(), panelWidth);
    // move() can deliver a move event at once; the flag makes keepCorner() ignore it.
    m_repositioning = true;
    move(*m_anchor);
    m_repositioning = false;
}

// Activating the layout first brings its size hints up to date with the content. The height is
// taken for the fixed width where the layout supports that, and is not allowed below the layout's
// minimum.
void CapturePanel::fitHeight()
{
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(panelWidth) : sizeHint().height();
    resize(panelWidth, std::max(height, layout()->totalMinimumSize().height()));
}

void CapturePanel::present()
{
    if (!QWidget::isVisible()) {
        // What has the keyboard now gets it back when the panel closes.
        QWidget* active = QApplication::activeWindow();
        // Has to be read before show(), after which the panel itself may hold the focus. A call
        // while the panel is already visible skips this block and so keeps the first origin and
        // position.
        m_origin = {active == this ? nullptr : active, m_xFocus.current()};
        fitHeight();
        place();
        show();
    }
    raise();
    activateWindow();
    // Focus-stealing prevention lets a window be activated with the time of the user's key press.
    HotKeyDispatcher* x11 = HotKeyDispatcher::application();
    // A time of 0 is taken to mean that no key press was recorded, and the request is left out.
    if (x11 && x11->lastPressTime() != 0)
        x11->requestActivation(quint32(winId()), x11->lastPressTime());
}

void CapturePanel::dismiss()
{
    // Cleared before hide(), so that the loss of activation that hiding causes is not taken in
    // changeEvent() for the user switching windows.
    m_wasActive = false;
    const bool wasVisible = QWidget::isVisible();
    hide();
    // Visibility was read before hide(), so dismissing an already hidden panel does not move the
    // focus. Neither does a dismissal that happens because another window took over.
    if (wasVisible && !m_resigning)
        giveFocusBack();
    m_origin = {};
}

void CapturePanel::giveFocusBack()
{
    const auto veskWindowOf = [this](quint32 id) -> QWidget* {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // internalWinId() only reads an existing id, whereas winId() would create a native
            // window for widgets that have none.
            if (window != this && window->isWindow() && window->internalWinId() == WId(id))
                return window;
        }
        return nullptr;
    };
    const FocusReturn::Target target = FocusReturn::decide(m_origin, veskWindowOf, m_xFocus.viewable);
    switch (target.kind) {
    case FocusReturn::Target::Kind::nothing:
        break;
    case FocusReturn::Target::Kind::veskWindow:
        target.window->raise();
        target.window->activateWindow();
        break;
    case FocusReturn::Target::Kind::xFocus:
        m_xFocus.set(target.xFocus);
        break;
    }
}

// Puts the window back on its anchor after it was moved or resized from outside, even by one
// pixel. The flag stops the move made here from calling this again through moveEvent(). Before the
// first place(), or while hidden, there is nothing to hold.
void CapturePanel::keepCorner()
{
    if (m_repositioning || !m_anchor || !QWidget::isVisible())
        return;
    if (std::abs(pos().x() - m_anchor->x()) > 0 || std::abs(pos().y() - m_anchor->y()) > 0) {
        m_repositioning = true;
        move(*m_anchor);
        m_repositioning = false;
    }
}

void CapturePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    keepCorner();
}

void CapturePanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    keepCorner();
}

// Reacts only to a loss of activation that follows a gain. A window just shown may get an
// activation change before it becomes active, and m_wasActive keeps that from hiding it.
void CapturePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        m_wasActive = true;
    } else if (m_wasActive && QWidget::isVisible()) {
        // Clicking into another window hides the panel; the text waits for the next show.
        m_wasActive = false;
        // Set around the controller call so that a dismiss() made during it leaves the focus with
        // the window the user chose.
        m_resigning = true;
        m_controller->panelResignedKey();
        m_resigning = false;
    }
}

void CapturePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel pen on whole pixels: at a width of 580 the path
    // runs from 0.5 to 579.5 and the line covers the outermost pixels without being clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(245);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(shape);
}

} // namespace vesk
