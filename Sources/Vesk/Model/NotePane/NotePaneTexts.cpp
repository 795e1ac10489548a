/*
 * Turns a save notice, a list of vault warnings or a note row's data into the words, symbols and
 * actions that the views show. Everything is worked out from the arguments, the current time
 * included, so the same input gives the same wording. A save notice becomes one filled-in record,
 * chosen by its kind; the row caption takes either the reminder's description or the age computed
 * here through ICU. The one thing kept between calls is the cache of ICU formatters, which ties
 * that part to the GUI thread.
 */
#include "Model/NotePane/NotePaneTexts.h"

#include "Markdown/CountText.h"
#include "Reminders/ReminderDescriptions.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <QHash>
#include <cmath>
#include <memory>

namespace vesk {

namespace {

QString quoted(const QString& name) { return QStringLiteral("“") + name + QStringLiteral("”"); }

// Follows the same rule as NotePaneModel::stem. Only the last extension goes, and a leading dot
// does not count as one: "Work/plan.v2.md" gives "plan.v2", while ".draft" stays whole.
QString lastStem(const QString& path)
{
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

// The path with only its extension removed, folders kept.
QString withoutExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot must come after the first character of the last component, so a dot in a folder name
    // or at the start of a file name cuts nothing. In "a.b/note" the dot is at 1 and the slash at
    // 3, and the path comes back unchanged. Without a slash, `slash` is -1 and the test becomes
    // dot > 0.
    return dot > slash + 1 ? path.left(dot) : path;
}

} // namespace

namespace SaveNoticeText {

// The payload means different things by kind: for `failed` and `waiting` it is the error's
// description and goes into the sentence as it is, for the others it is the path of a note or copy
// and is shortened before it is quoted. The two flags matter only for `failed` and `waiting`.
Content content(const SaveNotice& notice, bool textStillOnScreen, bool noteExists)
{
    const QString name = lastStem(notice.notePath);
    // Starts with a space because it is appended straight to the error's description.
    const QString kept = QStringLiteral(" Your text is kept in Vesk, and goes back into the note when you open it.");
    Content c;
    const auto unsavedAction = [&] {
        // Opening the note is offered only when its text is off screen and there is a note to
        // open. With the note gone, a retry is the one action left, and `actionPath` stays empty.
        if (textStillOnScreen || !noteExists) {
            c.actionLabel = QStringLiteral("Try Again");
            c.action = Action::tryAgain;
        } else {
            c.actionLabel = QStringLiteral("Open Note");
            c.action = Action::openNote;
            c.actionPath = notice.notePath;
        }
    };
    switch (notice.kind) {
    case SaveNotice::Kind::keptBoth:
        c.symbol = QStringLiteral("doc.on.doc.fill");
        c.tone = Tone::orange;
        c.title = quoted(name) + QStringLiteral(" also changed on another device");
        c.detail = QStringLiteral("Nothing was lost. Your text is in the note, and the other version is beside it as ")
            + quoted(lastStem(notice.payload)) + QStringLiteral(".");
        c.actionLabel = QStringLiteral("Show Other Version");
        c.action = Action::showOtherVersion;
        c.actionPath = notice.payload;
        break;
    case SaveNotice::Kind::failed:
        c.symbol = QStringLiteral("exclamationmark.triangle.fill");
        c.tone = Tone::red;
        c.title = QStringLiteral("Couldn't save ") + quoted(name);
        c.detail = notice.payload
            + (textStillOnScreen
                   ? QStringLiteral(" Your text is still here. Vesk tries again the next time you type, or now with Try Again.")
                   : kept);
        unsavedAction();
        break;
    case SaveNotice::Kind::waiting:
        c.symbol = QStringLiteral("icloud.and.arrow.down");
        c.tone = Tone::secondary;
        c.title = QStringLiteral("Waiting for the sync service before saving ") + quoted(name);
        c.detail = notice.payload
            + (textStillOnScreen
                   ? QStringLiteral(" Your text is safe here, and is saved against the newer version when it arrives.")
                   : kept);
        unsavedAction();
        break;
    case SaveNotice::Kind::followed:
        c.symbol = QStringLiteral("folder");
        c.tone = Tone::secondary;
        c.title = quoted(name) + QStringLiteral(" was moved or renamed while you were typing");
        // The folders stay in this name, since a move may change nothing else: "Plan.md" moved to
        // "Work/Plan.md" reads as "Work/Plan".
        c.detail = QStringLiteral("Nothing was lost. Your text went with it, to ") + quoted(withoutExtension(notice.payload))
            + QStringLiteral(".");
        c.actionLabel = QStringLiteral("Show Note");
        c.action = Action::showNote;
        c.actionPath = notice.payload;
        c.prominent = false;
        break;
    case SaveNotice::Kind::recovered:
        c.symbol = QStringLiteral("doc.badge.clock");
        c.tone = Tone::orange;
        c.title = quoted(name) + QStringLiteral(" was moved or deleted elsewhere while you were typing");
        c.detail = QStringLiteral("Nothing was lost. It isn't brought back where it was; your text is kept as ")
            + quoted(lastStem(notice.payload)) + QStringLiteral(".");
        c.actionLabel = QStringLiteral("Show Note");
        c.action = Action::showNote;
        c.actionPath = notice.payload;
        break;
    case SaveNotice::Kind::replaced:
        c.symbol = QStringLiteral("doc.badge.clock");
        c.tone = Tone::orange;
        c.title = quoted(name) + QStringLiteral(" changed again elsewhere after your text was saved");
        c.detail = QStringLiteral("Nothing was lost. The note now holds the other version; your text is kept as ")
            + quoted(lastStem(notice.payload)) + QStringLiteral(".");
        c.actionLabel = QStringLiteral("Show Note");
        c.action = Action::showNote;
        c.actionPath = notice.payload;
        break;
    }
    // Added after the switch so that earlier copies are named whatever the newest notice is, a
    // failed save included.
    if (!notice.alsoKept.isEmpty()) {
        QStringList names;
        for (const QString& copy : notice.alsoKept)
            names << quoted(lastStem(copy));
        c.detail += QStringLiteral(" Also kept from before: ") + names.join(QStringLiteral(", ")) + u'.';
    }
    return c;
}

} // namespace SaveNoticeText

namespace WarningText {

std::optional<VaultWarning> shown(const std::vector<VaultWarning>& warnings)
{
    // List order decides, not severity: a critical warning further down does not displace an
    // earlier one that is not `info`.
    for (const VaultWarning& warning : warnings)
        if (warning.severity != VaultWarning::Severity::info)
            return warning;
    return std::nullopt;
}

QString symbol(VaultWarning::Severity severity)
{
    return severity == VaultWarning::Severity::critical ? QStringLiteral("exclamationmark.triangle.fill")
                                                        : QStringLiteral("info.circle.fill");
}

bool offersDownloadAll(const VaultWarning& warning) { return warning.code == u"evicted"; }

std::vector<VaultWarning> dismissing(const std::vector<VaultWarning>& warnings, const QString& code)
{
    std::vector<VaultWarning> kept;
    for (const VaultWarning& warning : warnings)
        if (warning.code != code)
            kept.push_back(warning);
    return kept;
}

QString conflictsTooltip(qsizetype count)
{
    return counttext::choose(count, u"%1 sync conflict needs your attention", u"%1 sync conflict(s) need your attention")
        .arg(count);
}

} // namespace WarningText

namespace NoteRowText {

QString relative(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    // One formatter per locale name, made on first use; ICU formatters are not thread-safe, and rows are
    // drawn on the GUI thread only.
    static QHash<QString, std::shared_ptr<icu::RelativeDateTimeFormatter>> formatters;
    // The C locale (LANG=C) is ICU's root locale, whose plural rules have no singular ("1 days ago"): the
    // English the rest of the window speaks stands in for it.
    const QString localeName = locale.language() == QLocale::C ? QStringLiteral("en") : locale.name();
    // The reference points into the hash, so filling it below stores the formatter for later
    // calls. A failed creation leaves the entry null, and the next call for that locale tries
    // again.
    std::shared_ptr<icu::RelativeDateTimeFormatter>& formatter = formatters[localeName];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_shared<icu::RelativeDateTimeFormatter>(
            icu::Locale(localeName.toUtf8().constData()), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            return QString();
        formatter = std::move(made);
    }
    // Negative for a date in the past; the sign is carried through to ICU, which picks "ago" or
    // "in" from it.
    const double seconds = double(now.msecsTo(date)) / 1000.0;
    const double magnitude = std::fabs(seconds);
    double offset = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // The largest unit that fits wins, with a month taken as 30 days and a year as 365. So 364
    // days ago is still counted in months: 364 / 30 is 12.13, shown as 12.
    if (magnitude >= 365.0 * 86400) {
        offset = seconds / (365.0 * 86400);
        unit = UDAT_REL_UNIT_YEAR;
    } else if (magnitude >= 30.0 * 86400) {
        offset = seconds / (30.0 * 86400);
        unit = UDAT_REL_UNIT_MONTH;
    } else if (magnitude >= 7.0 * 86400) {
        offset = seconds / (7.0 * 86400);
        unit = UDAT_REL_UNIT_WEEK;
    } else if (magnitude >= 86400) {
        offset = seconds / 86400;
        unit = UDAT_REL_UNIT_DAY;
    } else if (magnitude >= 3600) {
        offset = seconds / 3600;
        unit = UDAT_REL_UNIT_HOUR;
    } else if (magnitude >= 60) {
        offset = seconds / 60;
        unit = UDAT_REL_UNIT_MINUTE;
    }
    // Cuts towards zero, so a unit counts only once it is complete: 90 minutes ago is -5400 s,
    // -1.5 hours, and becomes 1 hour ago.
    offset = std::trunc(offset);
    // Reached only in seconds, as the larger units start at 1. ICU reads the sign of zero as the
    // direction, so 400 ms ago has to be passed as -0.0 to be worded as past.
    if (offset == 0)
        offset = seconds < 0 ? -0.0 : 0.0;
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    formatter->formatNumeric(offset, unit, out, status);
    if (U_FAILURE(status))
        return QString();
    // Copies the UTF-16 text out before `out` is destroyed; the length is passed because the
    // buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

bool overdue(const std::optional<NoteIndexReminder>& reminder, const QDateTime& now)
{
    return reminder && reminder->isOverdue(now);
}

// A reminder replaces the modification time entirely, even when it is overdue. A folder of "/"
// means the top of the vault and is left out.
QString caption(const Note& note, bool showFolder, const std::optional<NoteIndexReminder>& reminder,
                const QDateTime& now, const ReminderCalendar& calendar, const QLocale& locale)
{
    const QString when = reminder ? NoteReminder::describe(reminder->date, reminder->repeatRule, now, calendar, locale)
                                  : relative(note.modified, now, locale);
    const QString folder = note.folder();
    if (showFolder && folder != u"/")
        return folder + QStringLiteral(" · ") + when;
    return when;
}

} // namespace NoteRowText
} // namespace vesk
