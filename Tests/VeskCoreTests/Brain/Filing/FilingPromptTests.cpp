// The questions filing puts to a model.

#include "Brain/Filing/FilingPrompt.h"
#include "Brain/Filing/FilingTaxonomy.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The expected instructions are put together from these three sentences, so a change of wording in
// the prompt has to be repeated here. The pieces have no space at either end; the cases join them
// with " ".
const QString fileSentence = QStringLiteral(
    "You file the user's Markdown notes into folders. Pick the ONE existing folder that best fits what the note is about.");
const QString credentialsSentence =
    QStringLiteral("A note holding a password, PIN, code, licence or account detail belongs with credentials.");
const QString lengthSentence = QStringLiteral("Judge by the note's content, not by its length.");

// Folders keep the order they are given in: {"Work/Projects", "Home"} is listed that way in the
// prompts below, not alphabetically.
FilingTaxonomy promptTaxonomy(const QStringList& folders = {"Work", "Home"})
{
    return FilingTaxonomy::detect(folders, {}, {});
}

FilingCandidate promptNote(const QString& path, const QString& excerpt = "Body text")
{
    // The title is the last part of the path up to its first dot: "Inbox/Trip.md" gives "Trip.md"
    // and then "Trip". A name such as "a.b.md" would give just "a". The fourth field is the same
    // "h" for all notes, so it cannot tell two of them apart.
    return FilingCandidate{path, path.section(u'/', -1).section(u'.', 0, 0), excerpt, "h", {}};
}

TEST(FilingPrompt, Instructions)
{
    // Measured names credentials whatever the folders are, while generic does so only when a
    // folder such as "Accounts/Logins" is among the targets. An empty target list is allowed and
    // gives the shorter generic text.
    const struct {
        const char* name;
        QStringList targets;
        FilingPrompt::InstructionForm form;
        QString text;
    } cases[] = {
        {"measured always names credentials", {"Work", "Home"}, FilingPrompt::InstructionForm::measured,
         fileSentence + " " + credentialsSentence + " " + lengthSentence},
        {"generic with a login folder", {"Work", "Accounts/Logins"}, FilingPrompt::InstructionForm::generic,
         fileSentence + " " + credentialsSentence + " " + lengthSentence},
        {"generic without one", {"Work", "Home"}, FilingPrompt::InstructionForm::generic,
         fileSentence + " " + lengthSentence},
        {"generic without targets", {}, FilingPrompt::InstructionForm::generic, fileSentence + " " + lengthSentence},
        {"keep", {"Work"}, FilingPrompt::InstructionForm::keep,
         "You check whether the user's Markdown notes are filed in the right folder. The note's current folder is "
         "given. Answer \"(keep where it is)\" unless the note CLEARLY belongs in a different folder; only move a note "
         "when you are sure. " + credentialsSentence},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilingPrompt::instructions(promptTaxonomy(c.targets), c.form), c.text) << c.name;

    EXPECT_EQ(FilingPrompt::instructionFormNamed(u"measured"), FilingPrompt::InstructionForm::measured);
    EXPECT_EQ(FilingPrompt::instructionFormNamed(u"keep"), FilingPrompt::InstructionForm::keep);
    // Names are matched with their case, and an unknown name gives no form instead of a default
    // one.
    EXPECT_EQ(FilingPrompt::instructionFormNamed(u"Measured"), std::nullopt);
}

TEST(FilingPrompt, AttemptsAndNoteText)
{
    // The ladder runs from the richest question to the barest, and this pins its order. The label
    // "short 600" also fixes the default length of a shortened attempt.
    QStringList labels;
    for (const FilingAttempt& attempt : FilingAttempt::ladder())
        labels.append(attempt.label());
    EXPECT_EQ(labels, (QStringList{"full", "no hints", "short 600", "title only"}));
    // A shortened attempt goes on to the title alone whatever its length, here 42. The title alone
    // is the last rung, so next() is empty there.
    EXPECT_EQ(FilingAttempt::shortened(42).next(), FilingAttempt::titleOnly());
    EXPECT_EQ(FilingAttempt::titleOnly().next(), std::nullopt);
    EXPECT_TRUE(FilingAttempt::full().usesHints());
    EXPECT_FALSE(FilingAttempt::noHints().usesHints());

    const QString ellipsis(QChar(0x2026));
    // The limit is tested on both sides: 600 characters stay whole, while 601 become 600 plus an
    // ellipsis. "e" with a combining accent is two QChars but one visible character, so 600 of
    // them (1200 QChars) are not cut. Counting QChars would shorten accented text too early and
    // could split a letter from its accent.
    const struct {
        QString excerpt;
        FilingAttempt attempt;
        std::optional<QString> text;
    } cases[] = {
        {QString(600, u'a'), FilingAttempt::shortened(), QString(600, u'a')},
        {QString(601, u'a'), FilingAttempt::shortened(), QString(600, u'a') + ellipsis},
        {QString("e\u0301").repeated(600), FilingAttempt::shortened(), QString("e\u0301").repeated(600)},
        {QString(601, u'a'), FilingAttempt::full(), QString(601, u'a')},
        {"x", FilingAttempt::titleOnly(), std::nullopt},
    };
    // The title-only attempt gives nullopt, not an empty string, which is how "no text section"
    // differs from an empty note.
    for (const auto& c : cases)
        EXPECT_EQ(FilingPrompt::text(promptNote("Inbox/n.md", c.excerpt), c.attempt), c.text) << c.attempt.label().toStdString();
}

