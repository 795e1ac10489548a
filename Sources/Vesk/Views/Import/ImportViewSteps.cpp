// The import sheet's last three steps: the running import's progress, the report of a finished one and the
// failure of a scan or a run. Each explains what was and was not written, since a run cannot be stopped
// halfway: Stop only records the request, and the steps then offer to move the import's folder to the trash.

#include "Views/Import/ImportView.h"

#include "Model/Import/ImportTexts.h"
#include "Views/Import/ImportBlocks.h"
#include "Views/Import/ImportLists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Passing the step to the constructor installs the layout on it, so callers only add to the
// result. The top alignment packs the blocks at their natural height; without it, a step shorter
// than the scrolling area would have its blocks spread apart.
QVBoxLayout* laterStepColumn(QWidget* step, int spacing)
{
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// A symbol drawn at 34 pixels beside a column of texts.
QHBoxLayout* statusRow(const QString& symbol, const QColor& tint, QWidget* step)
{
    // The row has no parent until the caller adds it to the step's column, which then owns it. The
    // caller also adds the texts beside the symbol with stretch 1, and the top alignment keeps the
    // symbol level with the title when those texts wrap.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(importlook::symbolLabel(symbol, 34, tint, 36, step), 0, Qt::AlignTop);
    return row;
}

} // namespace

// Builds the step with empty labels and keeps pointers to its parts; refreshProgress() then fills
// them, so a progress change needs no new step. The pointers are QPointers and turn null when the
// step is deleted. The returned widget has no parent, so the caller has to place it.
QWidget* ImportView::runningStep()
{
    auto* step = new QWidget;
    QVBoxLayout* layout = laterStepColumn(step, 16);
    auto* labels = new QWidget(step);
    // The title and the count share one widget so that refreshProgress() can hide both with a
    // single call.
    m_progressLabels = labels;
    auto* labelRow = new QHBoxLayout(labels);
    labelRow->setContentsMargins(0, 0, 0, 0);
    m_progressTitle = importlook::textLabel(QString(), labels, 1.0, -1, false, false);
    m_progressTitle->setObjectName(QStringLiteral("progressTitle"));
    labelRow->addWidget(m_progressTitle, 1);
    m_progressValue = importlook::textLabel(QString(), labels, 0.95, -1, true, false);
    m_progressValue->setObjectName(QStringLiteral("progressValue"));
    labelRow->addWidget(m_progressValue);
    layout->addWidget(labels);
    m_progressBar = new QProgressBar(step);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // The count is already written in progressValue, so the bar draws no percentage of its own.
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);
    m_progressItem = new ImportElidedLabel(QString(), step);
    m_progressItem->setObjectName(QStringLiteral("progressItem"));
    m_progressItem->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_progressItem);

    const ImportController& c = *m_controller;
    // This is decided once, while the step is being built. refreshProgress() does not add the
    // notice, so a stop requested during the run shows up only when the step is built again.
    if (c.stopRequested()) {
        auto* notice = new ImportNoticeBox(QStringLiteral("hand.raised.fill"), importlook::orange(),
                                           QStringLiteral("Vesk can't stop an import halfway"),
                                           importtexts::runningStopDetail(c.quarantineFolder()), nullptr, step);
        notice->setObjectName(QStringLiteral("stopNotice"));
        layout->addWidget(notice);
    }
    return step;
}

