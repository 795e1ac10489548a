/*
 * Builds plan operations and turns them into what a review needs: the paths involved, a sentence,
 * a warning and whether existing content is at stake. Each factory fills only the fields its kind
 * uses, and the query methods switch on the kind to pick those same fields. Nothing here touches
 * the disk or checks a path, so an operation can describe a step that later turns out to be
 * impossible.
 */
#include "Brain/VaultPlan.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

// The path without its last component; empty for a path at the vault root.
QStringView planParentOf(QStringView path)
{
    // A note at the root, such as "a.md", has no slash and gives an empty view, so two root notes
    // count as having the same parent.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringView() : path.left(slash);
}

bool planSameParent(const QString& a, const QString& b)
{
    return planParentOf(a) == planParentOf(b);
}

const QString planArrow = QStringLiteral(" \u2192 ");

} // namespace

// The factories take their strings by value and move them into the operation, so a caller that
// passes a temporary pays for no copy.
VaultOperation VaultOperation::createNote(QString path, QString content)
{
    VaultOperation operation;
    operation.kind = Kind::createNote;
    operation.path = std::move(path);
    operation.content = std::move(content);
    return operation;
}

VaultOperation VaultOperation::updateNote(QString path, QString content)
{
    VaultOperation operation;
    operation.kind = Kind::updateNote;
    operation.path = std::move(path);
    operation.content = std::move(content);
    return operation;
}

VaultOperation VaultOperation::renameNote(QString from, QString to)
{
    VaultOperation operation;
    operation.kind = Kind::renameNote;
    operation.from = std::move(from);
    operation.to = std::move(to);
    return operation;
}

VaultOperation VaultOperation::setProperty(QString path, QString key, QString value)
{
    VaultOperation operation;
    operation.kind = Kind::setProperty;
    operation.path = std::move(path);
    operation.key = std::move(key);
    operation.value = std::move(value);
    return operation;
}

VaultOperation VaultOperation::removeProperty(QString path, QString key)
{
    VaultOperation operation;
    operation.kind = Kind::removeProperty;
    operation.path = std::move(path);
    operation.key = std::move(key);
    return operation;
}

VaultOperation VaultOperation::trashNote(QString path)
{
    VaultOperation operation;
    operation.kind = Kind::trashNote;
    operation.path = std::move(path);
    return operation;
}

VaultOperation VaultOperation::createFolder(QString path)
{
    VaultOperation operation;
    operation.kind = Kind::createFolder;
    operation.path = std::move(path);
    return operation;
}

VaultOperation VaultOperation::renameFolder(QString from, QString to)
{
    VaultOperation operation;
    operation.kind = Kind::renameFolder;
    operation.from = std::move(from);
    operation.to = std::move(to);
    return operation;
}

VaultOperation VaultOperation::trashFolder(QString path)
{
    VaultOperation operation;
    operation.kind = Kind::trashFolder;
    operation.path = std::move(path);
    return operation;
}

const QString& VaultOperation::targetPath() const
{
    // Returns a reference into this operation, so it must not outlive it. Plan annotations are
    // keyed by this path, which for a rename is the old one.
    return kind == Kind::renameNote || kind == Kind::renameFolder ? from : path;
}

QStringList VaultOperation::notePaths() const
{
    // The switch has no default, so a compiler that warns about unhandled enum values points here
    // when a kind is added; the return after it covers values outside the enum.
    switch (kind) {
    case Kind::createNote:
    case Kind::updateNote:
    case Kind::setProperty:
    case Kind::removeProperty:
    case Kind::trashNote: return {path};
    case Kind::renameNote: return {from, to};
    case Kind::createFolder:
    case Kind::renameFolder:
    case Kind::trashFolder: return {};
    }
    return {};
}

bool VaultOperation::isDestructive() const
{
    // The kinds that answer true are exactly those for which riskNote() has a sentence; keep the
    // two switches in step when adding a kind.
    switch (kind) {
    case Kind::updateNote:
    case Kind::renameNote:
    case Kind::trashNote:
    case Kind::renameFolder:
    case Kind::trashFolder: return true;
    case Kind::createNote:
    case Kind::setProperty:
    case Kind::removeProperty:
    case Kind::createFolder: return false;
    }
    return false;
}

QString VaultOperation::describedForReview() const
{
    switch (kind) {
    case Kind::createNote:
        // The size is counted in grapheme clusters, so a letter with a combining accent counts as
        // one character.
        return QStringLiteral("Create ") + path + QStringLiteral(" (") + QString::number(unicode::graphemeCount(content))
               + QStringLiteral(" characters)");
    case Kind::updateNote: return QStringLiteral("Rewrite ") + path;
    case Kind::renameNote:
        // Only the parent folders decide the verb: "Inbox/a.md" to "Inbox/b.md" reads as Rename,
        // while "Inbox/a.md" to "Projects/b.md" reads as Move although the name changes too.
        return (planSameParent(from, to) ? QStringLiteral("Rename ") : QStringLiteral("Move ")) + from + planArrow + to;
    case Kind::setProperty:
        return QStringLiteral("Set ") + key + QStringLiteral(": ") + value + QStringLiteral(" on ") + path;
    case Kind::removeProperty: return QStringLiteral("Remove ") + key + QStringLiteral(" from ") + path;
    case Kind::trashNote: return QStringLiteral("Move ") + path + QStringLiteral(" to the vault's trash");
    case Kind::createFolder: return QStringLiteral("Create the folder ") + path + u'/';
    case Kind::renameFolder:
        // Folder paths are stored without a trailing slash, so it is added here to both ends to
        // tell folders from notes in the sentence.
        return (planSameParent(from, to) ? QStringLiteral("Rename the folder ") : QStringLiteral("Move the folder "))
               + from + u'/' + planArrow + to + u'/';
    case Kind::trashFolder:
        return QStringLiteral("Move the folder ") + path + QStringLiteral("/ and everything in it to the vault's trash");
    }
    return {};
}

std::optional<QString> VaultOperation::riskNote() const
{
    switch (kind) {
    case Kind::updateNote: return QStringLiteral("Replaces the whole note.");
    case Kind::renameNote: return QStringLiteral("Changes the note's path, so links by path need updating.");
    case Kind::trashNote: return QStringLiteral("Recoverable from the vault's .trash folder.");
    case Kind::renameFolder: return QStringLiteral("Moves every note inside the folder with it.");
    case Kind::trashFolder:
        return QStringLiteral("Takes the folder and every note inside it. Recoverable from the vault's .trash folder.");
    case Kind::createNote:
    case Kind::setProperty:
    case Kind::removeProperty:
    case Kind::createFolder: return std::nullopt;
    }
    return std::nullopt;
}

QString PlanAnnotation::rawValue(Group group)
{
    return group == Group::junk ? QStringLiteral("junk") : QStringLiteral("move");
}

std::optional<PlanAnnotation::Group> PlanAnnotation::groupNamed(QStringView rawValue)
{
    // The comparison is exact and case-sensitive: "Move" or " junk" gives no group, which leaves
    // the caller to decide what an unknown value means.
    if (rawValue == u"move")
        return Group::move;
    if (rawValue == u"junk")
        return Group::junk;
    return std::nullopt;
}

} // namespace vesk
