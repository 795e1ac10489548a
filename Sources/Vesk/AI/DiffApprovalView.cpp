/*
 * Shows a proposed edit as a word comparison and lets the user approve, copy or refuse it. The
 * constructor builds the widgets, fills in the texts and then starts the comparison on a thread
 * pool; the result comes back to the GUI thread, where it is accepted only if it belongs to the
 * current edit and the sheet is still open. What is visible follows from two things, the stored
 * comparison and the chosen segment, and one method applies both. Approval waits for the
 * comparison, and an answer is given at most once, however the sheet closes.
 */
#include "AI/DiffApprovalView.h"

#include "Views/SymbolIcon.h"
#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Sized from the application font and not from the system's fixed font, so it keeps step with the
// rest of the interface: at 10 points this gives 9.5.
QFont approvalMonospaceFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QApplication::font().pointSizeF() * 0.95);
    return font;
}

QFont approvalCaptionFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The colour is set as a palette role, not as a fixed value, so a caption follows the palette
// unless its caller overrides it.
QLabel* approvalCaption(const QString& text, QWidget* parent, QPalette::ColorRole role = QPalette::PlaceholderText)
{
    auto* label = new QLabel(text, parent);
    label->setFont(approvalCaptionFont());
    label->setForegroundRole(role);
    return label;
}

QFrame* approvalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A label whose text is cut at the head to fit its width ("…/Projects/Note.md"), showing the whole text as
// its tip.
class ApprovalHeadElidedLabel : public QLabel {
public:
    explicit ApprovalHeadElidedLabel(QWidget* parent)
        : QLabel(parent)
    {
        // Ignoring the width hint lets the layout make the label narrower than its text. Otherwise
        // a long path would claim its full width and never need cutting.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(m_full);
        // With no width yet there is nothing to fit the text to, so the whole of it is set and the
        // next resize cuts it.
        setText(width() > 0 ? fontMetrics().elidedText(m_full, Qt::ElideLeft, width()) : m_full);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts the stored text and not the one on display, so widening the label brings the lost
        // characters back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideLeft, width()));
    }

private:
    QString m_full;
};

} // namespace

// ---- CopyButton ----

CopyButton::CopyButton(QString text, QWidget* parent, Scheduler scheduler)
    : QPushButton(QStringLiteral("Copy"), parent)
    , m_text(std::move(text))
    , m_scheduler(std::move(scheduler))
{
    setObjectName(QStringLiteral("copyButton"));
    setToolTip(QStringLiteral("Put the new text on the clipboard instead of saving it"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // Copy while it has the focus.
    setAutoDefault(false);
    // The fallback timer is bound to this button and lapses with it. A scheduler passed in by the
    // caller gives no such promise, which is why copy() guards its callback.
    if (!m_scheduler) {
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> then) {
            QTimer::singleShot(delay, this, std::move(then));
        };
    }
    connect(this, &QPushButton::clicked, this, &CopyButton::copy);
}

// Affects the next press only: text already on the clipboard stays there, and a label reading
// "Copied" is left as it is.
void CopyButton::setTextToCopy(const QString& text) { m_text = text; }

// Each press writes the clipboard, even while the label still reads "Copied"; only the label
// change and its timer are limited to one at a time.
void CopyButton::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_text);
    // The "Copied" while is counted from the first press only: pressing again does not restart it.
    if (m_copied)
        return;
    m_copied = true;
    setText(QStringLiteral("Copied"));
    // The callback may run after the sheet and its button are gone, so it reaches the button
    // through a guarded pointer.
    m_scheduler(copiedInterval, [guard = QPointer<CopyButton>(this)] {
        if (!guard)
            return;
        guard->m_copied = false;
        guard->setText(QStringLiteral("Copy"));
    });
}

// ---- DiffApprovalView ----

QColor DiffApprovalView::removedColour() { return QColor(0xD7, 0x1F, 0x1F); }
QColor DiffApprovalView::addedColour() { return QColor(0x1E, 0x8E, 0x3E); }

