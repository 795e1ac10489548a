// Application of approved plan previews, and its report.

#include "Brain/VaultPlanExecutor.h"

#include "Platform/FileSystem.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

const QString applicationDash = QStringLiteral(" \u2014 ");

QString applicationParent(const QString& path)
{
    // Expects a path that contains a slash: without one, left(-1) returns the whole string instead
    // of an empty parent.
    return path.left(path.lastIndexOf(u'/'));
}

// Claims a new note's name with an exclusive create, so that nothing that appeared since the check is
// replaced: true when claimed, false when the name is taken. Throws FileSystemError otherwise.
bool claimPlanNote(const QString& path)
{
    // O_CREAT with O_EXCL makes the existence check and the creation one step in the file system,
    // and it also refuses a symbolic link whose target is gone. The umask narrows the 0666 mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw FileSystemError(QStringLiteral("save"), path, errno);
    }
    ::close(fd);
    return true;
}

// Removes a claimed name after the write failed, as long as it is still the empty file the claim made.
void releasePlanNote(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info {};
    // lstat looks at the name itself rather than through a link. A file with any content is kept,
    // since it may hold part of the write or someone else's text.
    if (::lstat(bytes.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(bytes.constData());
}

bool isPlanNameTakenError(const std::exception& error)
{
    // The cast gives null for other exception types, so those count as real failures rather than
    // as a taken name.
    const auto* refused = dynamic_cast<const VaultWriteError*>(&error);
    return refused && refused->kind() == VaultWriteError::Kind::alreadyExists;
}

bool hasPlanNoteExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension is compared in lower case, so "A.MD" is looked up as "md"; a name without a
    // dot is never a note.
    return dot >= 0 && Vault::noteExtensions().contains(name.mid(dot + 1).toString().toLower());
}

// What a run of moves and new notes shares: folders already checked and created (a plan of 2,000 new notes in
// 50 folders checks and creates each folder once), and the folders whose entries moves changed.
// A store move syncs both folders after every rename, which makes a plan of 500 moves wait for a thousand
// flushes; here each changed folder is synced once, before the report is handed back, so nothing is
// reported before it is on disk. Folder operations clear the caches, since they change what lies where.
class PlanMoveRun {
public:
    explicit PlanMoveRun(const Vault& vault) : m_vault(vault) {}
    PlanMoveRun(const PlanMoveRun&) = delete;
    PlanMoveRun& operator=(const PlanMoveRun&) = delete;
    // Covers an exception leaving apply() with moves already made. After a normal run the set is
    // empty by now and this does nothing.
    ~PlanMoveRun() { syncChangedFolders(); }

    // Throws unless the folders of the vault-relative path are real folders inside the vault.
    void requireSafeParent(const QString& relativePath)
    {
        // For an item at the vault root lastIndexOf gives -1; raising it to 0 makes the cached
        // parent the empty path, whereas left(-1) would give the item's own name.
        const QString parent = relativePath.left(std::max<qsizetype>(relativePath.lastIndexOf(u'/'), 0));
        if (m_safeParents.contains(parent))
            return;
        // A folder enters the cache only after the check passed. When it throws, nothing is
        // remembered and the next item in that folder is checked again.
        m_vault.requireSafePath(relativePath);
        m_safeParents.insert(parent);
    }

    void createParent(const QString& path)
    {
        const QString parent = applicationParent(path);
        if (m_createdParents.contains(parent))
            return;
        FileSystem::createDirectories(parent);
        m_createdParents.insert(parent);
    }

    // The store's no-replace move; for items outside synchronised storage the folders are synced later.
    void move(const QString& source, const QString& destination)
    {
        const bool coordinated =
            CoordinatedIO::needsCoordination(source) || CoordinatedIO::needsCoordination(destination);
        // Coordinated moves return early and leave no folder in m_changedFolders, so the final
        // sync does not cover them.
        if (coordinated) {
            CoordinatedIO::move(source, destination, true);
            return;
        }
        try {
            FileSystem::renameNoReplace(source, destination);
        } catch (const FileSystemError& error) {
            // Translated into the store's own error so that isPlanNameTakenError() recognises it
            // and the operation is reported as skipped, not failed.
            if (error.errorCode() == EEXIST)
                throw VaultWriteError::alreadyExists(destination);
            throw;
        }
        // A rename changes the entries of two folders, the one that gains the name and the one
        // that loses it, so both need the sync. As a set, 500 moves from one folder into another
        // leave two entries.
        m_changedFolders.insert(applicationParent(destination));
        m_changedFolders.insert(applicationParent(source));
    }

    void foldersChanged()
    {
        // Only the lookup caches are dropped; folders still waiting for their sync stay recorded.
        m_safeParents.clear();
        m_createdParents.clear();
    }

    void syncChangedFolders()
    {
        for (const QString& folder : std::as_const(m_changedFolders))
            FileSystem::syncDirectory(folder);
        // Emptying the set makes a second call harmless, which the destructor relies on.
        m_changedFolders.clear();
    }

private:
    const Vault& m_vault;
    QSet<QString> m_safeParents;
    QSet<QString> m_createdParents;
    QSet<QString> m_changedFolders;
};

} // namespace

