/*
 * Opens the reminder popover under a fixed clock, calendar and locale, and drives it as a user
 * would, through child widgets found by object name. The fixture's factory wires the two callbacks
 * to a list of set dates and a count of removals, so each test checks both what the panel shows
 * and what it asked for. Typed phrases go through a submit helper that ends with a round of event
 * processing, and the feedback is read after it. Renaming a child widget in the popover breaks
 * these lookups.
 */
#include "Reminders/ReminderPopover.h"

#include "Reminders/ReminderDescriptions.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
namespace NR = vesk::NoteReminder;

namespace {

// The popover reads the process's calendar; the tests fix the clock and the locale.
class ReminderPopoverTest : public ::testing::Test {
protected:
    ReminderCalendar calendar = ReminderCalendar::current();
    QLocale english{QStringLiteral("en_US")};
    // Built from the calendar above, so the calendar must stay declared first: members are
    // initialised in declaration order.
    QDateTime clock = *calendar.date(2025, 6, 10, 10, 0); // a Tuesday morning

    // Dates passed to the set callback, oldest first. A test that sets more than once looks at the
    // last entry.
    std::vector<QDateTime> sets;
    int removes = 0;

    // The callbacks and the environment capture the fixture, so the popover must not outlive it.
    // The clock is a function rather than a value: a test that assigns a new time also changes
    // what an open popover reads next.
    std::unique_ptr<ReminderPopover> make(std::optional<QDateTime> current, std::optional<NR::Repeat> rule = {},
                                          std::optional<QString> silenced = {})
    {
        ReminderPopover::Environment environment;
        environment.clock = [this] { return clock; };
        environment.calendar = [this] { return calendar; };
        environment.locale = english;
        return std::make_unique<ReminderPopover>(
            current, rule, silenced, [this](const QDateTime& d) { sets.push_back(d); }, [this] { ++removes; },
            environment);
    }

    static QString headerText(ReminderPopover& p) { return p.findChild<QLabel*>("headerText")->text(); }

    // Keeps the order in which findChildren returns the buttons, so comparing the whole list
    // checks the order of the presets as well as their names.
    static QStringList pickLabels(ReminderPopover& p)
    {
        QStringList labels;
        for (auto* button : p.findChildren<QPushButton*>("quickPick"))
            labels.append(button->accessibleName());
        return labels;
    }

    // Setting the text alone submits nothing; the Return key does. Pending events are then
    // processed, so that callers can check the result straight away.
    static void submit(ReminderPopover& p, const QString& phrase)
    {
        auto* field = p.findChild<QLineEdit*>("phrase");
        field->setText(phrase);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // A missing label reads as an empty string, so a comparison fails with a message instead of
    // crashing on null.
    static QString feedbackText(ReminderPopover& p)
    {
        auto* label = p.findChild<QLabel*>("feedbackText");
        return label ? label->text() : QString();
    }

    // Dereferences the calendar's result without a check, so the parts must name a real date and
    // time.
    QDateTime at(int y, int mo, int d, int h, int mi) const { return *calendar.date(y, mo, d, h, mi); }
};

} // namespace

TEST_F(ReminderPopoverTest, WithoutAReminder)
{
    // A silenced title is given without a reminder, to show that the title alone brings up no
    // warning.
    auto popover = make(std::nullopt, std::nullopt, QStringLiteral("Plan"));
    EXPECT_EQ(popover->width(), 280);
    EXPECT_EQ(headerText(*popover), QStringLiteral("Remind me"));
    EXPECT_EQ(popover->findChild<QWidget*>("silencedWarning"), nullptr);
    EXPECT_EQ(popover->findChild<QWidget*>("removeReminder"), nullptr);
    EXPECT_EQ(pickLabels(*popover),
              (QStringList{"Later today", "This evening", "Tomorrow morning", "Next Monday", "In a week"}));
    auto rows = popover->findChildren<QPushButton*>("quickPick");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("description")->text(), QStringLiteral("Today at 1:00 PM"));
    EXPECT_EQ(popover->findChild<QLineEdit*>("phrase")->placeholderText(),
              QStringLiteral("Or type: tomorrow 3pm, in 2 hours"));
    // The picker starts at the first preset.
    EXPECT_EQ(popover->picked(), at(2025, 6, 10, 13, 0));
    // Row 2 is "Tomorrow morning": from Tuesday 10 June it gives 11 June at 9:00.
    rows[2]->click();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], at(2025, 6, 11, 9, 0));
}