// Does nothing outside the running phase or when no running step exists, since the other progress
// pointers are set and cleared together with the bar.
void ImportView::refreshProgress()
{
    if (m_controller->phase() != ImportController::Phase::running || !m_progressBar)
        return;
    const std::optional<ImportProgress>& progress = m_controller->progress();
    // A missing progress or a total of 0 gives nothing to measure against. The labels and the
    // current item are then hidden and the bar only shows activity.
    const bool determinate = progress && progress->total >= 1;
    m_progressLabels->setVisible(determinate);
    m_progressItem->setVisible(determinate);
    if (!determinate) {
        // A range from 0 to 0 is how QProgressBar is told to show a busy indicator.
        m_progressBar->setRange(0, 0);
        return;
    }
    const int total = progress->total;
    // Keeps the count within 0 and the total: 12 completed of 10 reads "10 of 10", and -1 reads "0
    // of 10". QProgressBar ignores a value outside its range, so without this the bar and the text
    // could disagree.
    const int done = std::min(std::max(progress->completed, 0), total);
    // Coming out of the busy state the maximum is 0 and the total at least 1, so the range is
    // always set then. It has to be set before the value, which would otherwise fall outside the
    // old range.
    if (m_progressBar->maximum() != total)
        m_progressBar->setRange(0, total);
    m_progressBar->setValue(done);
    m_progressTitle->setText(progress->phase);
    m_progressValue->setText(QString::number(done) + QStringLiteral(" of ") + QString::number(total));
    m_progressItem->setFullText(progress->currentItem);
}

// Joins two sources: the report says what was imported, while the controller says whether a stop
// was asked for and what became of the import's folder. The report must not be null. Sections with
// nothing to tell are left out, so a clean run shows little more than its summary and byline.
QWidget* ImportView::reportStep(const std::shared_ptr<const ImportReport>& report)
{
    auto* step = new QWidget;
    QVBoxLayout* layout = laterStepColumn(step, 18);
    const ImportController& c = *m_controller;

    // The orange triangle stands for a run that finished with something missing. A stop request is
    // tested first, so a run that was asked to stop shows the raised hand even if everything in it
    // succeeded.
    QString symbol = QStringLiteral("exclamationmark.triangle.fill");
    QColor tint = importlook::orange();
    if (c.stopRequested()) {
        symbol = QStringLiteral("hand.raised.circle.fill");
    } else if (report->succeededCompletely()) {
        symbol = QStringLiteral("checkmark.circle.fill");
        tint = importlook::green();
    }
    QHBoxLayout* header = statusRow(symbol, tint, step);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* summary = importlook::textLabel(report->summary(), step, 1.2, QFont::DemiBold);
    summary->setObjectName(QStringLiteral("reportSummary"));
    texts->addWidget(summary);
    QLabel* byline = importlook::textLabel(report->importerName + QStringLiteral(" \u00B7 ")
                                               + importtexts::duration(report->duration),
                                           step, 0.95, -1, true);
    byline->setObjectName(QStringLiteral("reportByline"));
    texts->addWidget(byline);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    if (c.stopRequested()) {
        // Moving the folder is offered only if writing began, the folder is known and it has not
        // been moved yet. Once the cleanup is done the notice stays, with a changed explanation
        // and no offer.
        const bool offer = c.didBeginWriting() && c.quarantineFolder() && !c.cleanupDone();
        auto* notice = new ImportNoticeBox(
            QStringLiteral("hand.raised.fill"), importlook::orange(), QStringLiteral("You asked Vesk to stop"),
            importtexts::stopExplanation(c.didBeginWriting(), c.quarantineFolder().has_value(), c.cleanupDone()),
            offer ? moveOffer() : nullptr, step);
        notice->setObjectName(QStringLiteral("stopNotice"));
        layout->addWidget(notice);
    }
    // Stands outside the stop notice because the result is a state of its own: it is shown
    // whenever the controller has one.
    if (c.cleanupResult()) {
        QLabel* result = importlook::textLabel(*c.cleanupResult(), step, 0.95, -1, true);
        result->setObjectName(QStringLiteral("cleanupResult"));
        layout->addWidget(result);
    }
    if (!report->failures.empty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        auto* label = new QHBoxLayout;
        label->setSpacing(6);
        label->addWidget(importlook::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 16,
                                                 importlook::orange(), 18, step));
        QLabel* title = importlook::textLabel(importtexts::failuresLabel(qsizetype(report->failures.size())), step,
                                              1.0, QFont::DemiBold);
        title->setObjectName(QStringLiteral("failuresLabel"));
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, importlook::orange());
        title->setPalette(palette);
        label->addWidget(title, 1);
        section->addLayout(label);
        section->addWidget(importlook::textLabel(
            QStringLiteral("Every one of them, named. Nothing here is summarised away \u2014 these are the notes you'd "
                           "otherwise discover missing in six months."),
            step, 0.95, -1, true));
        section->addWidget(new ImportFailureList(report, step));
        layout->addLayout(section);
    }
    if (!report->unresolvedLinks.isEmpty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        auto* label = new QHBoxLayout;
        label->setSpacing(6);
        label->addWidget(importlook::symbolLabel(QStringLiteral("link.badge.plus"), 16, QColor(), 18, step));
        QLabel* title = importlook::textLabel(importtexts::unresolvedLabel(report->unresolvedLinks.size()), step, 1.0,
                                              QFont::DemiBold);
        title->setObjectName(QStringLiteral("unresolvedLabel"));
        label->addWidget(title, 1);
        section->addLayout(label);
        section->addWidget(importlook::textLabel(
            QStringLiteral("These were links in the source whose target wasn't in the export. Vesk left them exactly "
                           "as they were rather than inventing a path."),
            step, 0.95, -1, true));
        section->addWidget(new ImportTextList(report->unresolvedLinks, step));
        layout->addLayout(section);
    }
    if (report->linksRewritten >= 1) {
        QLabel* rewritten = importlook::textLabel(importtexts::rewrittenLine(report->linksRewritten), step, 0.95, -1, true);
        rewritten->setObjectName(QStringLiteral("rewrittenLine"));
        layout->addWidget(rewritten);
    }
    if (!report->issues.empty())
        layout->addWidget(new ImportIssueSection(QStringLiteral("Notes on this import"), std::nullopt, report->issues, step));
    return step;
}

