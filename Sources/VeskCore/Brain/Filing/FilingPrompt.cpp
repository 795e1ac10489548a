/*
 * Builds the questions put to the model, for one note or for a batch, from a candidate, the target
 * folders and an attempt that says how much of the note to include. Both builders put the folder
 * list first and the actual question last, and give every slot a closed list of choices. The slot
 * names and the keep choice are a contract with the planner, which uses the same functions to read
 * the answers back. The fixed instruction sentences come from embedded resources and are loaded on
 * first use.
 */
#include "Brain/Filing/FilingPrompt.h"

#include "Brain/Filing/FilingTaxonomy.h"
#include "Brain/Filing/FilingText.h"
#include "Markdown/UnicodeText.h"

#include <QFile>
#include <QRegularExpression>

namespace vesk {

const std::vector<FilingAttempt>& FilingAttempt::ladder()
{
    // Ordered from most to least text. next() encodes the same order separately, so a new rung has
    // to be added in both places.
    static const std::vector<FilingAttempt> rungs{full(), noHints(), shortened(), titleOnly()};
    return rungs;
}

std::optional<FilingAttempt> FilingAttempt::next() const
{
    // Only the kind decides the next rung; the character limit of a shortened attempt plays no
    // part, so there is a single shortened step.
    switch (kind) {
    case Kind::full: return noHints();
    case Kind::noHints: return shortened();
    case Kind::short_: return titleOnly();
    case Kind::titleOnly: return std::nullopt;
    }
    return std::nullopt;
}

QString FilingAttempt::label() const
{
    switch (kind) {
    case Kind::full: return QStringLiteral("full");
    case Kind::noHints: return QStringLiteral("no hints");
    case Kind::short_: return QStringLiteral("short ") + QString::number(characters);
    case Kind::titleOnly: return QStringLiteral("title only");
    }
    return {};
}

namespace FilingPrompt {

namespace {

// A fixed text shipped with the core (Resources/Filing).
QString filingPromptText(const char* name)
{
    // The ":/" prefix reads from the resources compiled into the program, not from the disk.
    QFile file(QStringLiteral(":/vesk/Filing/") + QLatin1String(name));
    const bool opened = file.open(QIODevice::ReadOnly);
    // A missing resource is a build mistake, so it stops a debug build. Where assertions are
    // compiled out, the variable would otherwise be unused.
    Q_ASSERT(opened);
    Q_UNUSED(opened);
    // Trimming drops the file's final line break, which would otherwise end up in the middle of
    // the instructions when sentences are joined with spaces.
    return QString::fromUtf8(file.readAll()).trimmed();
}

const QString& filingFileSentence()
{
    // A local static is initialised once, even with several threads calling, so the resource is
    // read a single time and the returned reference stays valid.
    static const QString text = filingPromptText("FileSentence.txt");
    return text;
}
const QString& filingCredentialsSentence()
{
    static const QString text = filingPromptText("CredentialsSentence.txt");
    return text;
}
const QString& filingLengthSentence()
{
    static const QString text = filingPromptText("LengthSentence.txt");
    return text;
}
const QString& filingKeepInstructions()
{
    static const QString text = filingPromptText("KeepInstructions.txt");
    return text;
}

const QRegularExpression& filingCredentialsPattern()
{
    // Matches anywhere in a folder path and in any case, so "Work/Security" is found through
    // "secur".
    static const QRegularExpression pattern(QStringLiteral("credential|password|login|secur|secret|key"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString filingNoteText(const FilingCandidate& candidate, const FilingAttempt& attempt)
{
    // Title-only attempts have no text and become an empty string here, for callers that need a
    // plain string.
    return text(candidate, attempt).value_or(QString());
}

} // namespace

QString rawValue(InstructionForm form)
{
    switch (form) {
    case InstructionForm::measured: return QStringLiteral("measured");
    case InstructionForm::generic: return QStringLiteral("generic");
    case InstructionForm::keep: return QStringLiteral("keep");
    }
    return {};
}

std::optional<InstructionForm> instructionFormNamed(QStringView raw)
{
    // Compares against rawValue() so that the two directions cannot drift apart. The match is
    // exact, including case, and a new form must also be added to this list.
    for (InstructionForm form : {InstructionForm::measured, InstructionForm::generic, InstructionForm::keep}) {
        if (raw == rawValue(form))
            return form;
    }
    return std::nullopt;
}

QString singleSlotName()
{
    // The planner looks up the pick of a one-note question under this name.
    return QStringLiteral("folder");
}

QString singleSlotDescription()
{
    return QStringLiteral("The folder this note belongs in");
}

QString batchSlotName(int position)
{
    // Positions start at 1, so the first note of a batch answers in "note1", in line with the
    // "Note 1" heading in the prompt.
    return QStringLiteral("note") + QString::number(position);
}

QString keepChoice()
{
    // Offered next to real folders and compared literally by the planner, which replaces it with
    // the note's own folder.
    return QStringLiteral("(keep where it is)");
}

QString instructions(const FilingTaxonomy& taxonomy, InstructionForm form)
{
    switch (form) {
    case InstructionForm::keep: return filingKeepInstructions();
    case InstructionForm::measured:
        // This form includes the credentials sentence whatever the folders are called; the generic
        // form makes it depend on them.
        return filingFileSentence() + u' ' + filingCredentialsSentence() + u' ' + filingLengthSentence();
    case InstructionForm::generic: {
        // The credentials sentence is added only if at least one target looks like a place for
        // credentials, so the model is not told about a kind of folder the vault lacks.
        bool credentials = false;
        for (const QString& target : taxonomy.targets)
            credentials = credentials || filingCredentialsPattern().match(target).hasMatch();
        QStringList sentences{filingFileSentence()};
        if (credentials)
            sentences.append(filingCredentialsSentence());
        sentences.append(filingLengthSentence());
        return sentences.join(u' ');
    }
    }
    return {};
}

QString folderList(const QStringList& targets)
{
    QString list = QStringLiteral("The vault's folders:\n");
    QStringList lines;
    // The slash marks the entry as a folder in the prompt only; the slot choices are the bare
    // target names, which is what the planner compares.
    for (const QString& target : targets)
        lines.append(QStringLiteral("- ") + target + u'/');
    return list + lines.join(u'\n');
}

std::optional<QString> text(const FilingCandidate& candidate, const FilingAttempt& attempt)
{
    switch (attempt.kind) {
    case FilingAttempt::Kind::full:
    case FilingAttempt::Kind::noHints: return candidate.excerpt;
    case FilingAttempt::Kind::short_: {
        // Cuts by grapheme rather than by code unit, so an accented letter or a joined emoji is
        // not split. A negative limit counts as 0.
        const QStringView head = unicode::graphemePrefix(candidate.excerpt, std::max(0, attempt.characters));
        // A prefix as long as the excerpt means nothing was cut, so no ellipsis is added and the
        // model is not told that text is missing.
        if (head.size() == candidate.excerpt.size())
            return candidate.excerpt;
        return head.toString() + QChar(0x2026);
    }
    case FilingAttempt::Kind::titleOnly: return std::nullopt;
    }
    return std::nullopt;
}

ChoiceQuestion question(const FilingCandidate& candidate, const FilingTaxonomy& taxonomy,
                        const std::vector<FilingHint>& hints, const FilingAttempt& attempt, InstructionForm form)
{
    QStringList paragraphs{folderList(taxonomy.targets)};
    // Hints are the first thing to go when a question is too long: every rung below full leaves
    // them out, even if the caller passes some.
    if (attempt.kind == FilingAttempt::Kind::full && !hints.empty())
        paragraphs.append(QStringLiteral("The notes most similar to this one, and where they are filed:\n")
                          + FilingHints::lines(hints));
    QString title = QStringLiteral("Note title: ") + candidate.title;
    QStringList choices = taxonomy.targets;
    if (form == InstructionForm::keep) {
        const QString folder = candidate.folder();
        // A note outside the filed scope is shown as having no folder yet, so its present location
        // is not presented as a filing choice.
        const bool filed = taxonomy.scope(folder) == FilingScope::filed;
        title += QStringLiteral("\nCurrent folder: ") + (filed ? folder + u'/' : QStringLiteral("(none yet)"));
        // The keep instructions ask for this answer, so the slot must accept it.
        choices.append(keepChoice());
    }
    paragraphs.append(title);
    // A title-only attempt yields no text, and the whole paragraph is dropped rather than left as
    // an empty heading.
    if (const auto body = text(candidate, attempt))
        paragraphs.append(QStringLiteral("Note text:\n") + *body);
    paragraphs.append(form == InstructionForm::keep
                          ? QStringLiteral("Is this note in the right folder? If not, which folder does it belong in?")
                          : QStringLiteral("Which folder does this note belong in?"));

    ChoiceQuestion question;
    question.instructions = instructions(taxonomy, form);
    question.prompt = paragraphs.join(QStringLiteral("\n\n"));
    question.slots = {ChoiceSlot{singleSlotName(), singleSlotDescription(), choices}};
    // Zero asks for the least random answer, so that the same note tends to get the same folder.
    question.temperature = 0;
    return question;
}

ChoiceQuestion batchQuestion(const std::vector<FilingCandidate>& candidates, const FilingTaxonomy& taxonomy,
                             const FilingAttempt& attempt, InstructionForm form)
{
    // Batch slots accept target folders only, so instructions that ask for the keep answer would
    // request something the slots cannot take. The measured form stands in.
    const InstructionForm used = form == InstructionForm::keep ? InstructionForm::measured : form;
    QStringList paragraphs{folderList(taxonomy.targets)};
    ChoiceQuestion question;
    int position = 0;
    for (const FilingCandidate& candidate : candidates) {
        ++position;
        QString paragraph = QStringLiteral("Note ") + QString::number(position) + QStringLiteral(" \u2014 title: ")
            + candidate.title;
        if (attempt.kind != FilingAttempt::Kind::titleOnly)
            paragraph += u'\n' + filingNoteText(candidate, attempt);
        paragraphs.append(paragraph);
        // Slots are added in candidate order, and record() relies on that to match slot N with the
        // Nth note of the batch.
        question.slots.push_back(ChoiceSlot{batchSlotName(position),
                                            QStringLiteral("The folder for note ") + QString::number(position),
                                            taxonomy.targets});
    }
    paragraphs.append(QStringLiteral("For each of the ") + QString::number(candidates.size())
                      + QStringLiteral(" notes, which folder does it belong in?"));
    question.instructions = instructions(taxonomy, used);
    question.prompt = paragraphs.join(QStringLiteral("\n\n"));
    question.temperature = 0;
    return question;
}

} // namespace FilingPrompt
} // namespace vesk
