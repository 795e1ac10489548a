/*
 * Turns a choice question into reply instructions for a model, and the model's free-form reply
 * back into picks from the fixed lists. ChoiceParser::parse finds the JSON in the reply, reads
 * each slot's value and passes it to match, which goes from exact to loose comparison. A pick is
 * always returned in the spelling of the caller's list, whatever the model wrote. The helpers
 * above them hold the text comparison, which works on normalized text so that accents and case
 * don't decide a match by accident. When nothing in the reply fits, ChoiceError carries the slot
 * names and the raw reply to the caller.
 */
#include "Brain/Choice.h"

#include "Brain/VaultPlanner.h"
#include "Markdown/UnicodeText.h"
#include "Support/StrictJson.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace vesk {

namespace {

// The message comes from one input per kind: declined shows only the reason, unparseable only the
// slot names, and the other two are fixed sentences.
QString describeChoice(ChoiceError::Kind kind, const QString& reason, const QStringList& slots)
{
    switch (kind) {
    case ChoiceError::Kind::declined: return reason;
    case ChoiceError::Kind::unparseable:
        return QStringLiteral("The model's answer didn't name a folder for ") + slots.join(QStringLiteral(", "))
               + u'.';
    case ChoiceError::Kind::tooLong: return QStringLiteral("The question was too long for the model.");
    case ChoiceError::Kind::busy: return QStringLiteral("The model is busy. Try again in a moment.");
    }
    // Reached only by a kind outside the enumerators; the switch has no default, so a compiler can
    // still warn about a new kind.
    return reason;
}

// Texts are compared by their characters, so a decomposed "é" (as folder names copied from some systems are
// spelled) equals the composed one. Both forms below are NFC.
QString choiceCanonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

// Normalized twice: before folding so that both spellings of an accent fold alike, and after it
// because case mapping can itself leave a sequence that is not composed.
QString choiceFolded(const QString& text)
{
    return unicode::caseFolded(choiceCanonical(text)).normalized(QString::NormalizationForm_C);
}

QString choiceLowered(const QString& text)
{
    return unicode::lowercased(choiceCanonical(text)).normalized(QString::NormalizationForm_C);
}

bool choiceEqualIgnoringCase(const QString& a, const QString& b) { return choiceFolded(a) == choiceFolded(b); }

// Whether `text` begins with the characters of `prefix`: the match must end on a character boundary, so
// "tax" is no prefix of "tax\u0301es".
bool choiceStartsWithCharacters(const QString& text, const QString& prefix)
{
    // This compares code units only; the checks below reject a match that ends inside a character.
    if (!text.startsWith(prefix))
        return false;
    const qsizetype end = prefix.size();
    if (end == 0 || end == text.size())
        return true;
    // The cut would fall between the two halves of a surrogate pair.
    if (text.at(end).isLowSurrogate())
        return false;
    return unicode::nextGraphemeBoundary(text, unicode::previousGraphemeBoundary(text, end)) == end;
}

// The text itself when it is one of the choices as written; else the first choice with the same characters;
// else the first that equals it ignoring case.
std::optional<QString> choiceLiteral(const QString& text, const QStringList& choices)
{
    // The exact pass comes first so that choices differing only in case stay distinct: with "Work"
    // and "work" listed, "work" must not end up as "Work".
    if (choices.contains(text))
        return text;
    const QString canonical = choiceCanonical(text);
    for (const QString& choice : choices) {
        if (choiceCanonical(choice) == canonical)
            return choice;
    }
    for (const QString& choice : choices) {
        if (choiceEqualIgnoringCase(choice, text))
            return choice;
    }
    return std::nullopt;
}

QString choiceWithoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// Peels what a model tends to put around a value: one list dash, then at most one pair of each
// quote mark in the order given, then trailing slashes and outer spaces. For example, - "Work/"
// becomes "Work/" in quotes, then Work/ and finally Work.
QString choiceUnwrapped(QString text)
{
    if (text.startsWith(QStringLiteral("- ")))
        text.remove(0, 2);
    for (QChar mark : {QChar(u'"'), QChar(u'\''), QChar(u'`')}) {
        // The size check keeps a single quote mark from counting as both the opening and the
        // closing one.
        if (text.size() >= 2 && text.startsWith(mark) && text.endsWith(mark))
            text = text.mid(1, text.size() - 2);
    }
    return unicode::trimmedSpaces(choiceWithoutTrailingSlashes(text));
}

// "Areas/Health/" gives "Health". Text made only of slashes has no pieces, and the empty stripped
// text is returned.
QString choiceLastComponent(const QString& text)
{
    const QString stripped = choiceWithoutTrailingSlashes(text);
    const QStringList pieces = stripped.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? stripped : pieces.last();
}

// Accepts a plain string or an object whose only member is a string, such as {"folder": "Work"}.
// Numbers, arrays and larger objects give no value.
std::optional<QString> choiceStringValue(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.begin().value().isString())
            return object.begin().value().toString();
    }
    return std::nullopt;
}

// A key written exactly like the slot wins over one that differs in case. The first key found
// decides: if its value is unusable, no other key is tried.
std::optional<QString> choiceValueFor(const QString& name, const QJsonObject& object)
{
    if (object.contains(name))
        return choiceStringValue(object.value(name));
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (choiceEqualIgnoringCase(it.key(), name))
            return choiceStringValue(it.value());
    }
    return std::nullopt;
}

} // namespace

