/*
 * Shows a modal dialog around a shared title proposal and applies the user's answer to the
 * workspace. The proposal's signals and the field's edits lead to update(), which derives what is
 * visible, the hint and the enabled button from the proposal, the draft and the last failure. A
 * suggestion enters through fillFromSuggestion(), then counts as an ordinary draft. From there
 * use() renames the note and closes the sheet or keeps it open with a failure, while
 * keepUntitled() and Escape go through reject(), which records the decline first.
 */
#include "Views/Sheets/TitleProposalSheet.h"

#include "Model/Workspace/Workspace.h"
#include "Model/Workspace/WorkspaceTitles.h"
#include "Views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Compares whole relative paths and returns a pointer into the workspace's list, or null when no
// note has that path. The pointer is good only while that list stays unchanged, so use() looks the
// note up again after a reload.
const Note* titleSheetNoteAt(const Workspace& workspace, const QString& path)
{
    for (const Note& note : workspace.notes())
        if (note.relativePath == path)
            return &note;
    return nullptr;
}

} // namespace

// Builds the widgets first and connects them afterwards, because update() touches the loading row,
// field, hint and button without null checks. The sheet shares ownership of the proposal but only
// watches the workspace, which may be destroyed while the sheet is open.
TitleProposalSheet::TitleProposalSheet(std::shared_ptr<TitleProposal> proposal, Workspace* workspace, QWidget* parent)
    : QDialog(parent), m_proposal(std::move(proposal)), m_workspace(workspace)
{
    setObjectName(QStringLiteral("titleProposalSheet"));
    setWindowTitle(QStringLiteral("Name this note?"));
    setModal(true);
    setFixedWidth(440);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* symbol = new QLabel(this);
    const int symbolSize = QFontMetrics(font()).height() + 4;
    symbol->setPixmap(SymbolIcon::icon(QStringLiteral("sparkles")).pixmap(symbolSize, symbolSize));
    header->addWidget(symbol);
    auto* headline = new QLabel(QStringLiteral("Name this note?"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    header->addWidget(headline);
    header->addStretch(1);
    layout->addLayout(header);

    auto* explanation = new QLabel(QStringLiteral("\u201C") + m_proposal->noteName()
                                       + QStringLiteral("\u201D has no title yet. Vesk suggested one from what you "
                                                        "wrote \u2014 use it, change it, or keep Untitled."),
                                   this);
    explanation->setObjectName(QStringLiteral("titleProposalExplanation"));
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation);

    m_loadingRow = new QWidget(this);
    m_loadingRow->setFixedHeight(22);
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    auto* spinner = new QProgressBar(m_loadingRow);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    loading->addWidget(spinner);
    auto* thinking = new QLabel(QStringLiteral("Thinking of a title\u2026"), m_loadingRow);
    thinking->setForegroundRole(QPalette::PlaceholderText);
    loading->addWidget(thinking);
    loading->addStretch(1);
    layout->addWidget(m_loadingRow);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("titleField"));
    m_field->setPlaceholderText(QStringLiteral("Title"));
    layout->addWidget(m_field);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("titleHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_keep = new QPushButton(QStringLiteral("Keep Untitled"), this);
    // Push buttons in a dialog are auto-default, so a focused "Keep Untitled" would otherwise take
    // over Return from "Use Title".
    m_keep->setAutoDefault(false);
    buttons->addWidget(m_keep);
    m_useButton = new QPushButton(QStringLiteral("Use Title"), this);
    m_useButton->setDefault(true);
    buttons->addWidget(m_useButton);
    layout->addLayout(buttons);

    connect(m_keep, &QPushButton::clicked, this, &TitleProposalSheet::keepUntitled);
    connect(m_useButton, &QPushButton::clicked, this, &TitleProposalSheet::use);
    // Return in the field renames only while the title is usable; the default button is the same action.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (canUse())
            use();
    });
    // textChanged also fires for setText(), so a suggestion put in by code enables the button just
    // as typing does.
    connect(m_field, &QLineEdit::textChanged, this, &TitleProposalSheet::update);
    // With the sheet as context object the connection ends with it, even if another owner keeps
    // the proposal alive.
    connect(m_proposal.get(), &TitleProposal::suggestionChanged, this, [this] {
        fillFromSuggestion();
        update();
    });
    connect(m_proposal.get(), &TitleProposal::loadingChanged, this, &TitleProposalSheet::update);
    // The suggestion may have arrived before these connections existed, in which case no signal
    // would bring it in.
    fillFromSuggestion();
    update();
}

