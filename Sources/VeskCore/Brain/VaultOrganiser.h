#pragma once

// Texts and filters for filing notes with the assistant: the system text and user turn of a request to file
// one note, the filter that cuts a returned plan down to filing steps, the excerpt of a note body that
// automatic filing shows a model, and the folders notes may be filed into.
//
// Everything here is pure except filingTargets(Vault, ...), which lists the vault's folders and attachments.
// Any thread may call any of it.

#include "Brain/VaultPlan.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace vesk {

class Vault;
class VaultTree;
struct Note;
struct VaultDocument;

namespace VaultOrganiser {

// The user's turn in the transcript when they ask the assistant to organise the vault.
inline constexpr char16_t transcriptLabel[] = u"Organise my notes";

// How many characters (grapheme clusters) of a note body an excerpt keeps.
inline constexpr qsizetype perNoteCharacters = 1200;

// The system text of a request to file one note: two paragraphs of its own, then the plan grammar of
// VaultPlanner::planningInstructions(). Built once.
const QString& fileNoteInstructions();

// The user turn of a request to file one note: "File this note where it belongs: <path>", a blank line and
// the folder paragraph.
QString fileNoteUserMessage(const QString& notePath, const QStringList& folders);

// The folder paragraph: "The vault's folders:" and one "- <folder>/" line per folder in the given order, or
// "The vault has no folders yet." Ends without a line break.
QString folderList(const QStringList& folders);

// A plan cut down to filing steps: folder creations, and renames that keep the file name and change the
// folder. Everything else is dropped and counted. Summary and annotations are kept.
struct FilingPlan {
    VaultPlan plan;
    int dropped = 0;
    friend bool operator==(const FilingPlan&, const FilingPlan&) = default;
};
FilingPlan filingOnly(const VaultPlan& plan);

// A note body as automatic filing shows it: trimmed; "(empty note)" when nothing is left; cut to
// perNoteCharacters characters followed by "…" when longer.
QString excerpt(QStringView body);

// The vault-relative folders notes may be filed into, in the folder tree's order.
QStringList filingTargets(const Vault& vault, const std::vector<Note>& notes, const std::vector<VaultDocument>& documents);
QStringList filingTargets(const VaultTree& tree);

} // namespace VaultOrganiser
} // namespace vesk