DiffApprovalView::DiffApprovalView(NoteEdit edit, std::function<void(const QString&)> onApprove,
                                   std::function<void()> onReject, std::optional<QString> unavailableReason,
                                   QWidget* parent, Options options)
    : QDialog(parent)
    , m_edit(std::move(edit))
    , m_onApprove(std::move(onApprove))
    , m_onReject(std::move(onReject))
    , m_unavailableReason(std::move(unavailableReason))
    , m_options(std::move(options))
{
    // Both options must be filled before startComparison() below, which uses the comparer and the
    // pool without testing them.
    if (!m_options.compare)
        m_options.compare = [](const QString& oldText, const QString& newText) { return WordDiff::compare(oldText, newText); };
    if (!m_options.pool)
        m_options.pool = QThreadPool::globalInstance();
    setObjectName(QStringLiteral("diffApprovalSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    // The order matters: showEditTexts() writes into widgets that buildLayout() creates, and
    // startComparison() updates those widgets before it queues the work.
    buildLayout();
    showEditTexts();
    startComparison();
}

DiffApprovalView::~DiffApprovalView() = default;

QString DiffApprovalView::title(const NoteEdit& edit)
{
    return edit.action + QStringLiteral(" \u2014 review before saving");
}

// A subject description wins over the selection flag. Without one, a selection in a note titled
// Plan gives "Replaces the text you selected in Plan.", and a whole-note edit gives "Replaces the
// whole of Plan."
QString DiffApprovalView::subtitle(const NoteEdit& edit)
{
    if (edit.subjectDescription)
        return QStringLiteral("Replaces ") + *edit.subjectDescription + u'.';
    if (edit.isSelectionOnly)
        return QStringLiteral("Replaces the text you selected in ") + edit.noteTitle + u'.';
    return QStringLiteral("Replaces the whole of ") + edit.noteTitle + u'.';
}

// Runs once, from the constructor, after m_unavailableReason is set, because the footer's buttons
// and wording depend on it. Texts that change with the edit are left to showEditTexts().
void DiffApprovalView::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: the title row and the figures row.
    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* seal = new QLabel(header);
    seal->setPixmap(SymbolIcon::icon(QStringLiteral("checkmark.seal")).pixmap(20, 20));
    titleRow->addWidget(seal);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("title"));
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    // A long action name must not push the fixed-width picker out of the row, so the title takes
    // whatever width is left.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle = approvalCaption(QString(), header);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setWordWrap(true);
    // Room for two lines and a little slack: a line spacing of 14 pixels gives a limit of 30.
    // showEditTexts() puts the full subtitle in the tip for when it does not fit.
    m_subtitle->setMaximumHeight(m_subtitle->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titleRow->addLayout(titles, 1);
    titleRow->addSpacing(8);

    // The segmented picker: the comparison or the new text alone.
    auto* picker = new QWidget(header);
    picker->setFixedWidth(170);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    const QString segments[] = {QStringLiteral("Changes"), QStringLiteral("New text")};
    // The index doubles as the button's id in the group: 0 is the comparison, 1 the new text.
    // setShowsNewText() relies on the same numbers.
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QPushButton(segments[i], picker);
        segment->setObjectName(i == 0 ? QStringLiteral("changesSegment") : QStringLiteral("newTextSegment"));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setChecked(i == 0);
        m_picker->addButton(segment, i);
        pickerLayout->addWidget(segment);
    }
    // idClicked comes from clicks and not from setChecked(), so setShowsNewText() can check a
    // segment itself without being called again from here.
    connect(m_picker, &QButtonGroup::idClicked, this, [this](int id) { setShowsNewText(id == 1); });
    titleRow->addWidget(picker);
    headerLayout->addLayout(titleRow);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    m_comparing = approvalCaption(QStringLiteral("Comparing\u2026"), header);
    m_comparing->setObjectName(QStringLiteral("comparing"));
    m_added = approvalCaption(QString(), header);
    m_added->setObjectName(QStringLiteral("addedCount"));
    // Captions are drawn in the placeholder role. The count gets its own colour by recolouring
    // WindowText in this label's palette and then switching the label to that role.
    QPalette addedPalette = m_added->palette();
    addedPalette.setColor(QPalette::WindowText, addedColour());
    m_added->setPalette(addedPalette);
    m_added->setForegroundRole(QPalette::WindowText);
    m_removed = approvalCaption(QString(), header);
    m_removed->setObjectName(QStringLiteral("removedCount"));
    QPalette removedPalette = m_removed->palette();
    removedPalette.setColor(QPalette::WindowText, removedColour());
    m_removed->setPalette(removedPalette);
    m_removed->setForegroundRole(QPalette::WindowText);
    m_path = new ApprovalHeadElidedLabel(header);
    m_path->setObjectName(QStringLiteral("notePath"));
    m_path->setFont(approvalCaptionFont());
    m_path->setForegroundRole(QPalette::PlaceholderText);
    figures->addWidget(m_comparing);
    figures->addWidget(m_added);
    figures->addWidget(m_removed);
    figures->addWidget(m_path, 1);
    headerLayout->addLayout(figures);
    root->addWidget(header);
    root->addWidget(approvalDivider(this));

    // Content: exactly one of the new text, the progress state, "No change" and the comparison.
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("content"));

    m_rawText = new QTextEdit(m_content);
    m_rawText->setObjectName(QStringLiteral("newText"));
    m_rawText->setReadOnly(true);
    m_rawText->setAcceptRichText(false);
    m_rawText->setFont(approvalMonospaceFont());
    m_rawText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_rawText->document()->setDocumentMargin(16);
    m_content->addWidget(m_rawText);

    m_progressPage = new QWidget(m_content);
    m_progressPage->setObjectName(QStringLiteral("progressPage"));
    m_progressPage->setMinimumHeight(240);
    auto* progressLayout = new QVBoxLayout(m_progressPage);
    progressLayout->setSpacing(10);
    progressLayout->addStretch();
    auto* spinner = new QProgressBar(m_progressPage);
    // An empty range makes the bar a busy indicator, since the comparison reports no progress
    // while it runs.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    progressLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    progressLayout->addWidget(approvalCaption(QStringLiteral("Comparing this against what's in the note\u2026"), m_progressPage),
                              0, Qt::AlignHCenter);
    progressLayout->addStretch();
    m_content->addWidget(m_progressPage);

    m_noChangePage = new QWidget(m_content);
    m_noChangePage->setObjectName(QStringLiteral("noChangePage"));
    m_noChangePage->setMinimumHeight(240);
    auto* noChangeLayout = new QVBoxLayout(m_noChangePage);
    noChangeLayout->setSpacing(8);
    noChangeLayout->addStretch();
    auto* equalIcon = new QLabel(m_noChangePage);
    equalIcon->setPixmap(SymbolIcon::icon(QStringLiteral("equal.circle")).pixmap(32, 32));
    noChangeLayout->addWidget(equalIcon, 0, Qt::AlignHCenter);
    auto* noChangeTitle = new QLabel(QStringLiteral("No change"), m_noChangePage);
    noChangeTitle->setObjectName(QStringLiteral("noChangeTitle"));
    QFont noChangeFont = noChangeTitle->font();
    noChangeFont.setBold(true);
    noChangeFont.setPointSizeF(noChangeFont.pointSizeF() * 1.3);
    noChangeTitle->setFont(noChangeFont);
    noChangeLayout->addWidget(noChangeTitle, 0, Qt::AlignHCenter);
    auto* noChangeText = new QLabel(QStringLiteral("The rewrite came back identical to what's already in the note."), m_noChangePage);
    noChangeText->setForegroundRole(QPalette::PlaceholderText);
    noChangeText->setWordWrap(true);
    noChangeText->setAlignment(Qt::AlignHCenter);
    noChangeLayout->addWidget(noChangeText);
    noChangeLayout->addStretch();
    m_content->addWidget(m_noChangePage);

    m_diffPage = new QWidget(m_content);
    m_diffPage->setObjectName(QStringLiteral("diffPage"));
    auto* diffLayout = new QVBoxLayout(m_diffPage);
    diffLayout->setContentsMargins(0, 0, 0, 0);
    diffLayout->setSpacing(0);
    // Sits above the comparison on the same page, and updateContent() shows it only for a coarse
    // result.
    m_coarseNote = new QWidget(m_diffPage);
    m_coarseNote->setObjectName(QStringLiteral("coarseNote"));
    auto* coarseLayout = new QHBoxLayout(m_coarseNote);
    coarseLayout->setContentsMargins(16, 16, 16, 4);
    coarseLayout->setSpacing(7);
    auto* infoIcon = new QLabel(m_coarseNote);
    infoIcon->setPixmap(SymbolIcon::icon(QStringLiteral("info.circle")).pixmap(14, 14));
    coarseLayout->addWidget(infoIcon, 0, Qt::AlignTop);
    auto* coarseText = approvalCaption(
        QStringLiteral("This rewrite changes too much of the note to line up word by word, so the changed section is "
                       "shown whole: everything struck through is replaced by everything underlined. Use \u201CNew "
                       "text\u201D to read the result on its own."),
        m_coarseNote);
    coarseText->setObjectName(QStringLiteral("coarseText"));
    coarseText->setWordWrap(true);
    coarseLayout->addWidget(coarseText, 1);
    diffLayout->addWidget(m_coarseNote);
    m_diffText = new QTextEdit(m_diffPage);
    m_diffText->setObjectName(QStringLiteral("comparisonText"));
    m_diffText->setReadOnly(true);
    // The comparison runs old and new words together, so a selection from it would match neither
    // version. The new text page is the one that allows selecting.
    m_diffText->setTextInteractionFlags(Qt::NoTextInteraction);
    m_diffText->setFrameShape(QFrame::NoFrame);
    m_diffText->document()->setDocumentMargin(16);
    diffLayout->addWidget(m_diffText, 1);
    m_content->addWidget(m_diffPage);
    root->addWidget(m_content, 1);
    root->addWidget(approvalDivider(this));

    // Footer.
    auto* footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    footer->setBackgroundRole(QPalette::Window);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    footerLayout->setSpacing(10);
    QLabel* note = nullptr;
    // A reason means the edit cannot be written from here: the footer shows it in place of the
    // usual promise, the second button reads "Close", and no Approve button is made.
    if (m_unavailableReason) {
        auto* icon = new QLabel(footer);
        icon->setPixmap(SymbolIcon::icon(QStringLiteral("info.circle")).pixmap(14, 14));
        footerLayout->addWidget(icon);
        note = approvalCaption(*m_unavailableReason, footer);
        note->setWordWrap(true);
    } else {
        note = approvalCaption(QStringLiteral("Nothing is written until you click Approve."), footer);
    }
    note->setObjectName(QStringLiteral("footerNote"));
    footerLayout->addWidget(note, 1);
    footerLayout->addSpacing(12);
    // The replacement given here is only a starting value; showEditTexts() sets it again whenever
    // the edit changes.
    m_copy = new CopyButton(m_edit.replacement, footer, m_options.copyScheduler);
    footerLayout->addWidget(m_copy);
    m_reject = new QPushButton(m_unavailableReason ? QStringLiteral("Close") : QStringLiteral("Reject"), footer);
    m_reject->setObjectName(QStringLiteral("rejectButton"));
    m_reject->setAutoDefault(false);
    connect(m_reject, &QPushButton::clicked, this, &DiffApprovalView::reject);
    footerLayout->addWidget(m_reject);
    // Because this button may not exist, updateContent() tests the pointer before enabling it.
    if (!m_unavailableReason) {
        m_approve = new QPushButton(QStringLiteral("Approve"), footer);
        m_approve->setObjectName(QStringLiteral("approveButton"));
        m_approve->setDefault(true);
        // Stays disabled until a comparison is in, so that Return cannot approve a change the user
        // has not been able to see compared.
        m_approve->setEnabled(false);
        connect(m_approve, &QPushButton::clicked, this, &DiffApprovalView::approve);
        footerLayout->addWidget(m_approve);
    }
    root->addWidget(footer);
}

