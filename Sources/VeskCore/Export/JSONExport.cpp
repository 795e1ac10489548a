// The JSON export document: notes as data, with their properties, scan results and bodies.

#include "Export/Exporter.h"

#include "Export/ExportJSONWriter.h"
#include "Platform/FileSystem.h"

#include <cmath>

namespace vesk {

namespace {

// Instants in UTC with whole seconds and "Z".
QString utcStamp(const QDateTime& moment)
{
    // The move to UTC has to come before formatting, because the "Z" in the pattern is a quoted
    // literal and would mislabel a local time: 14:30:05 at UTC+2 ends as "T12:30:05Z". An invalid
    // moment gives an empty string.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Picks the JSON type from the kind of the YAML value; noteObject calls it for the properties and
// it calls itself for list items. A getter that yields nothing falls back to an empty string, 0 or
// false, so the key keeps a value of its type. Dates have no such fallback.
ExportJSONValue propertyValue(const YAMLValue& value)
{
    switch (value.kind()) {
    case YAMLValue::Kind::string:
    case YAMLValue::Kind::raw:
        return ExportJSONValue::fromString(value.stringValue().value_or(QString()));
    case YAMLValue::Kind::number: {
        // Below 10^15 a double holds whole numbers exactly, so the cast to qint64 loses nothing:
        // 42.0 becomes 42, while 2.5 and 1e15 stay doubles. NaN and infinity fail the finite test
        // and go on to fromDouble.
        const double d = value.doubleValue().value_or(0);
        // A whole number below 10^15 in magnitude is written as an integer (negative zero as 0).
        if (std::isfinite(d) && std::round(d) == d && std::fabs(d) < 1e15)
            return ExportJSONValue::fromInteger(qint64(d));
        return ExportJSONValue::fromDouble(d);
    }
    case YAMLValue::Kind::boolean:
        return ExportJSONValue::fromBool(value.boolValue().value_or(false));
    case YAMLValue::Kind::date: {
        // A value of kind date must hold a date, since it is dereferenced unchecked. Midnight is
        // judged in local time, not in the UTC of utcStamp, so one instant can print as a bare
        // date in one time zone and with a time in another.
        const QDateTime local = value.dateValue()->toLocalTime();
        const QTime time = local.time();
        // 00:00:00 is written as a date alone and 00:00:01 with its time. An invalid time counts
        // as midnight.
        const bool midnight = !time.isValid() || (time.hour() == 0 && time.minute() == 0 && time.second() == 0);
        return ExportJSONValue::fromString(midnight ? YAMLScalar::dateFormatter().format(*value.dateValue())
                                                    : YAMLScalar::dateTimeFormatter().format(*value.dateValue()));
    }
    // Nested lists recurse, so the call depth follows the nesting of the value. Item order is
    // kept.
    case YAMLValue::Kind::list: {
        std::vector<ExportJSONValue> items;
        for (const YAMLValue& item : value.items())
            items.push_back(propertyValue(item));
        return ExportJSONValue::array(std::move(items));
    }
    case YAMLValue::Kind::null:
        return ExportJSONValue::null();
    }
    // Reached only when kind() matches no case above. The switch has no default, which lets a
    // compiler warn about a kind that was added but not handled.
    return ExportJSONValue::null();
}

// Order and duplicates are kept, and an empty list gives an empty array.
ExportJSONValue strings(const QStringList& list)
{
    std::vector<ExportJSONValue> items;
    items.reserve(size_t(list.size()));
    for (const QString& text : list)
        items.push_back(ExportJSONValue::fromString(text));
    return ExportJSONValue::array(std::move(items));
}

// Members are set in sorted key order, here and in the nested objects, so a new member belongs at
// its sorted place. The resolver is needed only for the wikilinks.
ExportJSONValue noteObject(const LoadedNote& loaded, const LinkResolver& resolver)
{
    const Note& note = loaded.note;
    const NoteScan& scan = loaded.scan;
    ExportJSONValue object = ExportJSONValue::object();
    object.set(QStringLiteral("blockIDs"), strings(scan.blockIDs));
    object.set(QStringLiteral("body"), ExportJSONValue::fromString(loaded.doc.body));
    object.set(QStringLiteral("created"), ExportJSONValue::fromString(utcStamp(note.created)));
    object.set(QStringLiteral("excerpt"), ExportJSONValue::fromString(scan.excerpt));
    // "a/b/n.md" gives "a/b". A note at the vault root has no slash (-1) and gives "/", so the
    // folder is never an empty string.
    const qsizetype slash = note.relativePath.lastIndexOf(u'/');
    object.set(QStringLiteral("folder"),
               ExportJSONValue::fromString(slash > 0 ? note.relativePath.left(slash) : QStringLiteral("/")));

    std::vector<ExportJSONValue> headings;
    for (const NoteScan::Heading& heading : scan.headings) {
        ExportJSONValue h = ExportJSONValue::object();
        // The anchor depends on the heading text alone, so two headings with the same text share
        // one anchor.
        h.set(QStringLiteral("anchor"), ExportJSONValue::fromString(LinkResolver::slug(heading.text)));
        h.set(QStringLiteral("level"), ExportJSONValue::fromInteger(heading.level));
        h.set(QStringLiteral("line"), ExportJSONValue::fromInteger(heading.line));
        h.set(QStringLiteral("text"), ExportJSONValue::fromString(heading.text));
        headings.push_back(std::move(h));
    }
    object.set(QStringLiteral("headings"), ExportJSONValue::array(std::move(headings)));

    std::vector<ExportJSONValue> links;
    for (const NoteScan::MarkdownLink& link : scan.markdownLinks) {
        ExportJSONValue l = ExportJSONValue::object();
        l.set(QStringLiteral("isImage"), ExportJSONValue::fromBool(link.isImage));
        l.set(QStringLiteral("text"), ExportJSONValue::fromString(link.text));
        // The address goes out as the scan found it; only wikilinks are resolved to a path.
        l.set(QStringLiteral("url"), ExportJSONValue::fromString(link.url));
        links.push_back(std::move(l));
    }
    object.set(QStringLiteral("links"), ExportJSONValue::array(std::move(links)));
    object.set(QStringLiteral("modified"), ExportJSONValue::fromString(utcStamp(note.modified)));
    object.set(QStringLiteral("path"), ExportJSONValue::fromString(note.relativePath));

    ExportJSONValue properties = ExportJSONValue::object();
    // QMap iterates in ascending key order, so the properties are set sorted too.
    const QMap<QString, YAMLValue> map = loaded.doc.properties();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        properties.set(it.key(), propertyValue(it.value()));
    object.set(QStringLiteral("properties"), std::move(properties));
    object.set(QStringLiteral("sizeBytes"), ExportJSONValue::fromInteger(note.size));
    object.set(QStringLiteral("tags"), strings(scan.tags));

    std::vector<ExportJSONValue> tasks;
    for (const NoteScan::TaskItem& task : scan.tasks) {
        ExportJSONValue t = ExportJSONValue::object();
        t.set(QStringLiteral("done"), ExportJSONValue::fromBool(task.done));
        t.set(QStringLiteral("line"), ExportJSONValue::fromInteger(task.line));
        t.set(QStringLiteral("text"), ExportJSONValue::fromString(task.text));
        tasks.push_back(std::move(t));
    }
    object.set(QStringLiteral("tasks"), ExportJSONValue::array(std::move(tasks)));
    object.set(QStringLiteral("title"), ExportJSONValue::fromString(scan.title ? *scan.title
                                                                               : Exporter::outputBaseName(note.relativePath)));

    std::vector<ExportJSONValue> wikilinks;
    for (const NoteScan::Wikilink& link : scan.wikilinks) {
        ExportJSONValue w = ExportJSONValue::object();
        w.set(QStringLiteral("alias"), ExportJSONValue::fromOptional(link.alias));
        w.set(QStringLiteral("blockID"), ExportJSONValue::fromOptional(link.blockID));
        w.set(QStringLiteral("heading"), ExportJSONValue::fromOptional(link.heading));
        w.set(QStringLiteral("isEmbed"), ExportJSONValue::fromBool(link.isEmbed));
        // Notes are tried before attachments. When neither matches, the optional stays empty and
        // the link is still listed with its target.
        std::optional<QString> resolved = resolver.note(link.target, note.relativePath);
        if (!resolved)
            resolved = resolver.file(link.target);
        w.set(QStringLiteral("resolvedPath"), ExportJSONValue::fromOptional(resolved));
        w.set(QStringLiteral("target"), ExportJSONValue::fromString(link.target));
        wikilinks.push_back(std::move(w));
    }
    object.set(QStringLiteral("wikilinks"), ExportJSONValue::array(std::move(wikilinks)));
    object.set(QStringLiteral("wordCount"), ExportJSONValue::fromInteger(scan.wordCount));
    return object;
}

} // namespace

// Notes keep the order of the vector. The first one the writer refuses ends the export with an
// exception, so the caller gets a complete document or none.
QByteArray Exporter::jsonData(const std::vector<LoadedNote>& notes, const LinkResolver& resolver) const
{
    // Each note object is written as soon as it is built, so the document never exists twice (as values and
    // as text); the top-level members are written in their sorted order around the notes.
    QByteArray notesText;
    for (size_t i = 0; i < notes.size(); ++i) {
        // The separator goes before the note, so no comma follows the last one, which JSON
        // forbids. The four spaces go with the depth of 2 passed below.
        notesText.append(i == 0 ? "\n    " : ",\n    ");
        if (!ExportJSONWriter::append(notesText, noteObject(notes[i], resolver), 2))
            throw ExportError::renderFailed(ExportFormat::json,
                                            QStringLiteral("The data couldn\u2019t be written because it isn\u2019t in the correct format."));
    }
    QByteArray out;
    // The 256 bytes leave room for the members around the notes; a long vault name only makes the
    // buffer grow.
    out.reserve(notesText.size() + 256);
    out.append("{\n  \"exportedAt\" : ");
    ExportJSONWriter::appendString(out, utcStamp(now()));
    out.append(",\n  \"noteCount\" : ");
    out.append(QByteArray::number(qint64(notes.size())));
    out.append(",\n  \"notes\" : ");
    if (notes.empty()) {
        out.append("[]");
    } else {
        out.append('[');
        out.append(notesText);
        // Releases the first copy of the notes, so it has to follow the append above.
        notesText.clear();
        out.append("\n  ]");
    }
    out.append(",\n  \"schema\" : \"vesk.vault.export.v1\",\n  \"vault\" : ");
    // A folder name may hold quotes or backslashes, so it goes through appendString and is not
    // pasted in like the fixed text.
    ExportJSONWriter::appendString(out, FileSystem::fileName(m_vault.root()));
    out.append("\n}");
    return out;
}

} // namespace vesk
