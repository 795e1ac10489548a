/*
 * Shows an image as a label inside a top-level scroll area. `show` closes the previous panel,
 * reads the file, gets the window size from `contentSize` and from that the starting zoom from
 * `initialZoom`, then records the new panel in `slot`. A panel deletes itself when closed and the
 * guarded pointer in `slot` then turns null, so nothing here deletes a panel by hand.
 */
#include "Editor/ImageLightbox.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QWheelEvent>

namespace vesk::ImageLightbox {
namespace {

// A scrollable image that zooms between 0.2 and 10 with Ctrl+wheel; Esc closes the window.
class LightboxPanel final : public QScrollArea {
public:
    LightboxPanel(const QImage& image, double zoom) : m_image(image)
    {
        setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        setAttribute(Qt::WA_DeleteOnClose);
        m_label = new QLabel;
        // The label keeps the full-size pixmap and scales it while painting, so a zoom step only
        // resizes the label and repeated steps lose no detail.
        m_label->setScaledContents(true);
        m_label->setPixmap(QPixmap::fromImage(image));
        setWidget(m_label);
        setZoom(zoom);
    }

    void setZoom(double zoom)
    {
        // The starting zoom passes through here as well, so a computed 0.1 becomes 0.2.
        m_zoom = std::clamp(zoom, 0.2, 10.0);
        m_label->resize((QSizeF(m_image.size()) * m_zoom).toSize());
    }
    double zoom() const { return m_zoom; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QScrollArea::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (event->modifiers() & Qt::ControlModifier) {
            // Steps multiply, so one in and one out cancel within the bounds: 1 becomes 1.1 and
            // then 1 again.
            setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1));
            return;
        }
        QScrollArea::wheelEvent(event);
    }

private:
    QImage m_image;
    QLabel* m_label = nullptr;
    double m_zoom = 1;
};

QPointer<QWidget>& slot()
{
    static QPointer<QWidget> shown;
    return shown;
}

} // namespace

QSizeF contentSize(QSizeF image, QSizeF screen)
{
    // The minimum is applied last and wins over the screen share. A 4000 x 200 image on a 1920 x
    // 1080 screen gives 1728 x 240.
    return QSizeF(std::max(std::min(image.width(), 0.9 * screen.width()), 320.0),
                  std::max(std::min(image.height(), 0.9 * screen.height()), 240.0));
}

double initialZoom(QSizeF image, QSizeF content)
{
    if (image.width() <= content.width() && image.height() <= content.height())
        return 1;
    // The tighter side decides: 4000 x 200 in 1728 x 240 gives min(0.432, 1.2) = 0.432. The lower
    // bound of 1 keeps an empty side from dividing by zero.
    return std::min(content.width() / std::max(image.width(), 1.0), content.height() / std::max(image.height(), 1.0));
}

QWidget* current()
{
    return slot().data();
}

void show(const QString& path)
{
    if (QWidget* previous = slot().data())
        previous->close();
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the sizes computed below are those of the
    // upright image.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSizeF screenSize = screen ? QSizeF(screen->availableGeometry().size()) : QSizeF(1200, 800);
    const QSizeF content = contentSize(QSizeF(image.size()), screenSize);
    auto* panel = new LightboxPanel(image, initialZoom(QSizeF(image.size()), content));
    panel->setWindowTitle(QFileInfo(path).fileName());
    panel->resize(content.toSize());
    if (screen)
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    slot() = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

} // namespace vesk::ImageLightbox
