/*
 * Builds the English phrases that describe reminders and pulls readable plain text out of notes.
 * The two describe overloads and menuLabel supply the fixed words, while weekday names, dates,
 * ordinals and clock times come from ICU in the caller's locale and the calendar's time zone. The
 * formatters come from a per-thread cache that formatsFor rebuilds when the locale or zone
 * changes. When ICU fails, the affected piece becomes an empty string or plain digits, and no
 * error is reported. For note text, summary takes its line from readableExcerpt, which drops the
 * frontmatter and walks the CommonMark tree.
 */
#include "Reminders/ReminderDescriptions.h"

#include "Markdown/CommonMark.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/rbnf.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <string>

namespace vesk::NoteReminder {

namespace {

QString fromICU(const icu::UnicodeString& text)
{
    // Both string classes hold UTF-16, so the units are copied without conversion. The length is
    // passed because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale& locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

QString plainSpaces(QString text)
{
    // ICU locale data can put a narrow no-break space before AM or PM, and no-break spaces
    // elsewhere; both become ordinary spaces.
    text.replace(QChar(0x202F), u' ');
    text.replace(QChar(0x00A0), u' ');
    return text;
}

std::unique_ptr<icu::TimeZone> zoneOf(const ReminderCalendar& calendar)
{
    // The bytes need a named variable because StringPiece only points at them. ICU returns a
    // substitute zone for an unknown ID, not null.
    const QByteArray id = calendar.zoneID();
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(id.constData(), int32_t(id.size())))));
}

// ICU's formatting objects of one locale and time zone. Making them is costly (a pattern generator loads
// the locale's date data), and a list describes many reminders in one locale and zone, so each thread keeps
// those of the last locale and zone it described in (ICU formats are not safe to share between threads).
struct Formats {
    bool made = false;
    QString locale;
    QByteArray zone;
    std::unique_ptr<icu::DateFormat> time;                      // null: ICU could not make it
    std::unique_ptr<icu::DateTimePatternGenerator> generator;   // null: ICU could not make it
    std::map<std::u16string, std::unique_ptr<icu::SimpleDateFormat>> skeletons; // null entries failed
};

// The reference points at the thread's single cache entry, so a later call with another locale or
// zone replaces what it refers to. Finish using it before making such a call.
Formats& formatsFor(const ReminderCalendar& calendar, const QLocale& locale)
{
    thread_local Formats formats;
    const QString name = locale.name();
    const QByteArray zone = calendar.zoneID();
    if (formats.made && formats.locale == name && formats.zone == zone)
        return formats;
    // Starting from an empty struct also drops the cached skeletons, which are bound to the old
    // locale and zone.
    formats = Formats();
    formats.made = true;
    formats.locale = name;
    formats.zone = zone;
    const icu::Locale where = icuLocale(locale);
    formats.time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, where));
    // The format takes ownership of the zone, hence the release.
    if (formats.time)
        formats.time->adoptTimeZone(zoneOf(calendar).release());
    UErrorCode status = U_ZERO_ERROR;
    formats.generator.reset(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status))
        formats.generator.reset();
    return formats;
}

// The moment formatted with the locale's form of a skeleton ("EEEE", "d MMM").
QString formatSkeleton(const QDateTime& date, const char16_t* skeleton, const ReminderCalendar& calendar,
                       const QLocale& locale)
{
    Formats& formats = formatsFor(calendar, locale);
    auto found = formats.skeletons.find(skeleton);
    if (found == formats.skeletons.end()) {
        std::unique_ptr<icu::SimpleDateFormat> made;
        if (formats.generator) {
            UErrorCode status = U_ZERO_ERROR;
            // The generator picks the locale's own field order and punctuation: "d MMM" becomes a
            // pattern like "MMM d" for US English.
            const icu::UnicodeString pattern = formats.generator->getBestPattern(icu::UnicodeString(skeleton), status);
            if (U_SUCCESS(status)) {
                made = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale(locale), status);
                if (U_FAILURE(status))
                    made.reset();
                else
                    made->adoptTimeZone(zoneOf(calendar).release());
            }
        }
        // A failed attempt is stored as null too, so a skeleton that cannot be made is tried once
        // per cache fill and not again for each reminder.
        found = formats.skeletons.emplace(skeleton, std::move(made)).first;
    }
    if (!found->second)
        return QString();
    icu::UnicodeString out;
    // Both sides count milliseconds since the epoch. The zone set on the format decides the day
    // shown, not the zone carried by the QDateTime.
    found->second->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromICU(out);
}

