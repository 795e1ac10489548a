#pragma once

// Reading vault plans out of model replies, and the prompt text that teaches a model the plan grammar.
//
// A reply is free text around (usually) one fenced ```json block holding {"summary": ..., "operations": [...]}.
// The parser refuses rather than guesses: it takes the first balanced JSON object or list it finds, reads it
// as strict JSON, and keeps only operations whose name and arguments it understands. Models name things
// loosely, so operation names and argument keys have a few aliases each ("move" for "rename", "file" for
// "path"); the aliases are listed in VaultPlanner.cpp.
//
// Every function is pure (no disk, no state) and may run on any thread.

#include "Brain/VaultPlan.h"
#include "Support/Error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

// A reply from which no plan could be read. The chat session drops such a plan without showing this.
class VaultPlanError : public Error {
public:
    enum class Kind { malformed, noPlanFound };

    static VaultPlanError malformed(const QString& reason);
    static VaultPlanError noPlanFound();

    Kind kind() const noexcept { return m_kind; }
    // For malformed: the phrase after "The model's plan couldn't be read: ". Empty for noPlanFound.
    const QString& reason() const noexcept { return m_reason; }

    friend bool operator==(const VaultPlanError& a, const VaultPlanError& b)
    {
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason;
    }

private:
    VaultPlanError(Kind kind, QString reason);
    Kind m_kind;
    QString m_reason;
};

namespace VaultPlanner {

// The reasons malformed() carries.
inline constexpr char16_t reasonNotJSON[] = u"it wasn't valid JSON";
inline constexpr char16_t reasonNotObjectOrList[] = u"the plan wasn't an object or a list";
inline constexpr char16_t reasonNoOperations[] = u"the plan contained no operations";
inline constexpr char16_t reasonNoneUnderstood[] = u"none of the operations were ones Vesk understands";

// The summary of a plan that gives none.
inline constexpr char16_t defaultSummary[] = u"Proposed changes";

// The plan-grammar prompt appended to the system text of vault-scope conversations (begins with a line break,
// ends without one).
const QString& planningInstructions();

// The plan in a model reply. Throws VaultPlanError::noPlanFound when the reply holds no balanced JSON object
// or list, VaultPlanError::malformed otherwise. The plan's annotations are empty.
VaultPlan parse(const QString& reply);

// The reply's prose with the plan taken out, trimmed: the fenced block holding it (fences and all), or the plan
// found outside a fence or past a fence inside it, with the fence lines around it when both are there. A reply
// without a plan comes back trimmed.
QString removingPlanJSON(const QString& reply);

// A folder path made canonical: outer whitespace and line breaks trimmed, leading "/" and one "./" removed,
// trailing "/" removed, spaces and tabs trimmed again. "/" and "./" become "" (the vault root).
QString normaliseFolder(QStringView folder);

// The first balanced JSON object or list in the text: from the first "{" or "[" through its matching closer,
// skipping brackets inside JSON strings. Works on characters (grapheme clusters), so a bracket carrying a
// combining mark is not a bracket. Absent when there is no opener or the text ends first. Not validated as
// JSON.
std::optional<QString> balanced(QStringView text);

// ---- Steps of parse(), public for the other readers of model JSON and for tests ----

// One operation object as a VaultOperation; absent for an unknown operation name or missing arguments.
std::optional<VaultOperation> operation(const QJsonObject& object);

// A JSON value as property text: a string unchanged; a number in locale-free shortest decimal (integers
// without a decimal point; true and false as 1 and 0); a list as "[a, b]" of its elements' values (elements
// without one skipped); null, an object or undefined: absent.
std::optional<QString> stringValue(const QJsonValue& value);

// A note path made canonical: outer whitespace and line breaks trimmed, leading "/" and one "./" removed,
// ".md" appended when the last component has no extension. The empty string stays empty.
QString normalise(QStringView path);

// The folder an operation object names: the first string among "path", "folder", "directory", "name", else
// the fallback. Not normalised.
QString folderArgument(const QJsonObject& object, const QString& fallback);

} // namespace VaultPlanner
} // namespace vesk
