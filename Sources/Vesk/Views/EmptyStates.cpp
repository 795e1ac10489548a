/*
 * Builds the placeholder pane for an empty note area or sidebar. Two factory functions choose the
 * object name and texts and pass them to one private constructor, which stacks an optional
 * heading, a sentence and a button. A press of the button leaves the widget only as
 * newNoteRequested, so a caller has to connect to that signal.
 */
#include "Views/EmptyStates.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

EmptyStateView* EmptyStateView::noNoteSelected(QWidget* parent)
{
    // The Mac's "press ⌘N" names Ctrl here.
    return new EmptyStateView(QStringLiteral("emptyNotePane"), tr("No note selected"),
                              tr("Pick a note in the sidebar, or press Ctrl+N."), parent);
}

EmptyStateView* EmptyStateView::emptyVault(QWidget* parent)
{
    return new EmptyStateView(QStringLiteral("emptyVault"), QString(),
                              tr("This vault has no notes yet. Your first one starts here."), parent);
}

EmptyStateView::EmptyStateView(const QString& name, const QString& heading, const QString& sentence, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    // The ground of the list and the editor it stands in for.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(10);
    // This stretch and the equal one after the button share the spare height, which keeps the
    // group vertically centred.
    column->addStretch(1);
    // Without a heading no label is made and m_heading stays null, so code that uses it must check
    // first.
    if (!heading.isEmpty()) {
        m_heading = new QLabel(heading, this);
        m_heading->setObjectName(QStringLiteral("emptyHeading"));
        m_heading->setTextFormat(Qt::PlainText);
        m_heading->setAlignment(Qt::AlignHCenter);
        QFont font = m_heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        font.setWeight(QFont::DemiBold);
        m_heading->setFont(font);
        m_heading->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(m_heading);
    }
    m_sentence = new QLabel(sentence, this);
    m_sentence->setObjectName(QStringLiteral("emptySentence"));
    m_sentence->setTextFormat(Qt::PlainText);
    m_sentence->setAlignment(Qt::AlignHCenter);
    m_sentence->setWordWrap(true);
    // Softer than body text, darker than the placeholder grey, so it stays readable on light and dark grounds.
    QPalette soft = m_sentence->palette();
    // The colour is read from Text but stored under WindowText, because that is the role a QLabel
    // draws its text with by default.
    QColor text = soft.color(QPalette::Text);
    text.setAlphaF(0.7);
    soft.setColor(QPalette::WindowText, text);
    m_sentence->setPalette(soft);
    column->addWidget(m_sentence);
    m_newNote = new QPushButton(tr("New Note"), this);
    m_newNote->setObjectName(QStringLiteral("emptyNewNote"));
    m_newNote->setAutoDefault(false);
    column->addWidget(m_newNote, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_newNote, &QPushButton::clicked, this, &EmptyStateView::newNoteRequested);
}

} // namespace vesk
