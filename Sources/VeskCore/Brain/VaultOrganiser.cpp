/*
 * Builds the request texts for filing one note and reduces a returned plan to its filing steps.
 * The user turn embeds the folder paragraph, whose folders can come from filingTargets(), which
 * builds a VaultTree when the caller has none. The only state kept between calls is the system
 * text, read from a resource on first use.
 */
#include "Brain/VaultOrganiser.h"

#include "Brain/VaultPlanner.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"
#include "Vault/VaultTree.h"

#include <QFile>

namespace vesk::VaultOrganiser {

namespace {

QString organiserLastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

const QString& fileNoteInstructions()
{
    static const QString text = [] {
        QFile file(QStringLiteral(":/vesk/Brain/FileNoteIntroduction.txt"));
        const bool opened = file.open(QIODevice::ReadOnly);
        Q_ASSERT(opened);
        Q_UNUSED(opened);
        return QString::fromUtf8(file.readAll()) + VaultPlanner::planningInstructions();
    }();
    return text;
}

QString fileNoteUserMessage(const QString& notePath, const QStringList& folders)
{
    return QStringLiteral("File this note where it belongs: ") + notePath + QStringLiteral("\n\n") + folderList(folders);
}

QString folderList(const QStringList& folders)
{
    if (folders.isEmpty())
        return QStringLiteral("The vault has no folders yet.");
    QStringList lines{QStringLiteral("The vault's folders:")};
    for (const QString& folder : folders)
        lines.append(QStringLiteral("- ") + folder + u'/');
    return lines.join(u'\n');
}

FilingPlan filingOnly(const VaultPlan& plan)
{
    FilingPlan result{VaultPlan{plan.summary, {}, plan.annotations}, 0};
    for (const VaultOperation& operation : plan.operations) {
        // A move from "Inbox/a.md" to "Projects/a.md" stays; "Inbox/b.md" is dropped because the
        // name changes, and an unchanged path because nothing would move. Annotations are copied
        // whole, so those of dropped steps remain in the result.
        const bool keep =
            operation.kind == VaultOperation::Kind::createFolder
            || (operation.kind == VaultOperation::Kind::renameNote && operation.from != operation.to
                && organiserLastComponent(operation.from) == organiserLastComponent(operation.to));
        if (keep)
            result.plan.operations.push_back(operation);
        else
            ++result.dropped;
    }
    return result;
}

QString excerpt(QStringView body)
{
    const QStringView trimmed = unicode::trimWhitespaceAndNewlines(body);
    if (trimmed.isEmpty())
        return QStringLiteral("(empty note)");
    const QStringView kept = unicode::graphemePrefix(trimmed, perNoteCharacters);
    // The prefix is shorter only when something was cut: 1200 graphemes come back unchanged, 1201
    // become the first 1200 plus the ellipsis.
    if (kept.size() < trimmed.size())
        return kept.toString() + QChar(0x2026);
    return trimmed.toString();
}

QStringList filingTargets(const Vault& vault, const std::vector<Note>& notes, const std::vector<VaultDocument>& documents)
{
    return filingTargets(VaultTree(notes, vault.emptyFolderPaths(), vault.enumerateAttachments(), documents));
}

QStringList filingTargets(const VaultTree& tree)
{
    return tree.noteDestinations();
}

} // namespace vesk::VaultOrganiser
