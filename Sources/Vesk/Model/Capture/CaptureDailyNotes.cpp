// The daily-note commands: open a day's note (or offer to create it), step to the previous or next existing
// one, and create one from the daily template.

#include "Model/Capture/CaptureController.h"

#include "Capture/CaptureDates.h"
#include "Capture/TemplateStore.h"
#include "Vault/CoordinatedIO.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

namespace {

// Shared by every daily-note command that finds no open vault.
const QString noVaultTitle = QStringLiteral("No vault is open");

QString dailyNoteTitle(const QString& relativePath)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and takes the whole path.
    // "Journal/2024-05-01.md" becomes "2024-05-01".
    QString name = relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
    name.remove(QStringLiteral(".md"));
    return name;
}

} // namespace

DailyNotes CaptureController::dailyNotes(const Vault& vault) const
{
    // Built anew for each command, so changed folder or format settings apply from the next one
    // on.
    return DailyNotes(vault, m_settings->dailyFolder(), m_settings->dailyFormat(), m_zone);
}

void CaptureController::reportNoVault()
{
    report(noVaultTitle, QStringLiteral("Choose a vault folder first \u2014 daily notes are files in it."));
}

void CaptureController::openDailyNote(int dayOffset)
{
    const std::optional<Vault> vault = m_workspace ? m_workspace->vault() : std::nullopt;
    if (!vault) {
        reportNoVault();
        return;
    }
    const DailyNotes notes = dailyNotes(*vault);
    const QDateTime moment = now();
    // An offset of 0 is today and -1 yesterday. If the date arithmetic yields nothing, the current
    // moment is used instead.
    open(notes, VeskGregorian::addingDays(moment, dayOffset, m_zone).value_or(moment));
}

void CaptureController::open(const DailyNotes& notes, const QDateTime& date)
{
    // The result's text has two meanings: the note's path when isPath() holds, otherwise the
    // sentence shown in the alert.
    const DailyNotes::PathResult result = notes.path(date);
    if (!result.isPath()) {
        report(QStringLiteral("Vesk can't work out where that note goes"), result.text);
        return;
    }
    const QString& path = result.text;
    // Nothing is written here. The missing note is only recorded as pending, and the command ends
    // until confirmPendingDailyCreation or cancelPendingDailyCreation is called.
    if (!notes.exists(date)) {
        const QString templateSetting = m_settings->dailyTemplate();
        m_pendingDailyCreation = PendingDailyCreation {
            date, path, templateSetting.isEmpty() ? std::nullopt : std::optional<QString>(templateSetting)};
        Q_EMIT stateChanged();
        return;
    }
    // A file can exist on disk before the note list knows it. The reload lists this path before
    // returning, which is why the list can be asked again straight away.
    if (m_workspace && !m_workspace->listsNote(path))
        m_workspace->reload({path});
    if (m_workspace && m_workspace->listsNote(path)) {
        m_workspace->setSelection(path);
        return;
    }
    report(path + QStringLiteral(" can't be opened"),
        QStringLiteral(
            "The file is there, but it isn't in Vesk's note list. Check the Daily Notes folder and date "
            "format in Settings \u25B8 Capture."));
}

void CaptureController::stepDailyNote(int direction)
{
    const std::optional<Vault> vault = m_workspace ? m_workspace->vault() : std::nullopt;
    if (!vault) {
        reportNoVault();
        return;
    }
    const DailyNotes notes = dailyNotes(*vault);
    // The anchor is taken now: two quick presses both step from the note selected when they were made.
    std::optional<QDateTime> anchor;
    // The workspace is not null here, since the vault came from it. A selection that is no daily
    // note leaves the anchor empty, and the step then starts from now.
    if (const std::optional<QString> selection = m_workspace->selection())
        anchor = notes.date(*selection);
    const QDateTime from = anchor.value_or(now());

    // The walk runs on the thread pool; its result comes back here through a watcher the controller owns, so
    // nothing arrives once the controller is gone. Steps are neither cancelled nor merged.
    auto* watcher = new QFutureWatcher<std::optional<QDateTime>>(this);
    // Connected before setFuture, so even a walk that finishes at once is noticed. The lambda
    // holds its own copy of notes, so the result is opened with the folder and format the walk
    // used, even if the settings change meanwhile.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, notes, direction] {
        // The watcher is emitting the signal being handled, so it is deleted later rather than
        // here.
        watcher->deleteLater();
        const std::optional<QDateTime> found = watcher->result();
        if (found) {
            open(notes, *found);
            return;
        }
        // An empty folder means the notes lie at the vault root.
        const QString where = notes.folder().isEmpty() ? QStringLiteral("the vault") : notes.folder() + u'/';
        report(
            direction < 1 ? QStringLiteral("No earlier daily note") : QStringLiteral("No later daily note"),
            QStringLiteral("There is nothing ")
                + (direction > 0 ? QStringLiteral("after") : QStringLiteral("before"))
                + QStringLiteral(" this one in ") + where
                + QStringLiteral(". Use Capture \u25B8 Today's Daily Note to start one."));
    });
    // The pool thread works on copies and touches no member of the controller.
    watcher->setFuture(
        QtConcurrent::run([notes, from, direction] { return notes.nearestExisting(from, direction); }));
}

