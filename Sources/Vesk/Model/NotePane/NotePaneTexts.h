#pragma once

// The words of the note pane's banners, of the vault warning banner and index status, and of the sidebar's
// note rows: plain functions of their inputs, so that every sentence is tested without a window.

#include "Model/NotePane/NotePaneModel.h"

#include "Reminders/ReminderCalendar.h"
#include "Reminders/ReminderSchedule.h"
#include "Vault/Note.h"
#include "Vault/VaultWarning.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

namespace SaveNoticeText {

enum class Action { showOtherVersion, showNote, tryAgain, openNote };
enum class Tone { orange, red, secondary };

struct Content {
    QString symbol; // the symbol's name; the views map it to an icon
    Tone tone = Tone::secondary;
    QString title;
    QString detail;
    QString actionLabel;
    Action action = Action::tryAgain;
    QString actionPath; // for the actions that open a note
    bool prominent = true;
    friend bool operator==(const Content&, const Content&) = default;
};

// The banner of a notice; `textStillOnScreen` and `noteExists` as the pane supplies them.
Content content(const SaveNotice& notice, bool textStillOnScreen, bool noteExists);

} // namespace SaveNoticeText

namespace WarningText {

// The first warning that is not `info`, or none.
std::optional<VaultWarning> shown(const std::vector<VaultWarning>& warnings);
// "exclamationmark.triangle.fill" for critical, else "info.circle.fill".
QString symbol(VaultWarning::Severity severity);
// Whether the warning offers "Download All".
bool offersDownloadAll(const VaultWarning& warning);
// The warnings without any of this code, the others in order.
std::vector<VaultWarning> dismissing(const std::vector<VaultWarning>& warnings, const QString& code);
// The tooltip of the conflict count.
QString conflictsTooltip(qsizetype count);

} // namespace WarningText

namespace NoteRowText {

// The platform's relative date-time wording in the abbreviated style ("5 min. ago"), from ICU. GUI thread.
QString relative(const QDateTime& date, const QDateTime& now, const QLocale& locale);
// The reminder's description, or how long ago the note changed; the folder first when asked for and the
// note is not at the top of the vault, joined with " · ".
QString caption(const Note& note, bool showFolder, const std::optional<NoteIndexReminder>& reminder,
                const QDateTime& now, const ReminderCalendar& calendar, const QLocale& locale);
// A one-off reminder strictly before now.
bool overdue(const std::optional<NoteIndexReminder>& reminder, const QDateTime& now);

} // namespace NoteRowText
} // namespace vesk