QString TitleProposalSheet::draft() const { return m_field->text(); }

bool TitleProposalSheet::canUse() const { return !m_proposal->loading() && !draft().trimmed().isEmpty(); }

bool TitleProposalSheet::noSuggestion() const { return !m_proposal->loading() && !m_proposal->suggestion(); }

// The order decides which line wins: loading silences everything, a failed rename comes before the
// missing suggestion, and an available suggestion without a failure needs no hint.
QString TitleProposalSheet::hintText() const
{
    if (m_proposal->loading())
        return {};
    if (m_problem)
        return *m_problem;
    if (noSuggestion())
        return QStringLiteral("Vesk couldn't think of one \u2014 type a title or keep Untitled.");
    return {};
}

// Catches up with the proposal before the dialog appears, so the first frame shows its present
// state.
void TitleProposalSheet::showEvent(QShowEvent* event)
{
    fillFromSuggestion();
    update();
    QDialog::showEvent(event);
}

void TitleProposalSheet::fillFromSuggestion()
{
    // Only an empty draft takes the suggestion: a typed title, even of blanks, is never replaced.
    if (m_proposal->suggestion() && m_field->text().isEmpty())
        m_field->setText(*m_proposal->suggestion());
}

// Hides QWidget::update(): this one recomputes the widgets' state and does not merely schedule a
// repaint. It can be called at any time after construction, since it derives everything afresh.
void TitleProposalSheet::update()
{
    const bool loading = m_proposal->loading();
    m_loadingRow->setVisible(loading);
    m_field->setVisible(!loading);
    const QString hint = hintText();
    m_hint->setText(hint);
    // A hidden label takes no room in the layout, so the sheet has no gap under the field when
    // there is nothing to say.
    m_hint->setVisible(!loading && !hint.isEmpty());
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText,
                     m_problem ? QColor(Qt::red) : this->palette().color(QPalette::PlaceholderText));
    m_hint->setPalette(palette);
    m_useButton->setEnabled(canUse());
}

// Checks the conditions of canUse() itself, since callers can reach it without the button. The
// rest runs in order: find the note, rename it, then close or show the failure.
void TitleProposalSheet::use()
{
    const QString title = draft().trimmed();
    if (m_proposal->loading() || title.isEmpty())
        return;
    // The workspace is gone, so there is neither a note to rename nor a place to record a decline;
    // the dialog just closes as rejected.
    if (!m_workspace) {
        done(QDialog::Rejected);
        return;
    }
    Workspace& workspace = *m_workspace;
    const QString path = m_proposal->path();
    if (!titleSheetNoteAt(workspace, path))
        workspace.reload({path}); // a note made moments ago may not be listed yet
    const Note* listed = titleSheetNoteAt(workspace, path);
    if (!listed) {
        accept(); // renamed or removed meanwhile: nothing to rename
        return;
    }
    // A copy, because `listed` points into the workspace's list, which the rename can change while
    // it still needs the note.
    const Note note = *listed;
    if (workspace.renameNote(note, title)) {
        accept();
        return;
    }
    m_problem = workspace.folderError().value_or(QStringLiteral("Couldn't rename this note."));
    // Shown here, so nowhere else: the sidebar reads the error later and finds it gone.
    workspace.setFolderError(std::nullopt);
    update();
}

void TitleProposalSheet::keepUntitled() { reject(); }

// Closing the window and Escape both arrive here in a QDialog, so they decline the title just as
// the button does. The accept() calls in use() bypass this and record no decline.
void TitleProposalSheet::reject()
{
    if (m_workspace)
        m_workspace->declineTitleProposal(m_proposal->path());
    QDialog::reject();
}

} // namespace vesk
