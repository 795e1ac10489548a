/*
 * Draws one turn of a conversation, either a question in a bubble or an answer with its failure,
 * proposal, citations and usage. The first setTurn() builds the widgets for the turn's role, and
 * that call and later ones fill them in, so the same view can be redrawn again and again while an
 * answer streams. What the turn shows is mostly decided by the turnview functions; this code maps
 * their results to text and visibility. Only the expanded states of the question and the citations
 * belong to the view, and they survive a redraw.
 */
#include "AI/TurnView.h"

#include "AI/AnswerText.h"
#include "AI/AnswerView.h"
#include "AI/FlowRow.h"
#include "Model/Assistant/ComposerModel.h"
#include "Model/Assistant/MarkdownCache.h"
#include "Model/Assistant/TurnModel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

QLabel* turnPlainLabel(QWidget* parent, qreal scale = 1.0)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // At a scale of 1 the font is left untouched, so the label goes on following its parent's
    // font.
    if (scale != 1.0) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * scale);
        label->setFont(f);
    }
    return label;
}

QToolButton* turnLinkButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont f = button->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    button->setFont(f);
    return button;
}

// A failure or note line: the message's inline Markdown is styled ("`ollama serve`" in fixed pitch), never
// shown as literal backticks or asterisks.
QLabel* turnMessageLabel(QWidget* parent, qreal scale = 1.0)
{
    QLabel* label = turnPlainLabel(parent, scale);
    // Text given to such a label is read as HTML, so it has to pass through inlineMarkdownHtml()
    // first, as drawAssistant() does for each of them.
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The rounded box a failure is shown in: an icon and the message.
QWidget* turnFailureBox(QWidget* parent, QLabel** icon, QLabel** text)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("failureBox"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box itself, so the background and radius do not spread to the icon
    // and label inside it.
    frame->setStyleSheet(QStringLiteral("#failureBox { background: rgba(128, 128, 128, 40); border-radius: 8px; }"));
    auto* box = new QHBoxLayout(frame);
    box->setContentsMargins(9, 9, 9, 9);
    box->setSpacing(7);
    *icon = new QLabel(frame);
    box->addWidget(*icon, 0, Qt::AlignTop);
    *text = turnMessageLabel(frame);
    box->addWidget(*text, 1);
    return frame;
}

} // namespace

