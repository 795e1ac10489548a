#include "Markdown/FrontmatterDoc.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

bool isBlank(QStringView line) { return unicode::trimSpaces(line).isEmpty(); }

bool isIndented(QStringView line) { return !line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'); }

// Whether `text` begins with the ASCII `prefix`. YAML's syntax characters ("#", "- ", quotes, the key colon)
// are single code points: a combining mark after one does not hide it, or a value that begins with a mark
// would be written as a key line or list item that reads back as something else.
bool hasCharPrefix(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix);
}

// Whether the lines, read as frontmatter, give a first entry of exactly `entryLines` lines: the lines
// after a changed entry must not join its block when the note is read again.
bool entryKeepsItsLines(const QStringList& lines, qsizetype entryLines)
{
    const std::vector<FrontmatterDoc::Slot> slots = FrontmatterDoc::parseSlots(lines);
    if (slots.empty())
        return false;
    const auto* entry = std::get_if<FrontmatterDoc::Entry>(&slots.front());
    return entry && entry->rawLines.size() == entryLines;
}

bool isFence(QStringView line, bool closing)
{
    const QStringView trimmed = unicode::trimSpaces(line);
    return trimmed == u"---" || (closing && trimmed == u"...");
}

} // namespace

FrontmatterDoc::FrontmatterDoc(QStringView text)
    : FrontmatterDoc(text, nullptr)
{
}

FrontmatterDoc FrontmatterDoc::reading(QString&& text)
{
    QString owned = std::move(text);
    return FrontmatterDoc(QStringView(owned), &owned);
}

// The body is `part` of the text: taken from the owned buffer when there is one (cut to `part` in place),
// else copied.
void FrontmatterDoc::takeBody(QStringView part, QString* owned)
{
    if (!owned || owned->isNull()) {
        body = part.toString();
        return;
    }
    QString taken = std::move(*owned);
    *owned = QString();
    const qsizetype offset = part.isEmpty() ? 0 : part.data() - taken.constData();
    taken.truncate(offset + part.size());
    taken.remove(0, offset);
    body = std::move(taken);
}

FrontmatterDoc::FrontmatterDoc(QStringView text, QString* owned)
{
    const bool crlf = text.contains(u"\r\n");
    lineEnding = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    trailingNewline = text.endsWith(u'\n');

    // The lines are read one at a time up to the closing fence; the body is then the rest of the text in
    // one piece. A note is usually much longer than its frontmatter, and splitting and joining its body
    // would be most of the work. A line is the text up to the next line feed, without the CR of a CR LF
    // pair; the empty line after a final line feed does not count.
    qsizetype position = 0;
    const auto nextLine = [&](QStringView& line) {
        if (position < 0 || (position == text.size() && position > 0))
            return false;
        const qsizetype feed = text.indexOf(u'\n', position);
        line = text.sliced(position, (feed < 0 ? text.size() : feed) - position);
        if (feed >= 0 && line.endsWith(u'\r'))
            line.chop(1);
        position = feed < 0 ? -1 : feed + 1;
        return true;
    };

    QStringView line;
    if (!nextLine(line) || !isFence(line, false)) {
        takeBody(text, owned);
        return;
    }
    std::vector<QStringView> blockLines;
    bool closed = false;
    while (nextLine(line)) {
        if (isFence(line, true)) {
            closed = true;
            break;
        }
        blockLines.push_back(line);
    }
    if (!closed || !isYAMLBlock(blockLines)) { // an unclosed block, or one that is no YAML, is body text
        takeBody(text, owned);
        return;
    }
    hasFrontmatter = true;
    slots = parseLines(blockLines);
    // The body is the lines after the fence joined by the document's line ending, plus one more when the
    // text ended with a line feed and the body is not empty (so a body of one empty line is lost).
    QStringView rest = position < 0 ? QStringView() : text.sliced(position);
    if (trailingNewline && !rest.isEmpty())
        rest.chop(rest.endsWith(u"\r\n") ? 2 : 1);
    if (rest.isEmpty() && trailingNewline)
        return;
    if (crlf) {
        body = rest.toString();
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        body.replace(u'\n', QStringLiteral("\r\n"));
        if (trailingNewline && !body.isEmpty())
            body += lineEnding;
    } else {
        // The line feed cut above is the text's last unit: the body runs to the text's end.
        takeBody(trailingNewline ? QStringView(rest.data(), rest.size() + 1) : rest, owned);
    }
}