TEST(FilingPrompt, SingleQuestions)
{
    const FilingTaxonomy taxonomy = promptTaxonomy({"Work/Projects", "Home"});
    // The title "Keys" differs from the file name "k" to show which of the two is printed. The
    // path and the 0.9 do not reach the prompt.
    const std::vector<FilingHint> hints{{"Home/k.md", "Keys", "Home", 0.9}};
    const FilingCandidate inbox = promptNote("Inbox/Trip.md", "Pack bags");

    const ChoiceQuestion full = FilingPrompt::question(inbox, taxonomy, hints, FilingAttempt::full(),
                                                       FilingPrompt::InstructionForm::measured);
    // Compared as a whole string, so the order of the sections and the blank lines between them
    // are fixed too.
    EXPECT_EQ(full.prompt, QStringLiteral("The vault's folders:\n- Work/Projects/\n- Home/\n\n"
                                          "The notes most similar to this one, and where they are filed:\n"
                                          "- \"Keys\" is in Home/\n\n"
                                          "Note title: Trip\n\nNote text:\nPack bags\n\n"
                                          "Which folder does this note belong in?"));
    ASSERT_EQ(full.slots.size(), 1u);
    // Folders end in a slash in the prompt but not in the choices, so a pick is the plain folder
    // path.
    EXPECT_EQ(full.slots[0], (ChoiceSlot{"folder", "The folder this note belongs in", {"Work/Projects", "Home"}}));
    EXPECT_EQ(full.temperature, 0);

    // The hints are passed in again, so it is the attempt that leaves them out.
    EXPECT_EQ(FilingPrompt::question(inbox, taxonomy, hints, FilingAttempt::noHints(),
                                     FilingPrompt::InstructionForm::measured).prompt,
              QStringLiteral("The vault's folders:\n- Work/Projects/\n- Home/\n\nNote title: Trip\n\nNote text:\nPack bags\n\n"
                             "Which folder does this note belong in?"));
    EXPECT_EQ(FilingPrompt::question(inbox, taxonomy, {}, FilingAttempt::titleOnly(),
                                     FilingPrompt::InstructionForm::measured).prompt,
              QStringLiteral("The vault's folders:\n- Work/Projects/\n- Home/\n\nNote title: Trip\n\n"
                             "Which folder does this note belong in?"));

    // The keep form names the current folder and accepts the keep answer it asks for.
    const ChoiceQuestion keep = FilingPrompt::question(promptNote("Home/Bills.md", "Pay"), taxonomy, {},
                                                       FilingAttempt::noHints(), FilingPrompt::InstructionForm::keep);
    // The current folder comes from the note's path, "Home/Bills.md" giving "Home/". The closing
    // question changes with the form as well.
    EXPECT_EQ(keep.prompt, QStringLiteral("The vault's folders:\n- Work/Projects/\n- Home/\n\nNote title: Bills\n"
                                          "Current folder: Home/\n\nNote text:\nPay\n\n"
                                          "Is this note in the right folder? If not, which folder does it belong in?"));
    EXPECT_EQ(keep.slots[0].choices, (QStringList{"Work/Projects", "Home", "(keep where it is)"}));
    // A note in the inbox counts as not filed, so the line says "(none yet)" even though its path
    // has a folder.
    EXPECT_TRUE(FilingPrompt::question(inbox, taxonomy, {}, FilingAttempt::titleOnly(), FilingPrompt::InstructionForm::keep)
                    .prompt.contains(QStringLiteral("Note title: Trip\nCurrent folder: (none yet)\n\n")));
}

TEST(FilingPrompt, BatchQuestions)
{
    const FilingTaxonomy taxonomy = promptTaxonomy({"Work", "Home"});
    const std::vector<FilingCandidate> notes{promptNote("Inbox/A.md", "First"), promptNote("B.md", "Second")};
    const ChoiceQuestion batch =
        FilingPrompt::batchQuestion(notes, taxonomy, FilingAttempt::full(), FilingPrompt::InstructionForm::keep);
    // A batch asked for in the keep form falls back to the measured instructions. Its notes are
    // listed without their current folders, so an instruction to keep them there would have
    // nothing to refer to.
    EXPECT_EQ(batch.instructions, FilingPrompt::instructions(taxonomy, FilingPrompt::InstructionForm::measured));
    EXPECT_EQ(batch.prompt, QStringLiteral("The vault's folders:\n- Work/\n- Home/\n\n"
                                           "Note 1 \u2014 title: A\nFirst\n\nNote 2 \u2014 title: B\nSecond\n\n"
                                           "For each of the 2 notes, which folder does it belong in?"));
    ASSERT_EQ(batch.slots.size(), 2u);
    // Notes are counted from 1, and the slot "note2" answers for "Note 2" in the prompt. The two
    // numberings must agree, or a pick would land on the wrong note.
    EXPECT_EQ(batch.slots[1], (ChoiceSlot{"note2", "The folder for note 2", {"Work", "Home"}}));
    EXPECT_FALSE(batch.prompt.contains(QStringLiteral("Current folder")));

    EXPECT_EQ(FilingPrompt::batchQuestion(notes, taxonomy, FilingAttempt::titleOnly(),
                                          FilingPrompt::InstructionForm::measured).prompt,
              QStringLiteral("The vault's folders:\n- Work/\n- Home/\n\nNote 1 \u2014 title: A\n\nNote 2 \u2014 title: B\n\n"
                             "For each of the 2 notes, which folder does it belong in?"));
}

} // namespace
} // namespace vesk
