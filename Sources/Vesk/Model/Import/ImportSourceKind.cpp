/*
 * Answers each question about an import source (identifier, name, importer, ways of choosing) with
 * its own switch over the kind. choices() builds on makeImporter(), from which it takes the hint
 * text. A new kind therefore needs a case in each switch and an entry in allKinds, which
 * fromRawValue() searches.
 */
#include "Model/Import/ImportSourceKind.h"

#include "Import/AppleNotesImporter.h"
#include "Import/NotionImporter.h"
#include "Import/OneNoteImporter.h"

namespace vesk::importsource {

QString rawValue(ImportSourceKind kind)
{
    switch (kind) {
    case ImportSourceKind::obsidian: return QStringLiteral("obsidian");
    case ImportSourceKind::notion: return QStringLiteral("notion");
    case ImportSourceKind::appleNotes: return QStringLiteral("appleNotes");
    case ImportSourceKind::oneNote: return QStringLiteral("oneNote");
    }
    return {};
}

std::optional<ImportSourceKind> fromRawValue(const QString& raw)
{
    // Searching through rawValue() keeps both directions in step without a second table. The match
    // is exact: "notion" is found, "Notion" is not.
    for (ImportSourceKind kind : allKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString name(ImportSourceKind kind)
{
    switch (kind) {
    case ImportSourceKind::obsidian: return QStringLiteral("Obsidian");
    case ImportSourceKind::notion: return QStringLiteral("Notion");
    case ImportSourceKind::appleNotes: return QStringLiteral("Apple Notes");
    case ImportSourceKind::oneNote: return QStringLiteral("OneNote");
    }
    return {};
}

bool isAvailable(ImportSourceKind kind) { return kind != ImportSourceKind::appleNotes; }

std::shared_ptr<NoteImporter> makeImporter(ImportSourceKind kind, ObsidianImporter::Mode obsidianMode,
                                           const QDateTime& now)
{
    switch (kind) {
    case ImportSourceKind::obsidian: return std::make_shared<ObsidianImporter>(obsidianMode, now);
    case ImportSourceKind::notion: return std::make_shared<NotionImporter>(now);
    case ImportSourceKind::appleNotes: return std::make_shared<AppleNotesImporter>(now);
    case ImportSourceKind::oneNote: return std::make_shared<OneNoteImporter>(now);
    }
    return nullptr;
}

// Each call makes a temporary importer just to read its hint. The kind must be an enumerator,
// since makeImporter() returns null for other values. Each enumerator yields at least one entry,
// and importtexts::sourceHint() relies on that when it takes the first.
std::vector<SourceChoice> choices(ImportSourceKind kind)
{
    // The dialog's message is the hint of an importer made for the kind (Obsidian's in either mode: the
    // hint does not depend on it).
    const QString hint = makeImporter(kind, ObsidianImporter::Mode::openInPlace, QDateTime())->sourceHint();
    const QString scanExport = QStringLiteral("Scan Export");
    // The entries are filled by position: title, panel, folder, name filter, prompt, message. The
    // two bools stand side by side, so swapping them would still compile.
    switch (kind) {
    case ImportSourceKind::obsidian:
        return {{QStringLiteral("Choose Vault Folder\u2026"), true, true, {}, QStringLiteral("Scan Vault"), hint}};
    case ImportSourceKind::notion:
        return {{QStringLiteral("Choose .zip\u2026"), true, false, QStringLiteral("Zip archives (*.zip)"), scanExport,
                 hint},
                {QStringLiteral("Choose Folder\u2026"), true, true, {}, scanExport, hint}};
    case ImportSourceKind::appleNotes: return {{QStringLiteral("Read Apple Notes"), false, true, {}, {}, hint}};
    case ImportSourceKind::oneNote:
        return {{QStringLiteral("Choose Export Folder\u2026"), true, true, {}, scanExport, hint},
                {QStringLiteral("Choose File\u2026"), true, false, {}, scanExport, hint}};
    }
    return {};
}

} // namespace vesk::importsource