QString VaultPlanExecutor::Report::summary() const
{
    // The applied count is shown even when it is zero, the others only when something is in them:
    // "3 applied · 1 skipped", or "0 applied" for an empty run.
    QStringList pieces{QString::number(applied.size()) + QStringLiteral(" applied")};
    if (!skipped.empty())
        pieces.append(QString::number(skipped.size()) + QStringLiteral(" skipped"));
    if (!failed.empty())
        pieces.append(QString::number(failed.size()) + QStringLiteral(" failed"));
    return pieces.join(QStringLiteral(" \u00B7 "));
}

// Handles the previews in order, and an operation that is skipped or fails does not stop the ones
// after it. The review may be long past, so each kind checks the disk again just before it acts,
// and each outcome goes into the report with the preview's description. Nothing is rolled back:
// steps applied before a failure stay applied.
VaultPlanExecutor::Report VaultPlanExecutor::apply(const std::vector<Preview>& previews, const Vault& vault,
                                                   const Writer& write, const Progress& progress,
                                                   const Changing& changing) const
{
    using Kind = VaultOperation::Kind;
    Report report;
    PlanMoveRun moves(vault);
    const int total = int(previews.size());
    int handled = 0;

    for (const Preview& preview : previews) {
        // Reports the previews finished so far, so the first round is silent. Three previews give
        // (1, 3) and (2, 3) here and (3, 3) after the loop; an empty plan gives just (0, 0).
        if (progress && handled > 0)
            progress(handled, total);
        ++handled;
        const VaultOperation& operation = preview.operation;
        const QString& description = preview.description;
        // Skipped means the step was not attempted or its premise no longer held; failed means an
        // attempt threw. Each operation should end in exactly one of applied, skipped and failed.
        const auto skip = [&](const QString& reason) { report.skipped.push_back({description, reason}); };
        const auto fail = [&](const std::exception& error) {
            report.failed.push_back({description, describeError(error)});
        };
        const auto taking = [this](const QString& path) {
            if (m_access.beforeTaking)
                m_access.beforeTaking(path);
        };
        const auto announce = [&changing](const QString& path) {
            if (changing)
                changing(path);
        };

        // Only blocking issues stop an operation; one with a warning goes on as usual.
        if (preview.issue && preview.issue->severity == PlanIssue::Severity::blocking) {
            skip(preview.issue->message);
            continue;
        }

        // The text on disk, when it is still the text the review showed; absent (with the reason recorded) when
        // it cannot be read or differs, or when the review had nothing to compare with.
        const auto reread = [&]() -> std::optional<QString> {
            const QString& path = operation.targetPath();
            if (!preview.before) {
                skip(QStringLiteral("couldn't read ") + path + QStringLiteral(" to check it hasn't changed"));
                return std::nullopt;
            }
            QString text;
            try {
                // No text from the reader counts as empty text, so it passes the comparison below
                // only if the review also showed an empty note.
                text = m_access.readForSave(vault.url(path)).value_or(QString());
            } catch (const VaultWriteError& error) {
                if (error.kind() == VaultWriteError::Kind::notCurrent) {
                    // A newer version is on its way through a sync service and is not on this computer yet.
                    skip(QStringLiteral("a newer version of ") + path + QStringLiteral(" isn't readable yet")
                         + applicationDash + QStringLiteral("ask again once it is"));
                } else {
                    skip(QStringLiteral("couldn't read ") + path + QStringLiteral(": ") + error.description());
                }
                return std::nullopt;
            } catch (const std::exception& error) {
                skip(QStringLiteral("couldn't read ") + path + QStringLiteral(": ") + describeError(error));
                return std::nullopt;
            }
            // Compares the complete text, so even a one-character edit made during the review
            // keeps the plan from overwriting it.
            if (text != *preview.before) {
                skip(path + QStringLiteral(" changed while you were reviewing") + applicationDash
                     + QStringLiteral("ask again for a fresh proposal"));
                return std::nullopt;
            }
            return text;
        };

        // Writes a note's new text over the text the review showed.
        const auto replaceText = [&](const QString& text) {
            try {
                vault.requireSafePath(operation.path);
                const QString path = vault.url(operation.path);
                // The caller hears of the path before the file changes, so the announcement also
                // comes for a write that then fails.
                announce(path);
                write(text, path);
                report.applied.append(description);
            } catch (const std::exception& error) {
                fail(error);
            }
        };

        // Moves a file or folder without replacing anything; false when the destination was taken meanwhile.
        const auto moveItem = [&](const QString& from, const QString& to, const QString& takenReason, bool isNote) {
            const QString source = vault.url(from);
            const QString destination = vault.url(to);
            try {
                // Both ends are checked before any folder is created, so a refused path leaves no
                // new folders behind.
                moves.requireSafeParent(from);
                moves.requireSafeParent(to);
                moves.createParent(destination);
            } catch (const std::exception& error) {
                fail(error);
                return false;
            }
            // Catches the usual case of a taken name early. The move itself still refuses to
            // replace, for a name that appears after this check.
            if (vault.isNameTaken(destination)) {
                skip(takenReason);
                return false;
            }
            try {
                taking(destination);
                // Folder moves are not announced; only note moves name their two paths to the
                // caller.
                if (isNote) {
                    announce(source);
                    announce(destination);
                }
                moves.move(source, destination);
            } catch (const std::exception& error) {
                // The destination was taken between the check and the move, so it gets the same
                // reason as if the check had seen it.
                if (isPlanNameTakenError(error))
                    skip(takenReason);
                else
                    fail(error);
                return false;
            }
            return true;
        };

        switch (operation.kind) {
        case Kind::createNote: {
            const QString path = vault.url(operation.path);
            try {
                // The order matters: check the folders, create them, look for a taken name, claim
                // it, then write. The claim needs an existing parent, and the write must come last
                // because it goes over the empty file the claim made.
                moves.requireSafeParent(operation.path);
                moves.createParent(path);
            } catch (const std::exception& error) {
                fail(error);
                break;
            }
            const QString appeared = QStringLiteral("it appeared while you were reviewing");
            if (vault.isNameTaken(path)) {
                skip(appeared);
                break;
            }
            try {
                taking(path);
                announce(path);
                if (!claimPlanNote(path)) {
                    skip(appeared);
                    break;
                }
            } catch (const std::exception& error) {
                fail(error);
                break;
            }
            // A separate try block, so that the release runs only for a name this operation
            // claimed itself. A failure before the claim must not remove a file that belongs to
            // someone else.
            try {
                write(operation.content, path);
                report.applied.append(description);
            } catch (const std::exception& error) {
                releasePlanNote(path);
                fail(error);
            }
            break;
        }
        case Kind::updateNote:
            // The reread text serves only as a gate here, since the new content replaces the note
            // completely. When it is absent, reread() has already recorded the reason.
            if (reread())
                replaceText(operation.content);
            break;
        case Kind::setProperty:
        case Kind::removeProperty:
            if (!preview.after) {
                skip(QStringLiteral("couldn't read the note to change it"));
                break;
            }
            // The stored result replaces the whole file, not just the property, so it may only go
            // over the very text the review showed; newer edits would otherwise be lost.
            if (reread())
                replaceText(*preview.after);
            break;
        case Kind::renameNote: {
            try {
                // Runs before moveItem(), so a note that may not be moved yet is reported as
                // failed before any destination folder is created.
                vault.requireMaterialisedForMove(vault.url(operation.from));
            } catch (const std::exception& error) {
                fail(error);
                break;
            }
            if (moveItem(operation.from, operation.to, operation.to + QStringLiteral(" now exists"), true)) {
                // Recorded only after the move succeeded; on false, moveItem() has already put the
                // reason in the report.
                report.renamed.insert(operation.from, operation.to);
                report.applied.append(description);
            }
            break;
        }
        case Kind::trashNote:
            try {
                announce(vault.url(operation.path));
                vault.trashNote(operation.path);
                // Reached only when trashNote() did not throw, so the removed set names no note
                // that is still in place.
                report.removed.insert(operation.path);
                report.applied.append(description);
            } catch (const std::exception& error) {
                fail(error);
            }
            break;
        case Kind::createFolder: {
            const QString path = vault.url(operation.path);
            // An earlier step can have made the folder already: a new note "Projects/a.md" creates
            // "Projects", and a later step to create that folder is then skipped as existing.
            if (FileSystem::itemExists(path)) {
                skip(FileSystem::isDirectory(path) ? QStringLiteral("it already exists")
                                                   : QStringLiteral("a file is already called that"));
                break;
            }
            try {
                vault.requireSafePath(operation.path, true);
                FileSystem::createDirectories(path);
                report.applied.append(description);
            } catch (const std::exception& error) {
                fail(error);
            }
            break;
        }
        case Kind::renameFolder: {
            // Checked before moveItem(), which would otherwise create the destination's parent
            // folders for a source that is gone.
            if (!FileSystem::itemExists(vault.url(operation.from))) {
                skip(operation.from + QStringLiteral("/ is no longer there"));
                break;
            }
            const QString taken = operation.to + QStringLiteral("/ now exists");
            if (FileSystem::itemExists(vault.url(operation.to))) {
                skip(taken);
                break;
            }
            // The notes must be listed before the move, because afterwards the old folder is no
            // longer there to walk. Each old path is then mapped to its new one for the report.
            const QStringList moving = notePaths(operation.from, vault);
            if (moveItem(operation.from, operation.to, taken, false)) {
                for (const QString& note : moving)
                    report.renamed.insert(note, remapped(note, operation.from, operation.to));
                report.applied.append(description);
            }
            // Cleared whether or not the move succeeded. After "A" becomes "B", a remembered "A"
            // would make createParent() skip creating it for a later note, and that note would
            // fail.
            moves.foldersChanged();
            break;
        }
        case Kind::trashFolder: {
            if (!FileSystem::itemExists(vault.url(operation.path))) {
                skip(operation.path + QStringLiteral("/ is no longer there"));
                break;
            }
            // Listed while the folder is still in place; the paths reach the report only if
            // trashing succeeds.
            const QStringList going = notePaths(operation.path, vault);
            try {
                vault.trashFolder(operation.path);
                for (const QString& note : going)
                    report.removed.insert(note);
                report.applied.append(description);
            } catch (const std::exception& error) {
                fail(error);
            }
            moves.foldersChanged();
            break;
        }
        }
    }
    // Done here rather than left to the destructor, so that the final progress call also comes
    // after the sync.
    moves.syncChangedFolders();
    if (progress)
        progress(handled, total);
    return report;
}