bool FrontmatterDoc::isYAMLBlock(const std::vector<QStringView>& lines)
{
    bool sawKey = false;
    for (QStringView line : lines) {
        const QStringView trimmed = unicode::trimSpaces(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (isIndented(line) && sawKey)
            continue;
        if (sawKey && (trimmed == u"-" || trimmed.startsWith(u"- ")))
            continue;
        const std::optional<qsizetype> colon = keyColonIndex(trimmed);
        if (!colon || unicode::trimSpaces(trimmed.first(*colon)).isEmpty())
            return false;
        sawKey = true;
    }
    return true;
}

QString FrontmatterDoc::serialized() const
{
    if (!hasFrontmatter)
        return body;
    if (slots.empty()) {
        // An empty block is dropped, unless the body itself opens with a block: it would then be read as
        // this note's frontmatter and lose its fences at every save. Kept, the text reads back the same.
        if (!FrontmatterDoc(body).hasFrontmatter)
            return body;
        QString out = QStringLiteral("---") + lineEnding + QStringLiteral("---");
        if (!body.isEmpty())
            out += lineEnding + body;
        else if (trailingNewline)
            out += lineEnding;
        return out;
    }
    QStringList lines;
    lines.append(QStringLiteral("---"));
    for (const Slot& slot : slots) {
        if (const Entry* entry = std::get_if<Entry>(&slot))
            lines.append(entry->rawLines);
        else
            lines.append(std::get<Passthrough>(slot).text);
    }
    lines.append(QStringLiteral("---"));
    QString out = lines.join(lineEnding);
    if (!body.isEmpty())
        out += lineEnding + body;
    else if (trailingNewline)
        out += lineEnding;
    return out;
}

QStringList FrontmatterDoc::keys() const
{
    QStringList result;
    for (const Slot& slot : slots) {
        if (const Entry* entry = std::get_if<Entry>(&slot))
            result.append(entry->key);
    }
    return result;
}

std::optional<YAMLValue> FrontmatterDoc::value(QStringView key) const
{
    for (const Slot& slot : slots) {
        if (const Entry* entry = std::get_if<Entry>(&slot); entry && entry->key == key)
            return entry->value;
    }
    return std::nullopt;
}

QMap<QString, YAMLValue> FrontmatterDoc::properties() const
{
    QMap<QString, YAMLValue> result;
    for (const Slot& slot : slots) {
        if (const Entry* entry = std::get_if<Entry>(&slot); entry && !result.contains(entry->key))
            result.insert(entry->key, entry->value);
    }
    return result;
}

void FrontmatterDoc::set(const QString& key, const std::optional<YAMLValue>& value)
{
    if (!value) {
        remove(key);
        return;
    }
    auto first = std::find_if(slots.begin(), slots.end(), [&](const Slot& slot) {
        const Entry* entry = std::get_if<Entry>(&slot);
        return entry && entry->key == key;
    });
    if (first != slots.end()) {
        const Entry& old = std::get<Entry>(*first);
        const bool blockList = old.rawLines.size() >= 2 && old.value.kind() != YAMLValue::Kind::raw;
        *first = Entry{key, *value, render(key, *value, blockList)};
        const auto position = first - slots.begin();
        slots.erase(std::remove_if(slots.begin() + position + 1, slots.end(),
                                   [&](const Slot& slot) {
                                       const Entry* entry = std::get_if<Entry>(&slot);
                                       return entry && entry->key == key;
                                   }),
                    slots.end());
        keepFollowingLinesOut(size_t(position));
        return;
    }

    Entry added{key, *value, render(key, *value, value->kind() == YAMLValue::Kind::list)};
    auto insertAt = slots.end();
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        if (std::holds_alternative<Entry>(*it))
            insertAt = it + 1;
    }
    const auto position = insertAt - slots.begin();
    slots.insert(insertAt, std::move(added));
    hasFrontmatter = true;
    keepFollowingLinesOut(size_t(position));
}

void FrontmatterDoc::keepFollowingLinesOut(size_t position)
{
    // Stray lines that an entry's old block left behind ("- x" after an indented block, or lines that sat
    // under a removed duplicate) may read as part of the new block: a list item, or more indented text. The
    // value read back would then not be the value set. A flow list instead of a block list, then a blank
    // line, then a comment line, closes the block; the stray lines themselves are kept as they are.
    const auto linesFrom = [&](size_t from) {
        QStringList lines;
        for (size_t i = from; i < slots.size(); ++i) {
            if (const Entry* entry = std::get_if<Entry>(&slots[i]))
                lines.append(entry->rawLines);
            else
                lines.append(std::get<Passthrough>(slots[i]).text);
        }
        return lines;
    };
    const auto holds = [&] {
        return entryKeepsItsLines(linesFrom(position), std::get<Entry>(slots[position]).rawLines.size());
    };
    if (holds())
        return;
    Entry& entry = std::get<Entry>(slots[position]);
    if (entry.value.kind() == YAMLValue::Kind::list && entry.rawLines.size() > 1) {
        entry.rawLines = render(entry.key, entry.value, false);
        if (holds())
            return;
    }
    slots.insert(slots.begin() + std::ptrdiff_t(position) + 1, Passthrough{QString()});
    if (holds())
        return;
    std::get<Passthrough>(slots[position + 1]).text = QStringLiteral("#");
}

void FrontmatterDoc::remove(QStringView key)
{
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const Slot& slot) {
                                   const Entry* entry = std::get_if<Entry>(&slot);
                                   return entry && entry->key == key;
                               }),
                slots.end());
}

