/*
 * Builds the plain pages shown while a document downloads or when it cannot be opened. Both page
 * builders centre their content between two stretches and take their grey text from one label
 * helper. Widgets that change later are handed back through pointer arguments, so the caller can
 * update them without searching the page. The pages hold no state and connect no signals.
 */
#include "Views/PhasePages.h"

#include "Views/SymbolIcon.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::phasepages {

QLabel* secondaryLabel(const QString& text, QWidget* parent, bool caption)
{
    auto* label = new QLabel(text, parent);
    // Names and messages are shown literally; with Qt's automatic format, text that looks like
    // HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (caption) {
        QFont font = label->font();
        // A caption is 85% of the normal size, so 10 pt becomes 8.5 pt.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

QWidget* filledPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    // A plain child widget paints no background of its own, so without this the Base role would
    // have no visible effect.
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    return page;
}

QWidget* downloadingPage(QWidget* parent, const QString& name, bool filled, QLabel** nameLabel)
{
    QWidget* page = filled ? filledPage(parent) : new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* progress = new QProgressBar(page);
    // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addWidget(secondaryLabel(QCoreApplication::translate("PhasePages", "Downloading from the sync service…"),
                                     page),
                      0, Qt::AlignHCenter);
    QLabel* caption = secondaryLabel(name, page, true);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    if (nameLabel)
        *nameLabel = caption;
    return page;
}

// Both output pointers are written unconditionally and must not be null, unlike nameLabel above.
// The description starts empty and the button unconnected; the caller supplies the text and the
// action.
QWidget* unavailablePage(QWidget* parent, const QString& title, QLabel** description, QPushButton** tryAgain)
{
    QWidget* page = filledPage(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* symbol = new QLabel(page);
    const QIcon icon = SymbolIcon::icon(QStringLiteral("exclamationmark.triangle"));
    // Without an icon the label simply stays empty and the heading still explains the page.
    if (!icon.isNull())
        symbol->setPixmap(icon.pixmap(32, 32));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, page);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    *description = secondaryLabel(QString(), page);
    (*description)->setWordWrap(true);
    (*description)->setAlignment(Qt::AlignHCenter);
    (*description)->setMaximumWidth(420);
    layout->addWidget(*description, 0, Qt::AlignHCenter);
    *tryAgain = new QPushButton(QCoreApplication::translate("PhasePages", "Try Again"), page);
    layout->addWidget(*tryAgain, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

} // namespace vesk::phasepages
