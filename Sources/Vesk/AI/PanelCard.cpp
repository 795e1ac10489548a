/*
 * Builds a framed card from an icon and one or two wrapping labels, and turns left-button releases
 * and the Space, Return and Enter keys into one clicked() signal. Both kinds of input go through
 * click(), which holds the enabled check, so a click made from code obeys it too.
 */
#include "AI/PanelCard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace vesk {

PanelCard::PanelCard(const QIcon& icon, const QString& title, const QString& detail, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("panelCard"));
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this object so that the fill and border do not cascade into the child
    // labels.
    setStyleSheet(QStringLiteral("#panelCard { background: rgba(128, 128, 128, 40); border-radius: 8px; }"
                                 "#panelCard:focus { border: 1px solid palette(highlight); }"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(7);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(16, 16));
    row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    // The title turns medium only when a detail line stands below it; alone it keeps the normal
    // weight.
    if (!detail.isEmpty()) {
        QFont medium = m_title->font();
        medium.setWeight(QFont::Medium);
        m_title->setFont(medium);
        auto* detailLabel = new QLabel(detail, this);
        detailLabel->setTextFormat(Qt::PlainText);
        detailLabel->setWordWrap(true);
        QFont small = detailLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        detailLabel->setFont(small);
        detailLabel->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(detailLabel);
    }
    row->addLayout(texts, 1);
    // A frame has no text of its own for assistive tools to read.
    setAccessibleName(title);
}

QString PanelCard::title() const
{
    return m_title->text();
}

void PanelCard::click()
{
    if (isEnabled())
        Q_EMIT clicked();
}

void PanelCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
    QFrame::mouseReleaseEvent(event);
}

void PanelCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Skipping the base handler keeps the key from travelling on to the parent widget.
        click();
        return;
    }
    QFrame::keyPressEvent(event);
}

void PanelCard::changeEvent(QEvent* event)
{
    // EnabledChange also arrives when a parent is switched, so the cursor follows the effective
    // state.
    QFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace vesk