// Copies the edit into every widget that shows or hands out its text. It leaves the comparison
// alone, which has its own path through startComparison().
void DiffApprovalView::showEditTexts()
{
    m_title->setText(title(m_edit));
    // The sheet's own window carries the title too, so the desktop (and whatever finds windows by name) tells
    // it from the main window; without one it would take the application's name.
    setWindowTitle(m_title->text());
    m_subtitle->setText(subtitle(m_edit));
    m_subtitle->setToolTip(m_subtitle->text());
    // The cast holds because buildLayout() creates m_path as this very type; changing the type
    // there means changing it here.
    static_cast<ApprovalHeadElidedLabel*>(m_path)->setFullText(m_edit.notePath);
    m_rawText->setPlainText(m_edit.replacement);
    m_copy->setTextToCopy(m_edit.replacement);
}

void DiffApprovalView::setEdit(NoteEdit edit)
{
    // Taken before m_edit is overwritten. The id alone decides whether a new comparison runs: an
    // edit with the same id refreshes the texts and keeps the present result.
    const bool sameEdit = edit.id == m_edit.id;
    m_edit = std::move(edit);
    showEditTexts();
    if (sameEdit)
        return;
    // Another proposal: its comparison starts afresh and the running one's result will be dropped.
    m_comparison.reset();
    startComparison();
}

