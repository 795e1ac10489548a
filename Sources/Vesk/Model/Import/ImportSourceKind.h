#pragma once

// The four sources the import sheet offers, in the order it lists them, with what each needs: the importer
// made for it and the ways of choosing its location.
//
// Choosing a location is described here as plain values (folders or files, a name filter, a button and a
// prompt); the sheet turns each into a file dialog. Notion takes a ".zip" or a folder and OneNote a file or
// a folder, which one Linux file dialog cannot offer at once, so those two kinds have two ways of choosing.
// Apple Notes has none: it is read through the Notes app, which only a Mac has.

#include "Import/ObsidianImporter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class NoteImporter;

enum class ImportSourceKind { obsidian, notion, appleNotes, oneNote };

namespace importsource {

// Every kind, in the order of the source list.
constexpr std::array<ImportSourceKind, 4> allKinds{ImportSourceKind::obsidian, ImportSourceKind::notion,
                                                   ImportSourceKind::appleNotes, ImportSourceKind::oneNote};

// "obsidian", "notion", "appleNotes", "oneNote": the kind's identity in lists.
QString rawValue(ImportSourceKind kind);
std::optional<ImportSourceKind> fromRawValue(const QString& raw);
// "Obsidian", "Notion", "Apple Notes", "OneNote": the name in the sheet and in failure titles.
QString name(ImportSourceKind kind);
// Whether this computer can read the source at all (Apple Notes needs a Mac with the Notes app).
bool isAvailable(ImportSourceKind kind);

// A fresh importer for the kind; only the Obsidian importer takes the mode. `now` dates its import folder.
std::shared_ptr<NoteImporter> makeImporter(ImportSourceKind kind, ObsidianImporter::Mode obsidianMode,
                                           const QDateTime& now);

// One way of choosing a source's location: a file dialog for a folder, or for a file matching `nameFilter`
// (empty: any file).
struct SourceChoice {
    QString buttonTitle; // the sheet's footer button
    bool panel = true;   // false: nothing to choose (Apple Notes reads the Notes app)
    bool folder = true;
    QString nameFilter;  // for a file: "Zip archives (*.zip)"
    QString prompt;      // the dialog's accept button
    QString message;     // the importer's hint, shown in the dialog
    friend bool operator==(const SourceChoice&, const SourceChoice&) = default;
};

// The ways of choosing, the default one (Return) first. Apple Notes has one without a dialog.
std::vector<SourceChoice> choices(ImportSourceKind kind);

} // namespace importsource

} // namespace vesk
