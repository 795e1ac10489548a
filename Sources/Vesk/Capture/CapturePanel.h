#pragma once

// The floating quick-capture window: frameless, always on top, a utility window with rounded, translucent
// corners, 580 wide, its height following its content. Shown, its top sits 22 % of the available height down
// the screen under the pointer, centred, and it grows downward from that corner. X11 has no panels that take
// typing without activating their application: showing it activates Vesk (asking the window manager with the
// time of the hot-key press when one led here); losing the activation hides it and keeps the draft; hiding it
// leaves the other windows where they are. Closed by a filing, a discard or its own shortcut, it gives the
// keyboard back to what had it when it opened (FocusReturn); closed because another window took the keyboard,
// it leaves the keyboard there.

#include "Capture/FocusReturn.h"
#include "Model/Capture/CaptureController.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

namespace vesk {

class CaptureView;
class DictationService;

class CapturePanel final : public QWidget, public CapturePanelHost {
    Q_OBJECT

public:
    static constexpr int panelWidth = 580;

    // The X input focus as the panel reads and gives it; by default the application's X connection
    // (X11Focus), which answers nothing off X11.
    struct XFocus {
        std::function<std::optional<quint32>()> current;
        std::function<bool(quint32)> viewable;
        std::function<void(quint32)> set;
    };

    explicit CapturePanel(CaptureController* controller, DictationService* dictation = nullptr, XFocus xFocus = {});
    ~CapturePanel() override;

    CaptureView* view() const { return m_view; }
    std::optional<QPoint> anchorTopLeft() const { return m_anchor; }

    // The top-left corner on a screen with this available area: centred, 22 % of the height down.
    static QPoint placement(const QRect& available, int panelWidth);

    // CapturePanelHost
    bool isVisible() const override { return QWidget::isVisible(); }
    void present() override;
    void dismiss() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void place();
    void fitHeight();
    void keepCorner();
    void giveFocusBack();

    CaptureController* m_controller;
    CaptureView* m_view;
    std::optional<QPoint> m_anchor;
    bool m_repositioning = false;
    bool m_wasActive = false;
    // Set while the panel hides because another window took the keyboard.
    bool m_resigning = false;
    XFocus m_xFocus;
    FocusReturn::Origin m_origin;
};

} // namespace vesk
