/*
 * Implements a modal sheet that asks for a name, the wording of the question before the trash is
 * emptied, and the version text. The sheet answers once, with either confirmed() or cancelled(),
 * and m_done records that it has. The two text functions don't depend on the sheet.
 */
#include "Views/SidebarSheets.h"

#include "Vault/Vault.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

SidebarNameSheet::SidebarNameSheet(const QString& title, const QString& prompt, const QString& text, const QString& confirm,
                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("nameSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* headline = new QLabel(title, this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    m_prompt = new QLabel(prompt, this);
    QFont caption = m_prompt->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_prompt->setFont(caption);
    m_field = new QLineEdit(text, this);
    m_field->setPlaceholderText(QStringLiteral("Name"));
    m_field->setMinimumWidth(260);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_confirm = new QPushButton(confirm, this);
    m_confirm->setDefault(true);
    // A focused auto-default button would take over Return; without this, tabbing to Cancel would
    // change what Return does.
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addWidget(headline);
    layout->addWidget(m_prompt);
    layout->addWidget(m_field);
    layout->addLayout(buttons);

    const auto update = [this] { m_confirm->setEnabled(!m_field->text().trimmed().isEmpty()); };
    // Called once by hand, since the initial text was set before the signal was connected.
    update();
    // textChanged also fires for setText(), so the button follows text set by code. textEdited
    // fires for typing only, so listeners don't hear of their own setText().
    connect(m_field, &QLineEdit::textChanged, this, update);
    connect(m_field, &QLineEdit::textEdited, this, &SidebarNameSheet::textEdited);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_field->text().trimmed().isEmpty() || m_done)
            return;
        // Set before the signal, so a handler that rejects the sheet doesn't bring a cancelled()
        // as well. Handlers must not delete the sheet directly, as accept() still runs on it.
        m_done = true;
        Q_EMIT confirmed();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT cancelled();
    });
}

QString SidebarNameSheet::text() const { return m_field->text(); }
void SidebarNameSheet::setText(const QString& text) { m_field->setText(text); }
QString SidebarNameSheet::prompt() const { return m_prompt->text(); }

QString emptyTrashPrompt(const std::vector<TrashedNote>& trashed, int otherItems)
{
    // Counts the entries with an indexed kind other than note. A path without a known kind counts
    // as a note.
    qsizetype pages = 0;
    for (const TrashedNote& note : trashed) {
        const auto kind = Vault::indexedKind(note.trashPath);
        if (kind && *kind != Vault::IndexedKind::note)
            ++pages;
    }
    const qsizetype notes = qsizetype(trashed.size()) - pages;
    const auto phrase = [](qsizetype count, const QString& word) {
        return QString::number(count) + word + (count == 1 ? QString() : QStringLiteral("s"));
    };
    QStringList phrases;
    // Keeps the list from being empty: without pages the notes are named even at zero, and with
    // pages the next step adds them. An empty trash gives "Delete 0 notes forever?", a single page
    // "Delete 1 web page forever?".
    if (pages == 0 || notes >= 1)
        phrases << phrase(notes, QStringLiteral(" note"));
    if (pages >= 1)
        phrases << phrase(pages, QStringLiteral(" web page"));
    if (otherItems >= 1)
        phrases << phrase(otherItems, QStringLiteral(" other item"));
    // Relies on at least one phrase being there. The last one is joined with "and", those before
    // it with commas.
    QString joined = phrases.constLast();
    if (phrases.size() > 1)
        joined = phrases.mid(0, phrases.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + joined;
    return QStringLiteral("Delete ") + joined + QStringLiteral(" forever?");
}

QString buildStamp()
{
    // Worked out at the first call and then kept, so the application version has to be set before
    // that; later changes don't show.
    static const QString stamp = [] {
        const QString version = QCoreApplication::applicationVersion();
#ifdef VESK_BUILD_NUMBER
        // QStringLiteral needs the macro to expand to a quoted string, not a bare number. An empty
        // one ends up as "dev" too.
        const QString build = QStringLiteral(VESK_BUILD_NUMBER);
#else
        const QString build;
#endif
        return (version.isEmpty() ? QStringLiteral("0.1.0") : version) + QStringLiteral(" (")
            + (build.isEmpty() ? QStringLiteral("dev") : build) + QStringLiteral(")");
    }();
    return stamp;
}

} // namespace vesk