void CaptureController::confirmPendingDailyCreation()
{
    if (!m_pendingDailyCreation)
        return;
    const PendingDailyCreation pending = *m_pendingDailyCreation;
    // Copied and cleared before any work, so a second confirmation finds nothing pending and the
    // confirmation closes even when the creation fails.
    m_pendingDailyCreation.reset();
    Q_EMIT stateChanged();
    try {
        createDailyNote(pending.relativePath, pending.date);
    } catch (const std::exception& error) {
        report(QStringLiteral("Couldn't create ") + pending.relativePath, describeError(error));
        return;
    }
    // Creation does not tell whether the note was written or already there; in both cases it is
    // listed and opened the same way.
    if (m_workspace)
        m_workspace->reload({pending.relativePath});
    if (m_workspace && m_workspace->listsNote(pending.relativePath)) {
        m_workspace->setSelection(pending.relativePath);
        // Told only once the note is listed and selected; the alert path below does not call it.
        if (onDidWriteNote)
            onDidWriteNote(pending.relativePath);
        return;
    }
    report(pending.relativePath + QStringLiteral(" was created but isn't listed"),
        QStringLiteral(
            "The file was written, but Vesk's note list doesn't include it. Check the Daily Notes folder "
            "and date format in Settings \u25B8 Capture."));
}

void CaptureController::createDailyNote(const QString& relativePath, const QDateTime& date)
{
    const std::optional<Vault> vault = m_workspace ? m_workspace->vault() : std::nullopt;
    if (!vault)
        throw CaptureError::noVault();
    // The path's form is checked before it is resolved, so an unusable path gets its specific
    // reason and only one that cannot be placed in the vault is reported as outside it.
    if (const std::optional<QString> problem = CapturePath::problem(relativePath))
        throw CaptureError::unusablePath(*problem);
    const std::optional<QString> url = CapturePath::url(relativePath, *vault);
    if (!url)
        throw CaptureError::outsideVault(relativePath);

    const QString title = dailyNoteTitle(relativePath);
    // The fallback text: a note for "2024-05-01" starts with that heading and a blank line. A
    // template that is found replaces it entirely.
    QString text = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    const QString templateSetting = m_settings->dailyTemplate();
    // The setting is read again here, so a template changed while the confirmation was open is the
    // one used.
    if (const std::optional<TemplateFile> found = TemplateStore::named(templateSetting, *vault)) {
        const QString source = CoordinatedIO::read(found->url).value_or(QString());
        // The date is the pending note's, not the current time, so yesterday's note created today
        // expands with yesterday's date.
        text = TemplateEngine::expand(source, TemplateContext {title, date, m_zone}).text;
    } else if (!templateSetting.isEmpty()) {
        // An empty setting means no template is wanted and passes silently; only a named template
        // that cannot be found raises the alert. Creation goes on either way with the heading.
        report(QStringLiteral("Template not found"),
            u'"' + templateSetting + QStringLiteral("\" is no longer in the vault, so ") + title
                + QStringLiteral(" was created empty."));
    }
    // A note that appeared meanwhile (a capture filed while the confirmation was open) is kept as it is.
    createIfAbsent(text, *url, *vault);
}

} // namespace vesk