void DiffApprovalView::startComparison()
{
    // The number marks which run a result belongs to. If one edit is compared as run 1 and another
    // replaces it as run 2, a late result from run 1 no longer matches and is dropped.
    const quint64 generation = ++m_generation;
    // No comparison is stored at this point, so this shows the waiting state and disables Approve
    // before the work is queued.
    updateContent();
    // The worker gets values only. It hands its result to the GUI thread through the application object,
    // which outlives every sheet; the sheet is looked up through a guard there, so a sheet deleted in the
    // meantime is simply not found.
    QPointer<DiffApprovalView> guard(this);
    Comparer compare = m_options.compare;
    QString oldText = m_edit.original;
    QString newText = m_edit.replacement;
    QObject* receiver = QCoreApplication::instance();
    // The worker passes the guard along without looking at it; the test is made in the posted
    // call, on the thread where the sheet lives and is deleted.
    m_options.pool->start([guard, compare, oldText, newText, generation, receiver] {
        // Runs on a pool thread, so a comparer given in the options must not touch widgets or
        // other GUI state.
        WordDiff::Result result = compare(oldText, newText);
        QMetaObject::invokeMethod(
            receiver,
            [guard, generation, result = std::move(result)]() mutable {
                if (guard)
                    guard->takeComparison(generation, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// Runs on the GUI thread. The text is filled in before updateContent() can bring its page forward,
// and the signal goes out last, so listeners find the sheet already up to date.
void DiffApprovalView::takeComparison(quint64 generation, WordDiff::Result result)
{
    // A closed sheet can still exist for a moment before it is deleted, so being alive is not
    // enough to accept a result.
    if (m_finished || generation != m_generation)
        return;
    m_comparison = std::move(result);
    fillComparisonText();
    updateContent();
    Q_EMIT comparisonReady();
}

void DiffApprovalView::setShowsNewText(bool raw)
{
    m_showRaw = raw;
    // Keeps the picker right when the page is switched from code; the exclusive group unchecks the
    // other segment.
    if (QAbstractButton* segment = m_picker->button(raw ? 1 : 0))
        segment->setChecked(true);
    updateContent();
}

// Works out the whole visible state from m_comparison and m_showRaw rather than from what was
// shown before, so it can be called after either changes. A result with 3 added and 1 removed
// reads "3 added" and "1 removed".
void DiffApprovalView::updateContent()
{
    const bool compared = m_comparison.has_value();
    m_comparing->setVisible(!compared);
    m_added->setVisible(compared);
    m_removed->setVisible(compared);
    if (compared) {
        m_added->setText(QString::number(m_comparison->added) + QStringLiteral(" added"));
        m_removed->setText(QString::number(m_comparison->removed) + QStringLiteral(" removed"));
    }
    if (m_approve)
        m_approve->setEnabled(compared);

    // The order settles which page wins. The new text can be read even while the comparison is
    // running, and hasChanges is looked at only once there is a result to ask.
    if (m_showRaw)
        m_content->setCurrentWidget(m_rawText);
    else if (!compared)
        m_content->setCurrentWidget(m_progressPage);
    else if (!m_comparison->hasChanges)
        m_content->setCurrentWidget(m_noChangePage);
    else
        m_content->setCurrentWidget(m_diffPage);
    m_coarseNote->setVisible(compared && m_comparison->coarse);
}

// Needs a stored comparison, which takeComparison() sets just before the call. Old text is cleared
// first, so a second result replaces the first instead of following it.
void DiffApprovalView::fillComparisonText()
{
    QTextDocument* document = m_diffText->document();
    document->clear();
    const QFont font = approvalMonospaceFont();
    QTextCharFormat same;
    same.setFont(font);
    same.setForeground(palette().color(QPalette::Text));
    // Both change formats start as copies of the unchanged one, so the font and colour above must
    // be set first. Strike-through and underline tell the two apart without relying on colour.
    QTextCharFormat removed = same;
    removed.setForeground(removedColour());
    removed.setFontStrikeOut(true);
    QTextCharFormat added = same;
    added.setForeground(addedColour());
    added.setFontUnderline(true);
    added.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    added.setUnderlineColor(addedColour());

    // One pass of one cursor in one edit block: the document lays out once, however many runs there are.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const WordDiff::Run& run : m_comparison->runs) {
        switch (run.kind) {
        case WordDiff::Kind::same:
            cursor.insertText(run.text, same);
            break;
        case WordDiff::Kind::removed:
            cursor.insertText(run.text, removed);
            break;
        case WordDiff::Kind::added:
            cursor.insertText(run.text, added);
            break;
        }
    }
    cursor.endEditBlock();
}

// Does nothing until a comparison is there or once the sheet has finished, whatever the state of
// the button.
void DiffApprovalView::approve()
{
    if (!m_comparison || m_finished)
        return;
    // Set before the callback, because the callback can clear the session's pending edit and so
    // close this sheet from within. That closing goes through reject(), which must not report a
    // refusal as well.
    m_answered = true;
    // The text and the callback are copied to locals so that the call does not depend on members
    // that may change while it runs.
    const QString replacement = m_edit.replacement;
    std::function<void(const QString&)> onApprove = m_onApprove;
    if (onApprove)
        onApprove(replacement);
    accept();
}

// The button, Escape and closing the window all arrive here. The flag is raised before the
// callback, so a callback that closes the sheet comes back in without reporting a second refusal.
void DiffApprovalView::reject()
{
    if (!m_answered) {
        m_answered = true;
        std::function<void()> onReject = m_onReject;
        if (onReject)
            onReject();
    }
    // Named in full to reach the base class; a plain reject() would call this method again without
    // end.
    QDialog::reject();
}

// Accepting and rejecting both end here, so this is the one place that marks the sheet as
// finished. It does so before the base class hides the dialog and sends its signals, and from then
// on late comparisons and approvals are ignored.
void DiffApprovalView::done(int result)
{
    m_finished = true;
    QDialog::done(result);
}

DiffApprovalView* openApprovalSheet(QWidget* parent, const NoteEdit& edit,
                                    std::function<void(const QString& replacement)> onApprove,
                                    std::function<void()> onReject, std::optional<QString> unavailableReason)
{
    auto* sheet = new DiffApprovalView(edit, std::move(onApprove), std::move(onReject), std::move(unavailableReason), parent);
    // The sheet deletes itself after closing, so a caller that keeps the returned pointer should
    // hold it in a QPointer, as presentPendingEdit() does.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    KeyboardReturn::onFinished(sheet);
    // Returns at once instead of waiting for an answer; the outcome reaches the caller only
    // through the two callbacks.
    sheet->open();
    return sheet;
}

} // namespace vesk
