/*
 * Drives a filing pass as a queue of questions whose front element is the one in progress. The
 * constructor settles what needs no question and queues the rest; nextStep() only looks at the
 * front, and record() or fail() then removes it, puts it back in another form, or splits it. Each
 * note ends in a row, a declined reason, or neither when it was given up, and plan(), progress()
 * and counts() are computed from that state on request. The caller must report each ask step
 * before requesting the next, otherwise the same question is handed out again.
 */
#include "Brain/Filing/FilingPlanner.h"

#include "Brain/Filing/FilingText.h"

namespace vesk {

// ---- Progress ----

double FilingProgress::fraction() const
{
    // A pass with nothing to ask, for example when every note was remembered, reads as complete
    // instead of dividing by zero.
    return total < 1 ? 1.0 : double(completed) / double(total);
}

QString FilingProgress::line() const
{
    const QString moveWord = moves == 1 ? QStringLiteral(" move") : QStringLiteral(" moves");
    const QString dot = QStringLiteral(" \u00B7 ");
    // A title is present only while a question is waiting, so it selects the running form. The
    // number is that of the note being asked about: with 2 of 20 settled it shows 3, capped at the
    // total.
    if (currentTitle)
        return QStringLiteral("Filing ") + QString::number(std::min(total, completed + 1)) + QStringLiteral(" of ")
            + QString::number(total) + dot + QString::number(moves) + moveWord + QStringLiteral(" so far") + dot
            + u'"' + *currentTitle + u'"';
    return QStringLiteral("Filed ") + QString::number(completed) + QStringLiteral(" of ") + QString::number(total) + dot
        + QString::number(moves) + moveWord;
}

// ---- Creation ----

FilingPlanner::FilingPlanner(FilingTaxonomy taxonomy, std::vector<FilingCandidate> candidates,
                             QHash<QString, JunkVerdict> junk, const QHash<QString, FilingDecision>& cached,
                             QHash<QString, std::vector<FilingHint>> hints, int batchSize, QString modelKey)
    : m_taxonomy(std::move(taxonomy)),
      m_modelKey(std::move(modelKey)),
      m_batchSize(std::max(batchSize, 1)),
      m_candidates(std::move(candidates)),
      m_junk(std::move(junk)),
      m_hints(std::move(hints))
{
    std::vector<FilingCandidate> askable;
    for (const FilingCandidate& candidate : m_candidates) {
        // Junk is tested before the cache, so a junk note never gets a row, even when a folder was
        // remembered for it.
        if (m_junk.contains(candidate.path))
            continue;
        const auto remembered = cached.constFind(candidate.path);
        if (remembered != cached.constEnd()) {
            // A remembered refusal is kept, not asked again, and counted apart from the refusals
            // of this pass.
            if (const auto* declined = std::get_if<FilingDecision::Declined>(&remembered->verdict)) {
                m_declinedReasons.insert(candidate.path, declined->reason);
                ++m_cachedDeclinedCount;
                continue;
            }
            const auto& filed = std::get<FilingDecision::Filed>(remembered->verdict);
            // A remembered folder that is no longer a target falls through to the askable notes,
            // so the note is asked about again.
            if (m_taxonomy.targets.contains(filed.folder)) {
                // The tier stays as it was decided, while the vote is taken from the present
                // hints. The two can therefore disagree, which plan() allows for.
                const std::vector<FilingHint> noteHints = hintsOf(candidate.path);
                m_rows.insert(candidate.path,
                              Row{filed.folder, filed.tier, FilingHints::vote(noteHints), !noteHints.empty(), true});
                ++m_fromCacheCount;
                continue;
            }
        }
        askable.push_back(candidate);
    }
    // Cuts the askable notes into batches in candidate order: 5 notes with a batch size of 2 give
    // questions of 2, 2 and 1.
    for (size_t start = 0; start < askable.size(); start += size_t(m_batchSize)) {
        Pending pending;
        pending.notes.assign(askable.begin() + ptrdiff_t(start),
                             askable.begin() + ptrdiff_t(std::min(askable.size(), start + size_t(m_batchSize))));
        // Only the single-note question has room for hints, so a batch starts one rung lower,
        // while a leftover note on its own starts at the full form.
        pending.attempt = pending.notes.size() == 1 ? FilingAttempt::full() : FilingAttempt::noHints();
        m_queue.push_back(std::move(pending));
    }
    // Fixed from here on: it is the progress total, and counts() subtracts from it, so splitting
    // or requeueing a question must not change it.
    m_askableCount = int(askable.size());
}

// ---- Steps ----

FilingPlanner::Step FilingPlanner::nextStep()
{
    if (m_status.kind != Status::Kind::running)
        return Step{};
    // The wait is handed out once and then cleared, so the following call asks the unchanged front
    // question again.
    if (m_pendingWait) {
        Step wait{Step::Kind::wait, {}, {}, *m_pendingWait};
        m_pendingWait.reset();
        return wait;
    }
    // The question stays in the queue until its outcome is reported, because record() and fail()
    // find it there.
    if (!m_queue.empty())
        return Step{Step::Kind::ask, m_queue.front().notes, m_queue.front().attempt, 0};
    // The end of the pass is noticed only here. After the last answer the status still says
    // running until the next call.
    m_status.kind = Status::Kind::finished;
    return Step{};
}

std::optional<QString> FilingPlanner::pickedFolder(const FilingCandidate& candidate, const QString& pick) const
{
    // "Keep where it is" stands for the note's own folder, which must be a target like any other answer.
    const QString folder = pick == FilingPrompt::keepChoice() ? filingtext::normaliseFolder(candidate.folder()) : pick;
    // Checked even though the choices were offered to the model, so a folder outside the targets
    // can never become a row.
    if (m_taxonomy.targets.contains(folder))
        return folder;
    return std::nullopt;
}

void FilingPlanner::record(const ChoiceAnswer& answer)
{
    // An answer that arrives after a stop or an abort is dropped without changing anything.
    if (!isRunningWithWork())
        return;
    // Copied before the pop because the notes and retry counters are still needed to build
    // follow-up questions.
    const Pending head = m_queue.front();
    m_queue.pop_front();
    m_busyStreak = 0;
    // An answer shows that the model is reachable, so it ends the run of failures even if none of
    // its picks turn out to be usable.
    m_consecutiveFailures = 0;

    std::vector<FilingCandidate> missing;
    for (size_t i = 0; i < head.notes.size(); ++i) {
        const FilingCandidate& note = head.notes[i];
        // The slot names must match those that question() and batchQuestion() gave, where batch
        // positions count from 1.
        const QString slot =
            head.notes.size() == 1 ? FilingPrompt::singleSlotName() : FilingPrompt::batchSlotName(int(i) + 1);
        const auto pick = answer.picks.constFind(slot);
        // An absent slot and a pick that is no target are treated alike: the note has no usable
        // folder yet.
        const std::optional<QString> folder =
            pick == answer.picks.constEnd() ? std::nullopt : pickedFolder(note, pick.value());
        if (folder)
            settle(note, *folder);
        else
            missing.push_back(note);
    }
    if (missing.empty())
        return;
    // Notes of the batch that did get a folder are already settled; only the others go back, one
    // by one. They start with their unparseable retry spent, so one more unusable answer declines
    // them.
    if (head.notes.size() >= 2) {
        requeueSingly(missing, FilingAttempt::full(), 1);
    } else if (head.unparseableRetries >= 1) {
        decline(head.notes.front(), unparseableReason());
    } else {
        // A single note is asked once more in the same form, ahead of the rest of the queue.
        Pending again = head;
        ++again.unparseableRetries;
        m_queue.push_front(std::move(again));
    }
}

void FilingPlanner::fail(const std::exception& error)
{
    if (!isRunningWithWork())
        return;
    // An error that is not a ChoiceError says nothing about the note itself, so it counts as
    // transient.
    const auto* choice = dynamic_cast<const ChoiceError*>(&error);
    if (!choice) {
        transientFailure(describeError(error));
        return;
    }
    if (choice->kind() == ChoiceError::Kind::busy) {
        ++m_busyStreak;
        // Busy answers 1, 2 and 3 wait 0.5, 2 and 5 seconds with the question left in place. The
        // fourth resets the streak and counts as one transient failure.
        if (m_busyStreak > int(busyBackoff.size())) {
            m_busyStreak = 0;
            transientFailure(choice->description());
        } else {
            m_pendingWait = busyBackoff[size_t(m_busyStreak - 1)];
        }
        return;
    }

    m_busyStreak = 0;
    // From here on the error concerns this question, so it leaves the queue and each case decides
    // what replaces it.
    const Pending head = m_queue.front();
    m_queue.pop_front();
    switch (choice->kind()) {
    case ChoiceError::Kind::tooLong:
        if (head.notes.size() >= 2) {
            // A batch of 5 becomes 2 and 3 notes, both with fresh retry counters. The second half
            // is pushed first so that the first half ends up in front.
            const size_t half = head.notes.size() / 2;
            Pending first{{head.notes.begin(), head.notes.begin() + ptrdiff_t(half)}, head.attempt, 0, 0, false};
            Pending second{{head.notes.begin() + ptrdiff_t(half), head.notes.end()}, head.attempt, 0, 0, false};
            m_queue.push_front(std::move(second));
            m_queue.push_front(std::move(first));
        } else if (const auto lower = head.attempt.next()) {
            Pending again = head;
            again.attempt = *lower;
            m_queue.push_front(std::move(again));
        } else {
            decline(head.notes.front(), tooLongReason());
        }
        break;
    case ChoiceError::Kind::unparseable:
        // The whole question gets one retry unchanged. After that a batch is broken into single
        // notes, whose retry is already spent, and a single note is declined.
        if (head.unparseableRetries < 1) {
            Pending again = head;
            ++again.unparseableRetries;
            m_queue.push_front(std::move(again));
        } else if (head.notes.size() >= 2) {
            requeueSingly(head.notes, FilingAttempt::full(), 1);
        } else {
            decline(head.notes.front(), unparseableReason());
        }
        break;
    case ChoiceError::Kind::declined:
        // One note may have caused the refusal of the whole batch, so each is asked alone. The
        // batch's unparseable count carries over, so splitting does not renew that retry.
        if (head.notes.size() >= 2) {
            requeueSingly(head.notes, FilingAttempt::full(), head.unparseableRetries);
        } else if (!head.declinedRetried && head.attempt.kind != FilingAttempt::Kind::titleOnly) {
            Pending again = head;
            again.attempt = FilingAttempt::titleOnly();
            again.declinedRetried = true;
            m_queue.push_front(std::move(again));
        } else {
            decline(head.notes.front(), choice->reason());
        }
        break;
    case ChoiceError::Kind::busy: break; // handled above
    }
}

void FilingPlanner::stop()
{
    if (m_status.kind != Status::Kind::running)
        return;
    // Queue and rows are left alone, so plan() still shows what was decided and counts() reports
    // the rest as not looked at.
    m_status.kind = Status::Kind::stopped;
    m_pendingWait.reset();
}

std::vector<std::pair<FilingLedgerKey, FilingDecision>> FilingPlanner::drainNewDecisions()
{
    // Leaves an empty list behind, so each decision is handed out exactly once.
    return std::exchange(m_newDecisions, {});
}

// ---- Private operations ----

FilingLedgerKey FilingPlanner::keyOf(const FilingCandidate& candidate) const
{
    // Content, set of targets and model are all part of the key, so a change in any of them gives
    // a different key.
    return FilingLedgerKey{candidate.path, candidate.contentHash, m_taxonomy.targetsHash, m_modelKey};
}

std::vector<FilingHint> FilingPlanner::hintsOf(const QString& path) const
{
    return m_hints.value(path);
}

void FilingPlanner::settle(const FilingCandidate& candidate, const QString& folder)
{
    const std::vector<FilingHint> noteHints = hintsOf(candidate.path);
    const std::optional<QString> vote = FilingHints::vote(noteHints);
    // Confident takes two agreeing sources: the model's pick and the vote of the hints. No vote,
    // or a vote for another folder, makes the row unsure.
    const FilingTier tier = vote && *vote == folder ? FilingTier::confident : FilingTier::unsure;
    m_rows.insert(candidate.path, Row{folder, tier, vote, !noteHints.empty(), false});
    m_newDecisions.emplace_back(keyOf(candidate),
                                FilingDecision{FilingDecision::Filed{folder, tier}, false, std::nullopt});
    ++m_settledCount;
    ++m_filedNow;
}

void FilingPlanner::decline(const FilingCandidate& candidate, const QString& reason)
{
    m_declinedReasons.insert(candidate.path, reason);
    // A refusal is a decision too and goes out for the ledger, unlike a transient failure, which
    // leaves no entry.
    m_newDecisions.emplace_back(keyOf(candidate), FilingDecision{FilingDecision::Declined{reason}, false, std::nullopt});
    ++m_settledCount;
    ++m_declinedNow;
}

void FilingPlanner::requeueSingly(const std::vector<FilingCandidate>& notes, const FilingAttempt& attempt,
                                  int unparseableRetries)
{
    // Pushing to the front reverses the order, so the notes are walked backwards: A, B, C are
    // pushed as C, B, A and asked as A, B, C.
    for (auto note = notes.rbegin(); note != notes.rend(); ++note)
        m_queue.push_front(Pending{{*note}, attempt, 0, unparseableRetries, false});
}

void FilingPlanner::transientFailure(const QString& description)
{
    ++m_consecutiveFailures;
    // Tested before the queue is touched, so the question that hits the limit stays queued and its
    // notes are not counted as settled.
    if (m_consecutiveFailures >= abortAfterConsecutiveFailures) {
        m_status = Status{Status::Kind::aborted, description};
        m_pendingWait.reset();
        return;
    }
    Pending head = m_queue.front();
    m_queue.pop_front();
    // The first failure of a question puts it back in front, the second drops it. If the next
    // question fails as well, that is the third in a row and the pass aborts.
    if (head.transientRetries < 1) {
        ++head.transientRetries;
        m_queue.push_front(std::move(head));
    } else {
        m_settledCount += int(head.notes.size()); // given up for this pass; asked again by a later one
    }
}

bool FilingPlanner::staysInPlace(const FilingCandidate& candidate, const Row& row) const
{
    // Row folders are compared with the normalised form, the same one pickedFolder() uses for a
    // note that keeps its place.
    return filingtext::normaliseFolder(candidate.folder()) == row.folder;
}

// ---- Results ----

VaultPlan FilingPlanner::plan() const
{
    VaultPlan plan;
    int confident = 0;
    int unsure = 0;
    int junkMoves = 0;
    // Two passes put all confident moves ahead of the unsure ones while keeping candidate order
    // within each group.
    for (const FilingTier pass : {FilingTier::confident, FilingTier::unsure}) {
        for (const FilingCandidate& candidate : m_candidates) {
            const auto row = m_rows.constFind(candidate.path);
            if (row == m_rows.constEnd() || row->tier != pass || staysInPlace(candidate, *row))
                continue;
            const VaultOperation move =
                VaultOperation::renameNote(candidate.path, row->folder + u'/' + candidate.filename());
            plan.operations.push_back(move);
            PlanAnnotation annotation;
            annotation.group = PlanAnnotation::Group::move;
            annotation.tier = row->tier;
            annotation.tickedByDefault = row->tier == FilingTier::confident;
            annotation.fromCache = row->fromCache;
            if (row->tier == FilingTier::confident) {
                annotation.reason = confidentReason();
                ++confident;
            } else {
                // The similar notes point elsewhere, so both folders are offered. The model's
                // folder comes first and is the same move as the operation already in the plan.
                if (row->vote && *row->vote != row->folder) {
                    annotation.reason = QStringLiteral("Best guess \u2014 similar notes are in ") + *row->vote;
                    annotation.alternatives = {
                        {row->folder, move, std::nullopt},
                        {*row->vote, VaultOperation::renameNote(candidate.path, *row->vote + u'/' + candidate.filename()),
                         std::nullopt}};
                } else {
                    // Also a remembered unsure row whose hints now vote for its own folder: the decision was not
                    // confident when it was made, so it is shown as the best guess it was.
                    annotation.reason = row->hadHints
                        ? QStringLiteral("Best guess \u2014 similar notes are spread across folders")
                        : QStringLiteral("Best guess \u2014 no similar notes to compare against");
                }
                ++unsure;
            }
            plan.annotations.insert(candidate.path, annotation);
        }
    }
    // Without a junk folder there is nowhere to move junk, so the plan leaves it out, although
    // counts() still includes it.
    if (m_taxonomy.junkFolder) {
        for (const FilingCandidate& candidate : m_candidates) {
            const auto verdict = m_junk.constFind(candidate.path);
            if (verdict == m_junk.constEnd())
                continue;
            plan.operations.push_back(
                VaultOperation::renameNote(candidate.path, *m_taxonomy.junkFolder + u'/' + candidate.filename()));
            PlanAnnotation annotation;
            annotation.group = PlanAnnotation::Group::junk;
            annotation.reason = verdict->reason;
            plan.annotations.insert(candidate.path, annotation);
            ++junkMoves;
        }
    }
    plan.summary = summary(confident, unsure, junkMoves);
    return plan;
}

QString FilingPlanner::summary(int confident, int unsure, int junk)
{
    const int total = confident + unsure;
    QString line;
    if (total > 0) {
        QStringList parts;
        if (confident >= 1)
            parts.append(QString::number(confident) + QStringLiteral(" where similar notes agree"));
        if (unsure >= 1)
            parts.append(QString::number(unsure) + (unsure == 1 ? QStringLiteral(" best guess") : QStringLiteral(" best guesses")));
        line = filingtext::counted(total, QStringLiteral("note")) + QStringLiteral(" to file \u2014 ")
            + parts.join(QStringLiteral(", "));
    } else {
        line = QStringLiteral("Nothing to file");
    }
    // Appended even when nothing is to be filed, giving for example "Nothing to file · 2 possibly
    // junk".
    if (junk >= 1)
        line += QStringLiteral(" \u00B7 ") + QString::number(junk) + QStringLiteral(" possibly junk");
    return line;
}

FilingProgress FilingPlanner::progress() const
{
    FilingProgress progress;
    progress.completed = m_settledCount;
    progress.total = m_askableCount;
    // Counts remembered rows as well as new ones, so the number of moves can exceed the number of
    // completed notes.
    for (const FilingCandidate& candidate : m_candidates) {
        const auto row = m_rows.constFind(candidate.path);
        if (row != m_rows.constEnd() && !staysInPlace(candidate, *row))
            ++progress.moves;
    }
    if (isRunningWithWork())
        progress.currentTitle = m_queue.front().notes.front().title;
    return progress;
}

FilingPlanner::Counts FilingPlanner::counts() const
{
    Counts counts;
    counts.decidedNow = m_filedNow;
    counts.fromCache = m_fromCacheCount;
    counts.declined = m_declinedNow + m_cachedDeclinedCount;
    for (const FilingCandidate& candidate : m_candidates)
        counts.junk += m_junk.contains(candidate.path) ? 1 : 0;
    // Covers notes still queued and notes given up after transient failures. With 10 askable, 7
    // filed and 1 declined it is 2, even if progress already says 10 of 10.
    counts.notLookedAt = m_askableCount - m_filedNow - m_declinedNow;
    return counts;
}

} // namespace vesk