TurnView::TurnView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Runs once per view and fixes its role. A view must not later be given a turn of the other role,
// as the widgets for that role were never made.
void TurnView::build(bool user)
{
    m_built = true;
    m_user = user;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (user) {
        column->setSpacing(2);
        auto* bubble = new QWidget(this);
        bubble->setObjectName(QStringLiteral("questionBubble"));
        bubble->setAttribute(Qt::WA_StyledBackground);
        bubble->setStyleSheet(
            QStringLiteral("#questionBubble { background: rgba(64, 128, 255, 40); border-radius: 10px; }"));
        auto* inner = new QVBoxLayout(bubble);
        inner->setContentsMargins(10, 7, 10, 7);
        m_text = new AnswerView(bubble);
        inner->addWidget(m_text);
        auto* row = new QHBoxLayout;
        // The indent on the left sets a question apart from the answers, which use the full width.
        row->addSpacing(32);
        row->addWidget(bubble, 1);
        column->addLayout(row);
        m_expand = turnLinkButton(this);
        // Flips the state and applies it at once, without waiting for the next setTurn(). A line
        // limit of 0 means no limit.
        connect(m_expand, &QToolButton::clicked, this, [this] {
            m_expanded = !m_expanded;
            m_text->setLineLimit(m_expanded ? 0 : turnview::CollapsedLines);
            m_expand->setText(turnview::expandLabel(m_question, m_expanded));
        });
        column->addWidget(m_expand, 0, Qt::AlignRight);
        m_scope = turnPlainLabel(this, 0.85);
        m_scope->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(m_scope, 0, Qt::AlignRight);
        // The members created below stay null in a question's view; drawUser() touches none of
        // them.
        return;
    }
    column->setSpacing(8);
    m_failureBox = turnFailureBox(this, &m_failureIcon, &m_failureText);
    column->addWidget(m_failureBox);

    m_text = new AnswerView(this);
    column->addWidget(m_text);
    m_progress = new QProgressBar(this);
    // Equal minimum and maximum make a busy indicator, since the length of an answer is not known
    // ahead.
    m_progress->setRange(0, 0);
    m_progress->setMaximumSize(60, 6);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_stoppedNote = turnMessageLabel(this, 0.9);
    m_stoppedNote->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_stoppedNote);
    // This icon stays the warning sign, so no member keeps it; m_failureIcon is kept because each
    // draw chooses between a stop and a warning sign.
    QLabel* laterIcon = nullptr;
    m_laterFailureBox = turnFailureBox(this, &laterIcon, &m_laterFailureText);
    laterIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    column->addWidget(m_laterFailureBox);
    m_proposal = turnPlainLabel(this, 0.9);
    m_proposal->setObjectName(QStringLiteral("proposalLabel"));
    m_proposal->setStyleSheet(
        QStringLiteral("#proposalLabel { background: rgba(64, 128, 255, 30); border-radius: 7px; "
                       "padding: 5px 8px; color: palette(link); }"));
    // The full width of the turn: a wrapped label given only its own size hint (as a left-aligned item is)
    // is laid out too narrow and too short for a longer line, such as a plan's report, and clips it.
    column->addWidget(m_proposal);
    m_reportLines = turnPlainLabel(this, 0.85);
    m_reportLines->setObjectName(QStringLiteral("planReportLines"));
    m_reportLines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_reportLines);
    m_withoutNotes = turnPlainLabel(this, 0.9);
    // The text never changes, so drawAssistant() only shows or hides this label.
    m_withoutNotes->setText(u"⚠ "_qs + turnview::withoutNotesWarning());
    m_withoutNotes->setStyleSheet(QStringLiteral("color: #c76a00;"));
    column->addWidget(m_withoutNotes);

    m_citationsToggle = turnLinkButton(this);
    // The choice is kept in m_citationsExpanded, which drawAssistant() reads, so a redraw does not
    // fold the list again.
    connect(m_citationsToggle, &QToolButton::clicked, this, [this] {
        m_citationsExpanded = !m_citationsExpanded;
        m_chips->setVisible(m_citationsExpanded);
        m_citationsToggle->setArrowType(m_citationsExpanded ? Qt::DownArrow : Qt::RightArrow);
    });
    column->addWidget(m_citationsToggle, 0, Qt::AlignLeft);
    m_chips = new QWidget(this);
    m_chipRow = new FlowRow(m_chips, 5);
    m_chips->hide();
    column->addWidget(m_chips);

    m_askAnyway = turnLinkButton(this);
    m_askAnyway->setText(turnview::askAnywayLabel());
    connect(m_askAnyway, &QToolButton::clicked, this, &TurnView::askAnywayRequested);
    column->addWidget(m_askAnyway, 0, Qt::AlignLeft);
    m_usage = turnPlainLabel(this, 0.85);
    m_usage->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_usage);
}

// May be called any number of times for the same turn. offersAskAnyway matters only for an answer;
// the transcript passes true for its last turn.
void TurnView::setTurn(const ChatTurn& turn, bool offersAskAnyway)
{
    const bool user = turn.role == ChatTurn::Role::user;
    if (!m_built)
        build(user);
    m_id = turn.id;
    if (user)
        drawUser(turn);
    else
        drawAssistant(turn, offersAskAnyway);
}

void TurnView::drawUser(const ChatTurn& turn)
{
    // Rendering is skipped while the text is unchanged, as the transcript redraws its built views
    // on every sync.
    if (turn.text != m_question) {
        m_question = turn.text;
        m_text->setRendered(InlineMarkdown::plain(turn.text));
    }
    const bool collapses = turnview::questionCollapses(turn.text);
    m_expand->setVisible(collapses);
    m_expand->setText(turnview::expandLabel(turn.text, m_expanded));
    // The limit applies only to a question long enough to collapse that the user has not expanded;
    // otherwise 0 lifts it.
    m_text->setLineLimit(collapses && !m_expanded ? turnview::CollapsedLines : 0);
    m_scope->setText(ComposerModel::title(turn.scope));
}

