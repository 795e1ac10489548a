/*
 * Builds the first-run sentences from a note count, a folder name and a sync provider, and holds
 * two fixed tables of rows. Both sentence builders branch on a zero count first, then format the
 * number for the locale and add the plural "s" themselves.
 */
#include "Model/Onboarding/OnboardingTexts.h"

namespace vesk::OnboardingTexts {

// Only the digits follow the locale; the words stay English. With an English locale, 1 gives "1
// note found" and 1234 gives "1,234 notes found".
QString vaultSummary(qsizetype noteCount, SyncProvider provider, const QLocale& locale)
{
    const QString service = displayName(provider);
    if (noteCount == 0)
        return QStringLiteral("Empty folder \u00B7 %1 \u2014 Vesk will create your first note here").arg(service);
    return QStringLiteral("%1 note%2 found \u00B7 %3")
        .arg(locale.toString(qlonglong(noteCount)), noteCount == 1 ? QString() : QStringLiteral("s"), service);
}

QString readyLine(const QString& folderName, qsizetype noteCount, SyncProvider provider, const QLocale& locale)
{
    if (noteCount == 0)
        return QStringLiteral("%1 is empty \u2014 press Ctrl+N and Vesk writes your first note into it.").arg(folderName);
    // All four values go into one arg() call, which fills the placeholders in a single pass.
    // Chained calls would scan the inserted text again, so a folder named "100%4" would have its
    // "%4" replaced by the service name.
    return QStringLiteral("%1 note%2 in %3 \u00B7 %4")
        .arg(locale.toString(qlonglong(noteCount)), noteCount == 1 ? QString() : QStringLiteral("s"), folderName,
             displayName(provider));
}

const std::array<Promise, 4>& promises()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static const std::array<Promise, 4> rows{{
        {QStringLiteral("folder"), QStringLiteral("Plain Markdown files in a folder you choose"),
         QStringLiteral("Not a database. Not our servers. Open them in any editor, any time.")},
        {QStringLiteral("folder-remote"), QStringLiteral("Syncs through the sync service you use, or doesn't sync at all"),
         QStringLiteral("Put the folder in a synced folder and your computers stay in step. Keep it local and nothing "
                        "leaves this machine.")},
        {QStringLiteral("starred"), QStringLiteral("AI that works with no account and no API key"),
         QStringLiteral("Run a model on your own computer, or bring a key if you already have one. Entirely optional.")},
        {QStringLiteral("go-next"), QStringLiteral("Leaving is free"),
         QStringLiteral("Delete Vesk and every note is still sitting there, unchanged. That's the whole design.")},
    }};
    return rows;
}

const std::array<Shortcut, 3>& shortcuts()
{
    // No row for a quick switcher: this build has none, and a listed key that does nothing misleads.
    static const std::array<Shortcut, 3> rows{{
        {QStringLiteral("Ctrl+N"), QStringLiteral("New note")},
        {QStringLiteral("Ctrl+Shift+O"), QStringLiteral("Open a different vault")},
        {QStringLiteral("/"), QStringLiteral("Slash commands, inside a note")},
    }};
    // The same lifetime as the rows of promises(): callers share one constant table.
    return rows;
}

} // namespace vesk::OnboardingTexts
