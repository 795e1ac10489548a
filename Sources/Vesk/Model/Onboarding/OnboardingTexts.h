#pragma once

// The texts of the first-run flow that depend on the open vault, and its fixed rows.

#include "Vault/SyncProvider.h"

#include <QLocale>
#include <QString>

#include <array>

namespace vesk::OnboardingTexts {

// "{count} notes found · {service}" ("1 note found · …"), the count grouped for `locale`; with no notes
// "Empty folder · {service} — Vesk will create your first note here".
QString vaultSummary(qsizetype noteCount, SyncProvider provider, const QLocale& locale = QLocale());

// The ready step's line about the vault in the folder named `folderName`: "{folder} is empty — press
// Ctrl+N and Vesk writes your first note into it." or "{count} notes in {folder} · {service}" ("1 note in …").
QString readyLine(const QString& folderName, qsizetype noteCount, SyncProvider provider,
                  const QLocale& locale = QLocale());

struct Promise {
    QString icon; // a freedesktop icon name
    QString title;
    QString detail;
};
const std::array<Promise, 4>& promises();

struct Shortcut {
    QString key;
    QString label;
};
// The keys the ready step lists: only keys a command of the main window answers ("/" is the editor's).
const std::array<Shortcut, 3>& shortcuts();

} // namespace vesk::OnboardingTexts