// The base class is initialized before the members, so describeChoice reads reason and slots
// before they are moved from. The raw reply is kept for the caller but stays out of the message.
ChoiceError::ChoiceError(Kind kind, QString reason, QStringList slots, QString raw)
    : Error(describeChoice(kind, reason, slots))
    , m_kind(kind)
    , m_reason(std::move(reason))
    , m_slots(std::move(slots))
    , m_raw(std::move(raw))
{
}

// The key shown to the model is the slot's name, the same one parse looks up in the reply.
QString ChoiceParser::replyInstructions(const std::vector<ChoiceSlot>& slots)
{
    if (slots.size() == 1) {
        return QStringLiteral("Reply with ONLY a JSON object, no prose: {\"") + slots.front().name
               + QStringLiteral("\": \"<one of the folders, exactly as written>\"}.");
    }
    QStringList entries;
    for (const ChoiceSlot& slot : slots)
        entries << u'"' + slot.name + QStringLiteral("\": \"<folder>\"");
    return QStringLiteral("Reply with ONLY a JSON object, no prose: {") + entries.join(QStringLiteral(", "))
           + QStringLiteral("}. Every value must be one of the folders exactly as written.");
}

// Tries the trimmed value as written, then the unwrapped value, then its last path component, then
// as a prefix. The last two are guesses, so they count only when exactly one choice fits; an
// ambiguous value gives no result rather than the first hit.
std::optional<QString> ChoiceParser::match(const QString& value, const QStringList& choices)
{
    const QString trimmed = unicode::trimmedWhitespaceAndNewlines(value);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (auto hit = choiceLiteral(trimmed, choices))
        return hit;
    const QString plain = choiceUnwrapped(trimmed);
    // A value such as a bare pair of quotes unwraps to nothing. Without this return it would count
    // as a prefix of every choice and would pick the only entry of a one-item list.
    if (plain.isEmpty())
        return std::nullopt;
    if (plain != trimmed) {
        if (auto hit = choiceLiteral(plain, choices))
            return hit;
    }
    // "Health" finds "Areas/Health" this way. If "Old/Health" is listed too, there are two hits
    // and the decision passes to the prefix test.
    const QString last = choiceLowered(choiceLastComponent(plain));
    QStringList byLast;
    for (const QString& choice : choices) {
        if (choiceLowered(choiceLastComponent(choice)) == last)
            byLast << choice;
    }
    if (byLast.size() == 1)
        return byLast.front();
    // "proj" picks "Projects" when no other choice begins that way; with "Project X" also listed,
    // the value stays unmatched.
    const QString prefix = choiceLowered(plain);
    QStringList byPrefix;
    for (const QString& choice : choices) {
        if (choiceStartsWithCharacters(choiceLowered(choice), prefix))
            byPrefix << choice;
    }
    if (byPrefix.size() == 1)
        return byPrefix.front();
    return std::nullopt;
}

// Reads JSON first and falls back to plain text only for a single slot. The answer may be partial:
// one matched slot is enough to return, and slots without a usable value are missing from picks,
// so callers must check for each name they need.
ChoiceAnswer ChoiceParser::parse(const QString& reply, const std::vector<ChoiceSlot>& slots)
{
    // The fence of a plan reply: three backticks, an optional "json", the shortest run up to the next three.
    static const QRegularExpression fence(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    ChoiceAnswer answer;
    const QRegularExpressionMatch fenced = fence.match(reply);
    std::optional<QString> json;
    if (fenced.hasMatch())
        json = VaultPlanner::balanced(fenced.capturedView(1));
    // Also reached when there is a fence but nothing balanced inside it, so JSON elsewhere in the
    // reply still counts.
    if (!json)
        json = VaultPlanner::balanced(reply);
    if (json) {
        // Read by the same parser as plans: QJsonDocument refuses JSON such as a number beyond a double's
        // range beside the picks, and takes text that is not JSON.
        const std::optional<QJsonValue> document = parseStrictJSON(json->toUtf8());
        if (document && document->isObject()) {
            const QJsonObject object = document->toObject();
            for (const ChoiceSlot& slot : slots) {
                if (auto written = choiceValueFor(slot.name, object)) {
                    if (auto pick = match(*written, slot.choices))
                        answer.picks.insert(slot.name, *pick);
                }
            }
            // With one slot and one member there is no doubt what the value answers, so a wrong
            // key is forgiven: {"destination": "Work"} still fills a slot named "folder".
            if (answer.picks.isEmpty() && slots.size() == 1 && object.size() == 1
                && object.begin().value().isString()) {
                if (auto pick = match(object.begin().value().toString(), slots.front().choices))
                    answer.picks.insert(slots.front().name, *pick);
            }
        }
    }
    if (!answer.picks.isEmpty())
        return answer;
    // With several slots nothing would tie a bare line to one of them, so plain text is read only
    // for a single slot.
    if (slots.size() == 1) {
        const QString text = fenced.hasMatch() ? fenced.captured(1) : reply;
        QStringList candidates{text};
        const QStringList lines = text.split(u'\n');
        // After the whole text, the lines are tried from last to first, because a model that
        // reasons aloud usually ends with its answer. In "Let me think.\nWork" the whole text
        // fails and the last line gives Work.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            candidates << *it;
        for (const QString& candidate : candidates) {
            if (auto pick = match(candidate, slots.front().choices)) {
                answer.picks.insert(slots.front().name, *pick);
                return answer;
            }
        }
    }
    QStringList names;
    for (const ChoiceSlot& slot : slots)
        names << slot.name;
    throw ChoiceError::unparseable(names, reply);
}

} // namespace vesk