void TurnView::drawAssistant(const ChatTurn& turn, bool offersAskAnyway)
{
    const turnview::MainContent main = turnview::mainContent(turn);
    const bool boxed = main.kind == turnview::MainContent::Kind::failureBox;
    m_failureBox->setVisible(boxed);
    m_text->setVisible(!boxed);
    // Hidden first because only a finished answer shows them again. Without this, a turn that
    // becomes boxed or starts streaming would keep an earlier proposal or report.
    m_proposal->hide();
    m_reportLines->hide();
    if (boxed) {
        m_failureText->setText(inlineMarkdownHtml(main.failureMessage));
        const QIcon icon = main.stoppedIcon ? style()->standardIcon(QStyle::SP_MediaStop)
                                            : style()->standardIcon(QStyle::SP_MessageBoxWarning);
        m_failureIcon->setPixmap(icon.pixmap(16, 16));
    } else if (turn.streaming) {
        // A growing answer bypasses the MarkdownCache, which is asked only for the finished text.
        m_text->setStreamingText(turnview::streamingText(turn.text));
    } else {
        const turnview::FinishedAnswer finished = turnview::finishedAnswer(turn);
        // An answer may consist of a proposal alone; its blank text is then hidden so that it
        // leaves no gap.
        m_text->setVisible(!finished.markdown.trimmed().isEmpty());
        m_text->setRendered(MarkdownCache::shared().rendered(finished.markdown, turn.id));
        if (finished.proposal) {
            m_proposal->setText(*finished.proposal);
            m_proposal->show();
        }
        if (!finished.reportLines.isEmpty()) {
            m_reportLines->setText(finished.reportLines.join(u'\n'));
            m_reportLines->show();
        }
    }
    m_progress->setVisible(!boxed && turn.streaming);
    const std::optional<QString> later = turnview::failureAfterText(turn);
    m_laterFailureBox->setVisible(!boxed && later.has_value());
    m_laterFailureText->setText(inlineMarkdownHtml(later.value_or(QString())));
    // A failure shows in one of three places: the box in place of the answer, the box below the
    // text, or this note when failureAfterText() returns nothing. At most one of them is visible.
    m_stoppedNote->setVisible(!boxed && turn.failure.has_value() && !later);
    if (turn.failure)
        m_stoppedNote->setText(inlineMarkdownHtml(*turn.failure));
    m_withoutNotes->setVisible(turn.answeredWithoutContext);

    const auto unique = turnview::uniqueCitations(turn.citations);
    m_citationsToggle->setVisible(!turn.citations.empty());
    // The heading counts the unique citations: five that are reduced to three are announced as 3.
    m_citationsToggle->setText(turnview::citationHeading(qsizetype(unique.size())));
    m_citationsToggle->setArrowType(m_citationsExpanded ? Qt::DownArrow : Qt::RightArrow);
    rebuildChips(unique);
    m_chips->setVisible(m_citationsExpanded && !turn.citations.empty());

    // Both must hold: the turn itself offers an unsourced answer, and the caller allows the offer
    // in this place.
    m_askAnyway->setVisible(turn.offersUnsourcedAnswer && offersAskAnyway);
    const auto usage = turnview::usageLine(turn);
    m_usage->setVisible(usage.has_value());
    m_usage->setText(usage.value_or(QString()));
}

void TurnView::rebuildChips(const std::vector<RetrievedChunk>& unique)
{
    QStringList paths;
    for (const RetrievedChunk& chunk : unique)
        paths.append(chunk.notePath);
    // The paths are compared in order, so an unchanged list keeps its buttons. Rebuilding on each
    // redraw of a streaming answer could delete a chip while it is being pressed.
    if (paths == m_chipPaths)
        return;
    m_chipPaths = paths;
    // Deleting the layout item does not delete its button, so both go. A null item marks the end
    // of the row.
    while (QLayoutItem* item = m_chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RetrievedChunk& chunk : unique) {
        auto* chip = new QToolButton(m_chips);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIcon(QIcon::fromTheme(turnview::chipIconName(chunk.notePath)));
        const QString text = turnview::chipText(chunk);
        // Eliding in the middle at 220 pixels keeps both the start and the end of a long text
        // readable.
        chip->setText(chip->fontMetrics().elidedText(text, Qt::ElideMiddle, 220));
        chip->setToolTip(plainToolTip(turnview::chipHelp(chunk)));
        // Copied for the lambda, because the chunk belongs to the caller's list, which is gone by
        // the time the chip is clicked.
        const QString path = chunk.notePath;
        connect(chip, &QToolButton::clicked, this, [this, path] { Q_EMIT openRequested(path); });
        m_chipRow->addWidget(chip);
    }
}

} // namespace vesk