// Lists the vault-relative paths of the notes below a folder in the order of the walk, including
// iCloud notes present only as placeholders, so that a folder move or removal reports them too.
QStringList VaultPlanExecutor::notePaths(const QString& folder, const Vault& vault)
{
    QStringList paths;
    QSet<QString> seen;
    const bool placeholders = vault.provider() == SyncProvider::iCloudDrive;
    // A note and its placeholder can lie side by side and lead to the same path; the set keeps the
    // first and drops the second.
    const auto list = [&paths, &seen](QString path) {
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.append(std::move(path));
        }
    };
    const QString root = QDir::cleanPath(vault.root());
    FolderWalk::walk(vault.url(folder), [&](const FolderWalk::Entry& entry) {
        // Folders whose names start with a dot are not entered, so notes inside one, such as
        // ".trash", are not listed.
        if (entry.isDirectory)
            return entry.name.startsWith(u'.') ? FolderWalk::Next::skip : FolderWalk::Next::enter;
        if (!entry.name.startsWith(u'.')) {
            if (hasPlanNoteExtension(entry.name)) {
                if (std::optional<QString> relative = vault.relativePath(entry.path))
                    list(std::move(*relative));
            }
            return FolderWalk::Next::skip;
        }
        // ".Name.md.icloud": the placeholder of a note whose content is not downloaded.
        const QString& name = entry.name;
        // The leading dot and ".icloud" take 8 characters, so a longer name is needed to leave
        // anything for the note. ".Name.md.icloud" has 15, and the 7 from index 1 are "Name.md".
        if (!placeholders || name.size() <= 8 || !name.endsWith(QStringLiteral(".icloud"), Qt::CaseInsensitive))
            return FolderWalk::Next::skip;
        const QString noteName = name.mid(1, name.size() - 8);
        const qsizetype dot = noteName.lastIndexOf(u'.');
        // Hidden notes are left out here as well, matching what happens to downloaded files whose
        // names start with a dot.
        if (noteName.startsWith(u'.') || !hasPlanNoteExtension(noteName) || dot <= 0)
            return FolderWalk::Next::skip;
        const QString parent = applicationParent(entry.path);
        // Directly under the root the note's name is already its relative path; deeper down the
        // parent's relative path goes in front. Both sides are cleaned, so a trailing slash cannot
        // spoil the comparison.
        if (QDir::cleanPath(parent) == root) {
            list(noteName);
        } else if (std::optional<QString> relative = vault.relativePath(parent)) {
            list(*relative + u'/' + noteName);
        }
        return FolderWalk::Next::skip;
    });
    return paths;
}

} // namespace vesk