QString timePiece(const QDateTime& date, const ReminderCalendar& calendar, const QLocale& locale)
{
    const Formats& formats = formatsFor(calendar, locale);
    if (!formats.time)
        return QString();
    icu::UnicodeString out;
    formats.time->format(UDate(date.toMSecsSinceEpoch()), out);
    return plainSpaces(fromICU(out));
}

// The day of the month in the calendar's zone, limited to 28 so that it exists in every month: the
// 15th stays 15, the 31st becomes 28.
int cappedDay(const QDateTime& date, const ReminderCalendar& calendar)
{
    return std::min(calendar.components(date).day.value_or(1), 28);
}

} // namespace

// In English 3 gives "3rd"; if ICU fails or produces nothing, the result is the bare "3".
QString ordinal(int number, const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format(icu::URBNF_ORDINAL, icuLocale(locale), status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString out;
        format.format(int32_t(number), out);
        if (out.length() > 0)
            return fromICU(out);
    }
    return QString::number(number);
}

QString describe(const QDateTime& date, const QDateTime& now, const ReminderCalendar& calendar, const QLocale& locale)
{
    const QString time = timePiece(date, calendar, locale);
    QString text;
    // Either result can be empty; its branch is then skipped and the text falls through to the
    // date form.
    const auto tomorrow = calendar.addingDays(now, 1);
    const auto sixDays = calendar.addingDays(now, 6);
    // The order of the tests matters, since a later time today would also pass the six-day test. A
    // time already past today matches here too, giving "Overdue · Today at ...".
    if (calendar.isSameDay(date, now)) {
        text = QStringLiteral("Today at ") + time;
    } else if (tomorrow && calendar.isSameDay(date, *tomorrow)) {
        // This compares calendar days, not 24 hours: at 23:00, a reminder at 01:00 is already
        // tomorrow.
        text = QStringLiteral("Tomorrow at ") + time;
    } else if (date > now && sixDays && date < *sixDays) {
        // Six days keeps the weekday unambiguous, as it never repeats today's name. With now at
        // Monday 10:00, Sunday 09:00 reads as "Sunday", while Sunday 10:00 gets a date.
        text = formatSkeleton(date, u"EEEE", calendar, locale) + QStringLiteral(" at ") + time;
    } else {
        // Past days land here as well as distant ones. The year is added only when it differs from
        // the current one in the calendar's zone.
        const bool sameYear = calendar.components(date).year == calendar.components(now).year;
        text = formatSkeleton(date, sameYear ? u"d MMM" : u"d MMM yy", calendar, locale) + QStringLiteral(" at ")
            + time;
    }
    text = plainSpaces(text);
    // The comparison is strict, so a reminder due exactly now is not overdue.
    if (date < now)
        text = QStringLiteral("Overdue · ") + text;
    return text;
}

// With a rule, the date only supplies the time and the weekday or day to name; now is ignored and
// nothing is marked overdue. Without one, the wording is that of a single reminder.
QString describe(const QDateTime& date, const std::optional<Repeat>& rule, const QDateTime& now,
                 const ReminderCalendar& calendar, const QLocale& locale)
{
    if (!rule)
        return describe(date, now, calendar, locale);
    const QString time = timePiece(date, calendar, locale);
    switch (*rule) {
    case Repeat::daily:
        return QStringLiteral("Every day at ") + time;
    case Repeat::weekdays:
        return QStringLiteral("Weekdays at ") + time;
    case Repeat::weekly:
        return QStringLiteral("Every ") + formatSkeleton(date, u"EEEE", calendar, locale) + QStringLiteral(" at ")
            + time;
    case Repeat::monthly:
        return QStringLiteral("Every ") + ordinal(cappedDay(date, calendar), locale) + QStringLiteral(" at ") + time;
    case Repeat::yearly:
        return QStringLiteral("Every ") + formatSkeleton(date, u"d MMM", calendar, locale) + QStringLiteral(" at ")
            + time;
    }
    // Reached only for a value outside the listed rules.
    return describe(date, now, calendar, locale);
}

QString menuLabel(Repeat rule, const QDateTime& date, const ReminderCalendar& calendar, const QLocale& locale)
{
    switch (rule) {
    case Repeat::daily:
        return QStringLiteral("Every day");
    case Repeat::weekdays:
        return QStringLiteral("Every weekday");
    case Repeat::weekly:
        return QStringLiteral("Every ") + formatSkeleton(date, u"EEEE", calendar, locale);
    case Repeat::monthly:
        return QStringLiteral("Every ") + ordinal(cappedDay(date, calendar), locale);
    case Repeat::yearly:
        return QStringLiteral("Every ") + formatSkeleton(date, u"d MMM", calendar, locale);
    }
    return QString();
}

