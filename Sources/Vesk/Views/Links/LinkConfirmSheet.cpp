/*
 * Builds the dialog that asks before one link is inserted into another note, together with its
 * wording. The constructor reads a PendingLink once: it shows the line as it is, the changed line
 * if there is a preview, and a sentence chosen by noteText(). The preview flag also decides
 * whether the insert button works and how the sentence is coloured. The dialog writes nothing
 * itself; it ends as accepted or rejected, and LinksPane passes that answer on to its model.
 */
#include "Views/Links/LinkConfirmSheet.h"

#include "Markdown/UnicodeText.h"
#include "Views/SymbolIcon.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Makes one captioned block of the change box. The label is both the caption and the key for the
// body's object name: "Now" gives nowText and every other label gives afterText, so rewording
// "Now" at the call would change that name too.
QWidget* linkSheetBlock(const QString& label, const QString& text, bool secondary, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = new QLabel(label.toUpper(), block);
    QFont captionFont = caption->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.8);
    captionFont.setWeight(QFont::DemiBold);
    caption->setFont(captionFont);
    // Disabled only for the dimmed colour; a caption takes no input.
    caption->setEnabled(false);
    // Only the displayed copy is trimmed. An indented list item appears without its indentation,
    // while the edit itself is untouched.
    auto* body = new QLabel(unicode::trimmedWhitespaceAndNewlines(text), block);
    body->setObjectName(label == QLatin1String("Now") ? QStringLiteral("nowText") : QStringLiteral("afterText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    body->setFont(mono);
    body->setWordWrap(true);
    // The line comes from a note and may contain tags. QLabel would otherwise guess the format and
    // could render them instead of showing the characters.
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary)
        body->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    column->addWidget(body);
    return block;
}

} // namespace

QString LinkConfirmSheet::description(const PendingLink& edit)
{
    return QStringLiteral("Vesk will change one line of \u201C") + edit.mention.sourceTitle + QStringLiteral("\u201D (")
        + edit.mention.sourcePath + QStringLiteral(", line ") + QString::number(edit.mention.line + 1) + QStringLiteral(").");
}

// The order sets the priority. A refusal is the most specific reason and wins over everything,
// then comes a missing preview, and only an edit that can be shown gets a sentence about undoing
// it.
QString LinkConfirmSheet::noteText(const PendingLink& edit, bool undoAvailable)
{
    if (edit.refusal)
        return *edit.refusal;
    if (!edit.previewAvailable)
        return QStringLiteral("This mention has moved since Vesk listed it, so there is nothing to show you. Search for "
                              "mentions again and the line will be current.");
    if (undoAvailable)
        return QStringLiteral("Nothing else in the file changes. Press Ctrl+Z afterwards to put it back.");
    return QStringLiteral("Nothing else in the file changes. This window has no undo history, so putting it back means "
                          "editing the line yourself.");
}

// Nothing of the edit is kept after construction, so a later change to it does not reach an open
// sheet. The undo flag affects the wording alone.
LinkConfirmSheet::LinkConfirmSheet(const PendingLink& edit, bool undoAvailable, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("linkConfirmSheet"));
    setWindowTitle(tr("Insert Link"));
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* heading = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcon::icon(QStringLiteral("link.badge.plus")).pixmap(18, 18));
    auto* title = new QLabel(tr("Insert a link into another note"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    heading->addWidget(symbol);
    heading->addWidget(title, 1);
    column->addLayout(heading);

    auto* description = new QLabel(LinkConfirmSheet::description(edit), this);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    description->setTextFormat(Qt::PlainText);
    description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(description);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // A very long line scrolls inside the box instead of pushing the buttons down.
    scroll->setMaximumHeight(220);
    scroll->setFrameShape(QFrame::StyledPanel);
    auto* box = new QWidget(scroll);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(8);
    inner->addWidget(linkSheetBlock(QStringLiteral("Now"), edit.mention.context, true, box));
    if (edit.previewAvailable)
        inner->addWidget(linkSheetBlock(QStringLiteral("After"), edit.after, false, box));
    // Takes up the spare height, so the blocks stay together at the top even when "After" is left
    // out.
    inner->addStretch(1);
    scroll->setWidget(box);
    column->addWidget(scroll);

    auto* note = new QLabel(noteText(edit, undoAvailable), this);
    note->setObjectName(QStringLiteral("noteText"));
    note->setWordWrap(true);
    // The colour follows the preview and not the refusal: orange marks the case in which the
    // insert button is disabled too.
    if (!edit.previewAvailable) {
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, QColor(0xE6, 0x7E, 0x22));
        note->setPalette(palette);
    } else {
        note->setForegroundRole(QPalette::PlaceholderText);
    }
    column->addWidget(note);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_insert = buttons->addButton(tr("Insert Link"), QDialogButtonBox::AcceptRole);
    m_insert->setObjectName(QStringLiteral("insertLink"));
    m_insert->setDefault(true);
    m_insert->setEnabled(edit.previewAvailable);
    // The button's state is checked again here, so the button box cannot accept the sheet while
    // there is no preview.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_insert->isEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

} // namespace vesk
