#pragma once

// The checks behind `Vault::diagnose()` and the warnings they produce. The checks run in a fixed order
// ("missing" alone, else "readonly", "double-sync", "evicted", "conflicts"), each adding at most one
// warning. The warning builders and the conflict-name rule are pure and usable on any thread.

#include "Vault/VaultWarning.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

namespace vesk {

class Vault;

namespace VaultDiagnosis {

// Seams for what tests cannot arrange as root: whether the root is writable.
struct Probe {
    // Whether the process may write into the folder at this path. Defaults to access(W_OK).
    std::function<bool(const QString& path)> isWritable;
};

// The platform's probe.
Probe systemProbe();

// The diagnosis with a given probe; `Vault::diagnose()` passes `systemProbe()`. Never throws.
std::vector<VaultWarning> diagnose(const Vault& vault, const Probe& probe);

// Whether a note file's name looks like a copy left by a sync conflict: the conflict copies of Dropbox
// ("conflicted copy", any case) and Syncthing ("sync-conflict"), and the copies Vesk keeps itself
// ("(conflict from ...", "(recovered)", "(recovered 2)"). Numbered names such as "Plan 2.md" are Vesk's
// own free names and do not count. Takes the file name with its extension; the extension must be a note
// extension.
bool isConflictCopyName(QStringView fileName);

// The warnings, with their finished texts.
VaultWarning missingWarning(const QString& rootPath);
VaultWarning readOnlyWarning(const QString& rootPath);
VaultWarning doubleSyncWarning(const QString& providerDisplayName);
VaultWarning evictedWarning();
// `firstFileName` is the last path component of the first conflict copy found, extension included.
VaultWarning conflictsWarning(qsizetype count, const QString& firstFileName);

} // namespace VaultDiagnosis
} // namespace vesk