namespace {

// How much text the excerpt gathers before it stops reading: more than enough for its 1,500 characters.
constexpr qsizetype excerptGatherLimit = 8000;

// The words a reader sees of a leaf block's inlines: text and code as they read, links by their text,
// breaks as line breaks; images and raw HTML give nothing, and wiki-link brackets are taken out.
void appendInlineText(QString& out, cmark_node* parent)
{
    for (cmark_node* node = CommonMarkTree::firstChild(parent); node; node = CommonMarkTree::next(node)) {
        switch (CommonMarkTree::kind(node)) {
        case CommonMarkTree::Kind::text: {
            QString text = CommonMarkTree::literal(node);
            text.remove(QStringLiteral("[["));
            text.remove(QStringLiteral("]]"));
            out += text;
            break;
        }
        case CommonMarkTree::Kind::code:
            // Code keeps any double brackets it contains, unlike text.
            out += CommonMarkTree::literal(node);
            break;
        case CommonMarkTree::Kind::softBreak:
        case CommonMarkTree::Kind::lineBreak:
            out += u'\n';
            break;
        case CommonMarkTree::Kind::image:
        case CommonMarkTree::Kind::htmlInline:
            break;
        default:
            // Emphasis, links and other wrappers add no characters of their own; their children
            // are gathered in order.
            appendInlineText(out, node);
            break;
        }
    }
}

} // namespace

QString readableExcerpt(QStringView noteText)
{
    const FrontmatterDoc doc(noteText);
    QString body = doc.body;
    // Line endings are unified before parsing so that no carriage return is left in the excerpt's
    // lines.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    // The note as CommonMark reads it: headings, breaks and raw HTML blocks give nothing; paragraphs and
    // table cells their words; code blocks their lines; lists and quotes the text of what they hold, without
    // markers or check boxes. Each block starts a line.
    QString out;
    const CommonMarkTree tree(body);
    tree.walk([&](cmark_node* node) {
        // The size is checked before each node, so one long paragraph can overshoot the limit; the
        // final cut still bounds the result.
        if (out.size() > excerptGatherLimit)
            return false;
        const CommonMarkTree::Kind kind = CommonMarkTree::kind(node);
        // Adds a break only between blocks, so the excerpt neither starts with one nor gains a
        // second after text that already ends in one.
        const auto startLine = [&] {
            if (!out.isEmpty() && !out.endsWith(u'\n'))
                out += u'\n';
        };
        switch (kind) {
        case CommonMarkTree::Kind::paragraph:
        case CommonMarkTree::Kind::tableCell:
            startLine();
            appendInlineText(out, node);
            return false;
        case CommonMarkTree::Kind::codeBlock: {
            startLine();
            QString code = CommonMarkTree::literal(node);
            if (code.endsWith(u'\n'))
                code.chop(1);
            out += code;
            return false;
        }
        case CommonMarkTree::Kind::heading:
        case CommonMarkTree::Kind::htmlBlock:
        case CommonMarkTree::Kind::thematicBreak:
            return false;
        default:
            // Containers such as lists and quotes are entered to reach their paragraphs. Inlines
            // are not, because appendInlineText has already collected them.
            return CommonMarkTree::isBlock(kind);
        }
    });
    // Trimming comes first so that leading blanks do not use up the 1,500. Counting graphemes
    // keeps the cut from splitting an emoji or accented letter.
    return unicode::graphemePrefix(unicode::trimWhitespaceAndNewlines(out), 1500).toString();
}

// Gives the first non-blank line of the excerpt, or nothing when no such line exists, as in a note
// made only of headings.
std::optional<QString> summary(QStringView text, int maxLength)
{
    const QString excerpt = readableExcerpt(text);
    for (QStringView line : QStringView(excerpt).split(u'\n')) {
        const QStringView trimmed = unicode::trimSpaces(line);
        if (trimmed.isEmpty())
            continue;
        if (unicode::graphemeCount(trimmed) <= maxLength)
            return trimmed.toString();
        // The ellipsis comes on top of the limit: with maxLength 10, a 10-grapheme line is
        // returned whole, and an 11-grapheme line becomes 10 plus the ellipsis.
        return unicode::graphemePrefix(trimmed, maxLength).toString() + QChar(0x2026);
    }
    return std::nullopt;
}

// Returns the frontmatter's repeat value as written, without checking that it names a known rule;
// empty when the key is absent or its value yields no string.
std::optional<QString> rawRule(QStringView text)
{
    const FrontmatterDoc doc(text);
    const auto value = doc.value(repeatKey);
    return value ? value->stringValue() : std::nullopt;
}

} // namespace vesk::NoteReminder
