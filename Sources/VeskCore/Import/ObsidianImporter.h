#pragma once

// Brings an Obsidian vault (or any folder of Markdown files) in as it is: either the folder becomes the
// open vault (open in place: nothing is written) or every note and attachment is copied byte for byte into
// "Imported/Obsidian <yyyy-MM-dd>" of the current vault. Nothing is converted, renamed or rewritten.
//
// The walk of the source never follows a symbolic link (a linked file is neither listed nor copied),
// never enters hidden folders, the folders a vault ignores (".obsidian", ".git", "node_modules"...) or
// packages, and skips hidden files. Planning reads every note once to count its callouts. A file or folder
// whose name is not valid UTF-8 cannot be copied or shown: the plan names it and the run reports it as a
// failure, in either mode.
//
// One importer per scan, used from one thread at a time; plan() and run() block that thread.

#include "Import/ImportModel.h"
#include "Import/ObsidianSettings.h"

#include <QDateTime>
#include <QHash>

namespace vesk {

class ObsidianImporter final : public NoteImporter {
public:
    enum class Mode { openInPlace, copyIntoVault };

    // "openInPlace", "copyIntoVault"; any other text gives no mode.
    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(const QString& raw);

    // `now` dates the copy's destination folder.
    ObsidianImporter(Mode mode, QDateTime now);

    QString displayName() const override;
    QString sourceHint() const override;
    // True for an existing folder holding an entry named ".obsidian" (file or folder).
    bool matches(const QString& path) const override;
    // Walks the folder and reads its settings (replacing `settings`); writes nothing. Throws
    // ImportError::unreadableSource for a source that is not a folder or cannot be listed.
    ImportPlan plan(const QString& source) override;
    // Copies the plan's files (a plan that copies, whatever `mode` is now) or confirms that `vault` is the
    // planned folder (open in place). Throws ImportError::unreadableSource for a blocked plan or another
    // vault, ImportError::destinationExists for a taken destination; a failed copy is a report failure.
    ImportReport run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress) override;
    using NoteImporter::run;

    Mode mode;
    const QDateTime now;
    ObsidianSettings settings;

    // Reads "app.json", "appearance.json", "core-plugins.json" and "community-plugins.json" of the folder;
    // each file stands alone and whatever cannot be read, or has the wrong JSON type, stays absent or empty.
    static ObsidianSettings readSettings(const QString& obsidianFolder);
    // Community plugin id to a one-sentence note on what Vesk offers in its place.
    static const QHash<QString, QString>& pluginCoverage();
    // At most two info issues: the covered plugins (in list order), then the others (sorted).
    static std::vector<ImportIssue> pluginNotes(const QStringList& communityPlugins);
};

} // namespace vesk
