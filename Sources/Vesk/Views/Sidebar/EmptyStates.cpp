#include "Views/Sidebar/EmptyStates.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

EmptyStateView* EmptyStateView::emptyVault(QWidget* parent)
{
    return new EmptyStateView(QStringLiteral("emptyVault"), tr("This vault has no notes yet. Your first one starts here."),
                              parent);
}

EmptyStateView::EmptyStateView(const QString& name, const QString& sentence, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    // The ground of the list and the editor it stands in for.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(10);
    column->addStretch(1);
    m_sentence = new QLabel(sentence, this);
    m_sentence->setObjectName(QStringLiteral("emptySentence"));
    m_sentence->setTextFormat(Qt::PlainText);
    m_sentence->setAlignment(Qt::AlignHCenter);
    m_sentence->setWordWrap(true);
    // Softer than body text, darker than the placeholder grey, so it stays readable on light and dark grounds.
    // (A style sheet: a palette colour loses its opacity once any style sheet styles the window.)
    const QColor text = m_sentence->palette().color(QPalette::Text);
    m_sentence->setStyleSheet(
        QStringLiteral("color: rgba(%1, %2, %3, 70%);").arg(text.red()).arg(text.green()).arg(text.blue()));
    column->addWidget(m_sentence);
    m_newNote = new QPushButton(tr("New Note"), this);
    m_newNote->setObjectName(QStringLiteral("emptyNewNote"));
    m_newNote->setAutoDefault(false);
    column->addWidget(m_newNote, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_newNote, &QPushButton::clicked, this, &EmptyStateView::newNoteRequested);
}

} // namespace vesk