std::optional<qsizetype> FrontmatterDoc::keyColonIndex(QStringView line)
{
    // Code unit by code unit: quotes, the colon, space and tab are ASCII (single code points in YAML), and
    // a surrogate never equals one of them.
    char16_t openQuote = 0;
    for (qsizetype position = 0; position < line.size(); ++position) {
        const char16_t c = line[position].unicode();
        if (openQuote) {
            if (c == openQuote)
                openQuote = 0;
        } else if (c == u'"' || c == u'\'') {
            openQuote = c;
        } else if (c == u':') {
            const qsizetype next = position + 1;
            if (next == line.size() || line[next] == u' ' || line[next] == u'\t')
                return position;
        }
    }
    return std::nullopt;
}

namespace {

// A line as the text a slot keeps: shared with the caller's list, or made from a view of the note's text.
QString lineText(const QString& line) { return line; }
QString lineText(QStringView line) { return line.toString(); }

} // namespace

// The slots of the lines between the fences, given as a list of texts or as views of the note's text. Each
// line is made a text of its own only once, where a slot keeps it.
template <typename Lines>
std::vector<FrontmatterDoc::Slot> FrontmatterDoc::parseLines(const Lines& lines)
{
    std::vector<Slot> result;
    const qsizetype count = qsizetype(lines.size());
    const auto at = [&lines](qsizetype index) -> const auto& {
        return lines[static_cast<typename Lines::size_type>(index)];
    };
    // A line gives at most one slot: one allocation, and no slot is moved again as the list grows.
    result.reserve(size_t(count));
    qsizetype i = 0;
    while (i < count) {
        const auto& line = at(i);
        const QStringView trimmed = unicode::trimSpaces(line);
        if (trimmed.isEmpty() || hasCharPrefix(trimmed, u"#") || isIndented(line)) {
            result.push_back(Passthrough{lineText(line)});
            ++i;
            continue;
        }
        const std::optional<qsizetype> colon = keyColonIndex(line);
        if (!colon) {
            result.push_back(Passthrough{lineText(line)});
            ++i;
            continue;
        }

        Entry entry;
        entry.key = unicode::trimmedSpaces(QStringView(line).first(*colon));
        const QStringView rest = QStringView(line).mid(*colon + 1);
        // Most entries are one line: their list is allocated for that line alone.
        entry.rawLines.reserve(1);
        entry.rawLines.append(lineText(line));

        // The block under the key line: dash items, or indented text (a literal block, a nested map).
        bool itemSeen = false;
        bool otherSeen = false;
        bool otherSinceItem = false;
        std::vector<YAMLValue> items;
        qsizetype j = i + 1;
        for (; j < count; ++j) {
            const auto& blockLine = at(j);
            const QStringView blockTrimmed = unicode::trimSpaces(blockLine);
            if (blockTrimmed.isEmpty()) {
                // A blank line belongs to the block only when the block goes on below it.
                qsizetype k = j + 1;
                while (k < count && isBlank(at(k)))
                    ++k;
                if (k == count || (!itemSeen && !otherSeen)
                    || (!isIndented(at(k)) && !hasCharPrefix(unicode::trimSpaces(at(k)), u"- ")))
                    break;
                entry.rawLines.append(lineText(blockLine));
                continue;
            }
            const bool dash = hasCharPrefix(blockTrimmed, u"- ") || blockTrimmed == u"-";
            if (dash && !otherSinceItem) {
                entry.rawLines.append(lineText(blockLine));
                items.push_back(YAMLScalar::parse(blockTrimmed == u"-" ? QStringView() : blockTrimmed.mid(2)));
                itemSeen = true;
                continue;
            }
            if (isIndented(blockLine)) {
                entry.rawLines.append(lineText(blockLine));
                otherSeen = true;
                otherSinceItem = true;
                continue;
            }
            break;
        }

        if (otherSinceItem)
            entry.value = YAMLValue::raw(entry.rawLines.mid(1).join(u'\n'));
        else if (itemSeen)
            entry.value = YAMLValue::list(std::move(items));
        else
            entry.value = YAMLScalar::parse(rest);
        result.push_back(std::move(entry));
        i = j;
    }
    return result;
}

std::vector<FrontmatterDoc::Slot> FrontmatterDoc::parseSlots(const QStringList& lines)
{
    return parseLines(lines);
}

QStringList FrontmatterDoc::render(const QString& key, const YAMLValue& value, bool blockList)
{
    const QString bare = key + u':';
    if (value.kind() == YAMLValue::Kind::list && blockList) {
        if (value.items().empty())
            return {key + QStringLiteral(": []")};
        QStringList lines{bare};
        for (const YAMLValue& item : value.items())
            lines.append(QStringLiteral("  - ") + YAMLScalar::emit(item));
        return lines;
    }
    if (value.kind() == YAMLValue::Kind::null)
        return {bare};
    if (value.kind() == YAMLValue::Kind::raw) {
        // A block read from under a key (indented lines) goes back under the key. A block of a single
        // indented line holds no line feed, yet written after the colon it would read back as a string.
        const QString text = *value.stringValue();
        if (text.contains(u'\n') || isIndented(text))
            return QStringList{bare} + text.split(u'\n');
    }
    return {key + QStringLiteral(": ") + YAMLScalar::emit(value)};
}

} // namespace vesk