// Shows why a scan or a run failed and, if files may have been written, offers the same cleanup as
// the report. The returned widget has no parent.
QWidget* ImportView::failureStep(const ImportFailureState& failure)
{
    auto* step = new QWidget;
    QVBoxLayout* layout = laterStepColumn(step, 18);
    const ImportController& c = *m_controller;
    // A denied permission gets a lock in the accent colour instead of the orange warning used for
    // the other failures.
    QHBoxLayout* header = failure.isAutomationDenied
        ? statusRow(QStringLiteral("lock.shield.fill"), importlook::accent(this), step)
        : statusRow(QStringLiteral("exclamationmark.triangle.fill"), importlook::orange(), step);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel* title = importlook::textLabel(failure.title, step, 1.2, QFont::DemiBold);
    title->setObjectName(QStringLiteral("failureTitle"));
    texts->addWidget(title);
    QLabel* detail = importlook::textLabel(failure.detail, step, 0.95);
    detail->setObjectName(QStringLiteral("failureDetail"));
    // Lets the user copy the wording of the failure.
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(detail);
    header->addLayout(texts, 1);
    layout->addLayout(header);
    // Linux has no Notes app to grant access to: there is no permission to explain or settings pane to open.

    if (c.didBeginWriting() && c.quarantineFolder() && !c.cleanupDone()) {
        // Unlike in reportStep(), no stop request is needed here, because a run can fail partway
        // by itself. The condition also guarantees that the folder dereferenced below has a value.
        // A failure before any writing shows no notice.
        auto* notice = new ImportNoticeBox(
            QStringLiteral("trash"), importlook::orange(), QStringLiteral("Part of the import may already be on disk"),
            QStringLiteral("It stopped partway through writing ") + *c.quarantineFolder()
                + QStringLiteral(". Nothing outside that folder was touched, so moving it to the Trash puts your vault "
                                 "back where it was."),
            moveOffer(), step);
        notice->setObjectName(QStringLiteral("partialWriteNotice"));
        layout->addWidget(notice);
    }
    // After a cleanup the offer above disappears, and this sentence is what remains to tell how it
    // went.
    if (c.cleanupResult()) {
        QLabel* result = importlook::textLabel(*c.cleanupResult(), step, 0.95, -1, true);
        result->setObjectName(QStringLiteral("cleanupResult"));
        layout->addWidget(result);
    }
    return step;
}

} // namespace vesk