TEST_F(ReminderPopoverTest, WithAReminderAndItsWarnings)
{
    // Half an hour before the fixture's 10:00, which makes a reminder without a rule overdue.
    const QDateTime past = at(2025, 6, 10, 9, 30);
    auto overdue = make(past);
    EXPECT_EQ(headerText(*overdue), QStringLiteral("Overdue · Today at 9:30 AM"));
    EXPECT_NE(overdue->findChild<QLabel*>("bell"), nullptr);
    EXPECT_EQ(overdue->findChild<QLabel*>("headerText")->palette().color(QPalette::WindowText),
              ReminderPopover::overdueColour);
    EXPECT_EQ(overdue->picked(), past);

    // The same past time with a daily rule: the header names the rule and is not painted in the
    // overdue colour.
    auto repeating = make(past, NR::Repeat::daily, QStringLiteral("Plan"));
    EXPECT_EQ(headerText(*repeating), QStringLiteral("Every day at 9:30 AM"));
    EXPECT_NE(repeating->findChild<QLabel*>("headerText")->palette().color(QPalette::WindowText),
              ReminderPopover::overdueColour);
    auto* warning = repeating->findChild<QLabel*>("silencedWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), QStringLiteral("Not scheduled: this reads as a copy of \u201CPlan\u201D"));
    EXPECT_TRUE(warning->wordWrap());
    EXPECT_EQ(warning->toolTip(),
              QStringLiteral("Vesk leaves out a copy's reminder while its note is beside it. Rename this note to have it ring."));

    auto* remove = repeating->findChild<QPushButton*>("removeReminder");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove reminder"));
    remove->click();
    EXPECT_EQ(removes, 1);
}

TEST_F(ReminderPopoverTest, PhrasesOfferButDoNotAct)
{
    auto popover = make(std::nullopt);
    auto* feedback = popover->findChild<QWidget*>("feedback");
    submit(*popover, QStringLiteral("tomorrow 3pm"));
    EXPECT_FALSE(feedback->isHidden());
    EXPECT_EQ(feedbackText(*popover), QStringLiteral("Tomorrow at 3:00 PM"));
    EXPECT_TRUE(sets.empty());
    popover->findChild<QPushButton*>("setPhrase")->click();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], at(2025, 6, 11, 15, 0));

    // Read against the time of submission, not the time the panel opened.
    clock = at(2025, 6, 10, 10, 30);
    // Five minutes from the new 10:30 is 10:35; the opening time of 10:00 would have given 10:05.
    submit(*popover, QStringLiteral("in 5 min"));
    popover->findChild<QPushButton*>("setPhrase")->click();
    EXPECT_EQ(sets.back(), at(2025, 6, 10, 10, 35));

    submit(*popover, QStringLiteral("gibberish"));
    EXPECT_EQ(feedbackText(*popover), QStringLiteral("Vesk didn't understand that"));
    // This phrase is understood as a removal, but there is nothing to remove, so it gets its own
    // sentence and the count stays at 0.
    submit(*popover, QStringLiteral("no reminder"));
    EXPECT_EQ(feedbackText(*popover), QStringLiteral("This note has no reminder to remove"));
    EXPECT_EQ(removes, 0);
    submit(*popover, QStringLiteral(" \t "));
    EXPECT_TRUE(feedback->isHidden());
    EXPECT_FALSE(popover->intent().has_value());

    auto withReminder = make(at(2025, 6, 12, 9, 0));
    submit(*withReminder, QStringLiteral("remove"));
    // Looked up only after the phrase is submitted. As with setting, the removal waits for a click
    // on the button that is offered.
    auto* removePhrase = withReminder->findChild<QPushButton*>("removePhrase");
    ASSERT_NE(removePhrase, nullptr);
    EXPECT_EQ(removes, 0);
    removePhrase->click();
    EXPECT_EQ(removes, 1);
}

TEST_F(ReminderPopoverTest, PickerPassesAPastDateUnchanged)
{
    auto popover = make(std::nullopt);
    const QDateTime past = at(2024, 1, 2, 3, 4);
    // The conversion to local time keeps the instant, and QDateTime compares instants, so the
    // check below holds whatever the machine's time zone.
    popover->findChild<QDateTimeEdit*>("picker")->setDateTime(past.toLocalTime());
    popover->findChild<QPushButton*>("setPicked")->click();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], past);
}
