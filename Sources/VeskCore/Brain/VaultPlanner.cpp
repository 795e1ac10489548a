#include "Brain/VaultPlanner.h"

#include "Markdown/UnicodeText.h"
#include "Support/JsonNumber.h"
#include "Support/StrictJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <initializer_list>

namespace vesk {

namespace {

QString describePlanError(VaultPlanError::Kind kind, const QString& reason)
{
    if (kind == VaultPlanError::Kind::noPlanFound)
        return QStringLiteral("The model didn't return a plan Vesk could act on. Ask again, or try a model with "
                              "stronger instruction-following.");
    return QStringLiteral("The model's plan couldn't be read: ") + reason;
}

// A fenced block: three backticks, an optional "json" label, the shortest run up to the next three backticks
// (captured). A label in other letters ("JSON", "js") lands in the capture, where balanced() passes over it.
const QRegularExpression& planFenceExpression()
{
    static const QRegularExpression expression(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// Where the plan text sits in a reply: the fence match that holds it, or the bare candidate.
struct PlanCandidate {
    QString json;
    qsizetype removeFrom = 0;  // the stretch of the reply that removingPlanJSON() takes out (UTF-16 units)
    qsizetype removeLength = 0;
};

// The stretches of a reply that may hold the plan, in the order they are tried: the first balanced object or
// list inside the first fence, then the first in the whole reply. A plan written without a fence whose note
// content holds a fenced block is found by the second: the fence then stopped inside that content, and what
// it caught ("[1]", "{}") is code, not the plan.
std::vector<PlanCandidate> planCandidates(const QString& reply)
{
    std::vector<PlanCandidate> candidates;
    const QRegularExpressionMatch fence = planFenceExpression().match(reply);
    if (fence.hasMatch()) {
        if (std::optional<QString> inside = VaultPlanner::balanced(fence.capturedView(1)))
            candidates.push_back(PlanCandidate{std::move(*inside), fence.capturedStart(0), fence.capturedLength(0)});
    }
    // The scan skips backticks and brackets inside JSON strings, so it finds the whole plan.
    std::optional<QString> whole = VaultPlanner::balanced(reply);
    if (!whole)
        return candidates;
    qsizetype from = reply.indexOf(*whole);
    qsizetype to = from + whole->size();
    // A plan found this way usually still sits in its fence, which stopped at a fence inside a note's content:
    // the fence lines around it go with it, or the prose would show an empty code block.
    static const QRegularExpression opening(QStringLiteral("```[A-Za-z]*\\s*$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression closing(QStringLiteral("^\\s*```"), QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch before = opening.match(QStringView(reply).left(from));
    const QRegularExpressionMatch after = closing.match(QStringView(reply).mid(to));
    if (before.hasMatch() && after.hasMatch()) {
        from = before.capturedStart(0);
        to += after.capturedLength(0);
    }
    candidates.push_back(PlanCandidate{std::move(*whole), from, to - from});
    return candidates;
}

// The value of the first key whose member is a string; absent when none is.
std::optional<QString> firstPlanString(const QJsonObject& object, std::initializer_list<const char16_t*> keys)
{
    for (const char16_t* key : keys) {
        const auto found = object.constFind(QStringView(key));
        if (found != object.constEnd() && found->isString())
            return found->toString();
    }
    return std::nullopt;
}

QString lastPlanPathComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The operation names a model may use, without underscores and lower-cased.
std::optional<VaultOperation::Kind> planOperationKind(const QString& name)
{
    using Kind = VaultOperation::Kind;
    struct Alias {
        const char16_t* name;
        Kind kind;
    };
    static constexpr Alias aliases[] = {
        {u"create", Kind::createNote},           {u"createnote", Kind::createNote},
        {u"new", Kind::createNote},              {u"update", Kind::updateNote},
        {u"updatenote", Kind::updateNote},       {u"rewrite", Kind::updateNote},
        {u"edit", Kind::updateNote},             {u"write", Kind::updateNote},
        {u"rename", Kind::renameNote},           {u"move", Kind::renameNote},
        {u"renamenote", Kind::renameNote},       {u"movenote", Kind::renameNote},
        {u"setproperty", Kind::setProperty},     {u"setfrontmatter", Kind::setProperty},
        {u"setmetadata", Kind::setProperty},     {u"addtag", Kind::setProperty},
        {u"settag", Kind::setProperty},          {u"removeproperty", Kind::removeProperty},
        {u"removefrontmatter", Kind::removeProperty}, {u"deleteproperty", Kind::removeProperty},
        {u"removetag", Kind::removeProperty},    {u"trash", Kind::trashNote},
        {u"delete", Kind::trashNote},            {u"remove", Kind::trashNote},
        {u"trashnote", Kind::trashNote},         {u"deletenote", Kind::trashNote},
        {u"createfolder", Kind::createFolder},   {u"newfolder", Kind::createFolder},
        {u"makefolder", Kind::createFolder},     {u"mkdir", Kind::createFolder},
        {u"adddirectory", Kind::createFolder},   {u"createdirectory", Kind::createFolder},
        {u"renamefolder", Kind::renameFolder},   {u"movefolder", Kind::renameFolder},
        {u"renamedirectory", Kind::renameFolder}, {u"movedirectory", Kind::renameFolder},
        {u"trashfolder", Kind::trashFolder},     {u"deletefolder", Kind::trashFolder},
        {u"removefolder", Kind::trashFolder},    {u"deletedirectory", Kind::trashFolder},
        {u"removedirectory", Kind::trashFolder},
    };
    for (const Alias& alias : aliases) {
        if (name == QStringView(alias.name))
            return alias.kind;
    }
    return std::nullopt;
}

// A JSON number as text without the user's locale: integers without a decimal point, anything else in the
// shortest form that reads back as the same double.
QString planNumberText(double number)
{
    if (const std::optional<qint64> integer = integerWithinRange<qint64>(number))
        return QString::number(*integer);
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

VaultPlanError::VaultPlanError(Kind kind, QString reason)
    : Error(describePlanError(kind, reason)), m_kind(kind), m_reason(std::move(reason))
{
}

VaultPlanError VaultPlanError::malformed(const QString& reason)
{
    return VaultPlanError(Kind::malformed, reason);
}

VaultPlanError VaultPlanError::noPlanFound()
{
    return VaultPlanError(Kind::noPlanFound, {});
}

namespace VaultPlanner {

const QString& planningInstructions()
{
    static const QString text = [] {
        QFile file(QStringLiteral(":/vesk/Brain/PlanningInstructions.txt"));
        const bool opened = file.open(QIODevice::ReadOnly);
        Q_ASSERT(opened);
        Q_UNUSED(opened);
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

std::optional<QString> balanced(QStringView text)
{
    // Characters are grapheme clusters: a bracket, quote or backslash that shares its cluster with a neighbour
    // (a combining mark after it, a prepended mark before it) is another character. Every character the scan
    // looks for is ASCII, and an ASCII unit between two ASCII units is always a cluster of its own, so the scan
    // runs over code units and asks for cluster boundaries only beside non-ASCII units. Skipping the character
    // after a backslash by one unit is the same as skipping its whole cluster: no later unit of a cluster can be
    // a character of its own.
    const qsizetype size = text.size();
    const char16_t* units = text.utf16();
    const auto standalone = [&](qsizetype i) {
        if (i > 0 && units[i - 1] >= 0x80 && unicode::previousGraphemeBoundary(text, i + 1) != i)
            return false;
        if (i + 1 < size && units[i + 1] >= 0x80 && unicode::nextGraphemeBoundary(text, i) != i + 1)
            return false;
        return true;
    };

    qsizetype start = -1;
    char16_t opener = 0, closer = 0;
    int depth = 0;
    bool inString = false, escaped = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (start < 0) {
            if ((c == u'{' || c == u'[') && standalone(i)) {
                start = i;
                opener = c;
                closer = c == u'{' ? u'}' : u']';
                depth = 1;
            }
            continue;
        }
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == u'\\' && standalone(i))
                escaped = true;
            else if (c == u'"' && standalone(i))
                inString = false;
            continue;
        }
        if (c == u'"') {
            inString = standalone(i);
        } else if (c == opener && standalone(i)) {
            ++depth;
        } else if (c == closer && standalone(i)) {
            if (depth == 1)
                return text.mid(start, i + 1 - start).toString();
            --depth;
        }
    }
    return std::nullopt;
}

static VaultPlan planFromJSON(const QString& json);

VaultPlan parse(const QString& reply)
{
    // The plan is the first candidate that reads as one, by the same reading that makes its values; when none
    // does, the first candidate's fault is the reply's.
    const std::vector<PlanCandidate> candidates = planCandidates(reply);
    if (candidates.empty())
        throw VaultPlanError::noPlanFound();
    std::optional<VaultPlanError> firstFault;
    for (const PlanCandidate& candidate : candidates) {
        try {
            return planFromJSON(candidate.json);
        } catch (const VaultPlanError& fault) {
            if (!firstFault)
                firstFault = fault;
        }
    }
    throw *firstFault;
}

QString removingPlanJSON(const QString& reply)
{
    // The stretch parse() takes the plan from; without a readable plan, the first that is JSON at all, else
    // the whole reply's candidate.
    const std::vector<PlanCandidate> candidates = planCandidates(reply);
    const auto first = [&candidates](auto&& accepts) -> const PlanCandidate* {
        const auto found = std::find_if(candidates.begin(), candidates.end(), accepts);
        return found == candidates.end() ? nullptr : &*found;
    };
    const PlanCandidate* chosen = first([](const PlanCandidate& candidate) {
        try {
            planFromJSON(candidate.json);
            return true;
        } catch (const VaultPlanError&) {
            return false;
        }
    });
    if (!chosen)
        chosen = first([](const PlanCandidate& candidate) { return parseStrictJSON(candidate.json.toUtf8()).has_value(); });
    if (!chosen && !candidates.empty())
        chosen = &candidates.back();
    QString prose = reply;
    if (chosen && chosen->removeFrom >= 0)
        prose.remove(chosen->removeFrom, chosen->removeLength);
    return unicode::trimmedWhitespaceAndNewlines(prose);
}

// One candidate read as a plan. Throws VaultPlanError::malformed with the first rule it breaks.
static VaultPlan planFromJSON(const QString& json)
{
    // One parser checks the grammar and makes the values: QJsonDocument would take raw line breaks inside
    // strings and unknown escapes, and refuse numbers beyond a double's range. Such a number keeps the text
    // the model wrote, so a path or content given as one is not written as "inf".
    const std::optional<QJsonValue> document = parseStrictJSON(json.toUtf8(), StrictJsonOutOfRange::asWrittenText);
    if (!document || (!document->isObject() && !document->isArray()))
        throw VaultPlanError::malformed(QString::fromUtf16(reasonNotJSON));

    const auto allObjects = [](const QJsonArray& list) {
        return std::all_of(list.begin(), list.end(), [](const QJsonValue& value) { return value.isObject(); });
    };

    VaultPlan plan;
    QJsonArray objects;
    if (document->isObject()) {
        const QJsonObject top = document->toObject();
        const QJsonValue summary = top.value(QStringLiteral("summary"));
        plan.summary = summary.isString() ? summary.toString() : QString::fromUtf16(defaultSummary);
        const QJsonValue operations = top.value(QStringLiteral("operations"));
        if (operations.isArray() && allObjects(operations.toArray()))
            objects = operations.toArray();
    } else {
        const QJsonArray top = document->toArray();
        if (!allObjects(top))
            throw VaultPlanError::malformed(QString::fromUtf16(reasonNotObjectOrList));
        plan.summary = QString::fromUtf16(defaultSummary);
        objects = top;
    }
    if (objects.isEmpty())
        throw VaultPlanError::malformed(QString::fromUtf16(reasonNoOperations));

    for (const QJsonValue& value : std::as_const(objects)) {
        if (std::optional<VaultOperation> step = operation(value.toObject()))
            plan.operations.push_back(std::move(*step));
    }
    if (plan.operations.empty())
        throw VaultPlanError::malformed(QString::fromUtf16(reasonNoneUnderstood));
    return plan;
}

QString normaliseFolder(QStringView folder)
{
    QStringView path = unicode::trimWhitespaceAndNewlines(folder);
    while (path.startsWith(u'/'))
        path = path.mid(1);
    if (path.startsWith(u"./"))
        path = path.mid(2);
    while (path.endsWith(u'/'))
        path.chop(1);
    return unicode::trimmedSpaces(path);
}

QString normalise(QStringView path)
{
    QStringView trimmed = unicode::trimWhitespaceAndNewlines(path);
    while (trimmed.startsWith(u'/'))
        trimmed = trimmed.mid(1);
    if (trimmed.startsWith(u"./"))
        trimmed = trimmed.mid(2);
    QString result = trimmed.toString();
    if (result.isEmpty())
        return result;
    const QStringView last = QStringView(result).mid(result.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot < 0 || dot == last.size() - 1)
        result += QStringLiteral(".md");
    return result;
}

QString folderArgument(const QJsonObject& object, const QString& fallback)
{
    return firstPlanString(object, {u"path", u"folder", u"directory", u"name"}).value_or(fallback);
}

std::optional<QString> stringValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return planNumberText(value.toDouble());
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Array: {
        QStringList items;
        const QJsonArray list = value.toArray();
        for (const QJsonValue& item : list) {
            if (std::optional<QString> text = stringValue(item))
                items.append(*text);
        }
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case QJsonValue::Null:
    case QJsonValue::Object:
    case QJsonValue::Undefined: return std::nullopt;
    }
    return std::nullopt;
}

// A path the model wrote as absolute ("/etc/notes.md") stays absolute, so that validation blocks it as leading
// out of the vault; read as a path inside the vault it would quietly put the note somewhere the model never
// named. Every other path is normalised.
static QString planNotePath(const QString& written)
{
    const QString path = unicode::trimmedWhitespaceAndNewlines(written);
    return path.startsWith(u'/') && path != u"/" ? path : normalise(written);
}

static QString planFolderPath(const QString& written)
{
    const QString path = unicode::trimmedWhitespaceAndNewlines(written);
    return path.startsWith(u'/') && path != u"/" ? path : normaliseFolder(written);
}

std::optional<VaultOperation> operation(const QJsonObject& object)
{
    using Kind = VaultOperation::Kind;
    const QString name =
        unicode::lowercased(firstPlanString(object, {u"op", u"operation", u"action"}).value_or(QString()))
            .remove(u'_');
    const std::optional<Kind> kind = planOperationKind(name);
    if (!kind)
        return std::nullopt;
    const QString path = firstPlanString(object, {u"path", u"file", u"note"}).value_or(QString());
    const QString content = firstPlanString(object, {u"content", u"text", u"body"}).value_or(QString());

    switch (*kind) {
    case Kind::createNote:
        if (path.isEmpty())
            return std::nullopt;
        return VaultOperation::createNote(planNotePath(path), content);
    case Kind::updateNote:
        if (path.isEmpty() || content.isEmpty())
            return std::nullopt;
        return VaultOperation::updateNote(planNotePath(path), content);
    case Kind::renameNote: {
        const QString from = firstPlanString(object, {u"from", u"old"}).value_or(path);
        if (from.isEmpty())
            return std::nullopt;
        const QString source = planNotePath(from);
        const std::optional<QString> to = firstPlanString(object, {u"to", u"new"});
        if (to && !to->isEmpty())
            return VaultOperation::renameNote(source, planNotePath(*to));
        // No destination path: a destination folder (perhaps the root) keeps the note's file name.
        const std::optional<QString> destination =
            firstPlanString(object, {u"to_folder", u"tofolder", u"folder", u"destination"});
        if (!destination)
            return std::nullopt;
        const QString name = lastPlanPathComponent(source);
        const QString folder = planFolderPath(*destination);
        return VaultOperation::renameNote(source, folder.isEmpty() ? name : folder + u'/' + name);
    }
    case Kind::setProperty:
    case Kind::removeProperty: {
        if (path.isEmpty())
            return std::nullopt;
        const std::optional<QString> key = firstPlanString(object, {u"key", u"property"});
        if (!key)
            return std::nullopt;
        if (*kind == Kind::removeProperty)
            return VaultOperation::removeProperty(planNotePath(path), *key);
        const QString value = stringValue(object.value(QStringLiteral("value"))).value_or(QString());
        return VaultOperation::setProperty(planNotePath(path), *key, value);
    }
    case Kind::trashNote:
        if (path.isEmpty())
            return std::nullopt;
        return VaultOperation::trashNote(planNotePath(path));
    case Kind::createFolder:
    case Kind::trashFolder: {
        const QString folder = folderArgument(object, path);
        if (folder.isEmpty())
            return std::nullopt;
        return *kind == Kind::createFolder ? VaultOperation::createFolder(planFolderPath(folder))
                                           : VaultOperation::trashFolder(planFolderPath(folder));
    }
    case Kind::renameFolder: {
        const QString from = firstPlanString(object, {u"from", u"old", u"folder"}).value_or(path);
        const QString to = firstPlanString(object, {u"to", u"new"}).value_or(QString());
        if (from.isEmpty() || to.isEmpty())
            return std::nullopt;
        return VaultOperation::renameFolder(planFolderPath(from), planFolderPath(to));
    }
    }
    return std::nullopt;
}

} // namespace VaultPlanner
} // namespace vesk
