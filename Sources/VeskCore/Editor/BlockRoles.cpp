#include "Editor/BlockRoles.h"

#include "Markdown/CmarkGfm.h"
#include "Markdown/CommonMark.h"

namespace vesk {

namespace {

using Kind = CommonMarkTree::Kind;
using Leaf = LineRole::Leaf;

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

bool blankBefore(QStringView line, qsizetype at)
{
    for (qsizetype i = 0; i < at && i < line.size(); ++i)
        if (!isSpaceOrTab(line[i]))
            return false;
    return true;
}

bool positioned(cmark_node* node) { return cmark_node_get_start_line(node) > 0; }

// The roles of the first `count` lines of `text`, read as a note of its own (its first line a unit start)
// or, `within` one, as lines of a note that begin after its start.
std::vector<LineRole> rolesOf(QStringView text, qsizetype count, bool within = false)
{
    const CommonMarkTree tree(text, within ? CommonMarkTree::Begins::withinDocument : CommonMarkTree::Begins::document);
    count = std::min(count, tree.lineCount());
    std::vector<LineRole> roles(static_cast<size_t>(count));
    std::vector<cmark_node*> holder(size_t(count), tree.root()); // the innermost block holding each line
    const auto lineText = [&](qsizetype line) {
        return text.mid(tree.lineStart(line), tree.lineEnd(line) - tree.lineStart(line));
    };
    const auto hold = [&](cmark_node* node, qsizetype first, qsizetype last) {
        for (qsizetype line = std::max<qsizetype>(first, 0); line <= last && line < count; ++line)
            holder[size_t(line)] = node;
    };

    for (cmark_node* top = CommonMarkTree::firstChild(tree.root()); top; top = CommonMarkTree::next(top)) {
        if (!positioned(top))
            continue;
        const qsizetype line = tree.firstLine(top);
        if (line < count)
            roles[size_t(line)].unitStart = true;
        if (CommonMarkTree::kind(top) == Kind::list) {
            for (cmark_node* item = CommonMarkTree::firstChild(top); item; item = CommonMarkTree::next(item))
                if (positioned(item) && tree.firstLine(item) < count)
                    roles[size_t(tree.firstLine(item))].unitStart = true;
        }
    }

    // A setext heading ends with its underline: the first line after its first that is a run of "=" or "-"
    // (after the markers of its containers). The text cannot hold such a line, which would have ended it.
    const auto setextEnd = [&](cmark_node* heading, qsizetype first) {
        for (qsizetype line = first + 1; line < tree.lineCount(); ++line) {
            const QStringView t = lineText(line).trimmed();
            qsizetype at = 0;
            while (at < t.size() && (t[at] == u'>' || isSpaceOrTab(t[at])))
                ++at;
            const QStringView rest = t.mid(at);
            if (!rest.isEmpty() && (rest.front() == u'=' || rest.front() == u'-')
                && std::all_of(rest.begin(), rest.end(), [&](QChar c) { return c == rest.front() || isSpaceOrTab(c); }))
                return line;
        }
        return tree.lastLine(heading);
    };

    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (!CommonMarkTree::isBlock(k))
            return false;
        if (!positioned(node))
            return false; // the text before a table's header, which cmark-gfm keeps as a paragraph of no place
        const qsizetype first = tree.firstLine(node);
        qsizetype last = tree.lastLine(node);
        if (k == Kind::heading && last > first)
            last = setextEnd(node, first);
        if (first >= count)
            return false;
        hold(node, first, last);
        switch (k) {
        case Kind::item: {
            LineRole& role = roles[size_t(first)];
            const qsizetype start = tree.lineStart(first);
            const TextRange marker = tree.itemMarker(node);
            qsizetype to = tree.itemContentStart(node) - start;
            const QStringView line = lineText(first);
            LineRole::Item item = LineRole::Item::bullet;
            if (CommonMarkTree::isTask(node)) {
                item = CommonMarkTree::isTaskChecked(node) ? LineRole::Item::doneTask : LineRole::Item::task;
                to = std::min(to + 3, line.size()); // the check box
                if (to < line.size() && isSpaceOrTab(line[to]))
                    ++to;
            } else if (cmark_node* list = CommonMarkTree::parent(node); list && CommonMarkTree::isOrderedList(list)) {
                item = LineRole::Item::ordered;
            }
            const qsizetype from = marker.location - start;
            if (role.item == LineRole::Item::none)
                role.markerFrom = qint32(blankBefore(line, from) ? 0 : from);
            role.markerTo = qint32(std::max(to, marker.end() - start));
            role.item = item;
            return true;
        }
        case Kind::table:
            return false; // its rows are placed below
        case Kind::paragraph:
        case Kind::heading:
        case Kind::codeBlock:
        case Kind::htmlBlock:
        case Kind::thematicBreak: {
            // The leaf's lines, worked out once for the whole leaf.
            const bool fenced = k == Kind::codeBlock && CommonMarkTree::isFenced(node);
            const bool topLevel = CommonMarkTree::parent(node) == tree.root();
            // Every line between the fences is in the content, each with its line feed.
            const qsizetype contentLines = fenced ? CommonMarkTree::literal(node).count(u'\n') : 0;
            for (qsizetype line = first; line <= last && line < count; ++line) {
                LineRole& role = roles[size_t(line)];
                switch (k) {
                case Kind::paragraph: role.leaf = Leaf::paragraph; break;
                case Kind::htmlBlock: role.leaf = Leaf::html; break;
                case Kind::thematicBreak: role.leaf = Leaf::thematicBreak; break;
                case Kind::heading:
                    role.headingLevel = quint8(CommonMarkTree::headingLevel(node));
                    role.leaf = last == first ? Leaf::heading : line == last ? Leaf::setextUnderline : Leaf::setextText;
                    break;
                default:
                    role.topLevelFenced = fenced && topLevel;
                    if (!fenced || line == first)
                        role.leaf = fenced ? Leaf::fence : Leaf::code;
                    else if (line <= first + contentLines)
                        role.leaf = Leaf::code;
                    else
                        role.leaf = lineText(line).trimmed().isEmpty() ? Leaf::blank : Leaf::fence;
                    break;
                }
            }
            return false;
        }
        default:
            return true;
        }
    });

    // The lines of each table: cmark-gfm places a table (and its header row) where the paragraph it grew out
    // of begins; the header is the line above the delimiter row, which is the line above the first body row.
    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (k != Kind::table)
            return CommonMarkTree::isBlock(k) && k != Kind::paragraph && k != Kind::heading && k != Kind::codeBlock
                   && k != Kind::htmlBlock;
        if (!positioned(node))
            return false;
        const qsizetype first = tree.firstLine(node);
        const qsizetype last = tree.lastLine(node);
        qsizetype header = last - 1;
        for (cmark_node* row = CommonMarkTree::firstChild(node); row; row = CommonMarkTree::next(row)) {
            if (!CommonMarkTree::isTableHeaderRow(row) && positioned(row)) {
                header = tree.firstLine(row) - 2;
                break;
            }
        }
        header = std::max(header, first);
        for (qsizetype line = first; line <= last && line < count; ++line) {
            LineRole& role = roles[size_t(line)];
            role.leaf = line < header ? Leaf::paragraph
                        : line == header ? Leaf::tableHeader
                        : line == header + 1 ? Leaf::tableDelimiter
                                             : Leaf::tableRow;
        }
        return false;
    });

    for (qsizetype line = 0; line < count; ++line) {
        LineRole& role = roles[size_t(line)];
        cmark_node* node = holder[size_t(line)];
        const Kind k = CommonMarkTree::kind(node);
        const QStringView text = lineText(line);

        // The containers around the line, outermost first, and the ">" of each quote the line shows.
        for (cmark_node* up = node; up && CommonMarkTree::kind(up) != Kind::document; up = CommonMarkTree::parent(up))
            role.quoteDepth += CommonMarkTree::kind(up) == Kind::blockQuote ? 1 : 0;
        qsizetype textStart = role.markerTo;
        if (role.quoteDepth > 0) {
            std::vector<cmark_node*> chain;
            for (cmark_node* up = node; up && CommonMarkTree::kind(up) != Kind::document; up = CommonMarkTree::parent(up)) {
                const Kind upKind = CommonMarkTree::kind(up);
                if (upKind == Kind::blockQuote || upKind == Kind::item)
                    chain.push_back(up);
            }
            qsizetype at = 0;
            qsizetype firstMarker = -1;
            qsizetype markersEnd = 0;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if (CommonMarkTree::kind(*it) == Kind::item) {
                    if (tree.firstLine(*it) == line)
                        at = std::max(at, tree.itemContentStart(*it) - tree.lineStart(line));
                    continue;
                }
                while (at < text.size() && isSpaceOrTab(text[at]))
                    ++at;
                if (at >= text.size() || text[at] != u'>')
                    break; // a lazy line: it shows no more markers
                if (firstMarker < 0)
                    firstMarker = at;
                ++at;
                if (at < text.size() && isSpaceOrTab(text[at]))
                    ++at;
                markersEnd = at;
            }
            if (firstMarker >= 0) {
                role.quoteFrom = qint32(blankBefore(text, firstMarker) ? 0 : firstMarker);
                role.quoteTo = qint32(markersEnd);
            }
            textStart = std::max(textStart, markersEnd);
        }

        switch (k) {
        case Kind::table:
        case Kind::paragraph:
        case Kind::heading:
        case Kind::codeBlock:
        case Kind::htmlBlock:
        case Kind::thematicBreak:
            break; // placed above
        default: {
            bool blank = true;
            for (qsizetype i = std::min<qsizetype>(textStart, text.size()); i < text.size() && blank; ++i)
                blank = isSpaceOrTab(text[i]) || text[i] == u'\r';
            role.leaf = blank ? Leaf::blank : Leaf::other;
            break;
        }
        }
    }
    return roles;
}

LineRole frontmatterRole()
{
    LineRole role;
    role.leaf = Leaf::frontmatter;
    return role;
}

} // namespace

qsizetype BlockRoles::bodyLine(QStringView text, std::optional<TextRange> frontmatter) const
{
    if (!frontmatter || frontmatter->end() <= 0)
        return 0;
    const qsizetype end = std::min(frontmatter->end(), text.size());
    // The line holding the frontmatter's last unit belongs to it.
    return lineAtOffset(end - 1) + 1;
}

qsizetype BlockRoles::lineAtOffset(qsizetype offset) const
{
    const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    return std::max<qsizetype>(0, qsizetype(it - m_lineStarts.begin()) - 1);
}

void BlockRoles::reset(QStringView text, std::optional<TextRange> frontmatter)
{
    m_lineStarts.assign(1, 0);
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        m_lineStarts.push_back(i + 1);
    m_body = std::min(bodyLine(text, frontmatter), lineCount());
    m_roles.assign(size_t(m_body), frontmatterRole());
    m_known = m_body;
    m_knownFence = -1;
}

template <typename Accept>
BlockRoles::Stop BlockRoles::readFrom(QStringView text, qsizetype from, qsizetype fenceLine, qsizetype through,
                                      Accept&& accept, std::vector<LineRole>& out) const
{
    const qsizetype lines = lineCount();
    // Past this line any place to start again will do, when no unit start `accept` takes has come.
    const qsizetype giveUp = std::max(through, from) + 256;
    // Lines before a unit start are final once it is read; a chunk that holds none after `through` is read
    // again twice as long.
    qsizetype chunk = std::max<qsizetype>(through - from + 1, 0) + 24;
    const auto lineText = [&](qsizetype line) {
        const qsizetype start = m_lineStarts[size_t(line)];
        const qsizetype end = line + 1 < lines ? m_lineStarts[size_t(line + 1)] - 1 : text.size();
        return text.mid(start, end - start);
    };
    for (;;) {
        const qsizetype to = std::min(lines, from + chunk);
        const qsizetype begin = m_lineStarts[size_t(from)];
        const qsizetype end = to < lines ? m_lineStarts[size_t(to)] : text.size();
        std::vector<LineRole> read;
        if (fenceLine >= 0) {
            // Inside a top-level fenced block: read from its opening fence, then on from `from`.
            QString slice = lineText(fenceLine).toString();
            slice += u'\n';
            slice += text.mid(begin, end - begin);
            read = rolesOf(slice, to - from + 1);
            read.erase(read.begin());
        } else {
            // Lines after the body's first are read as lines within the note: a byte order mark that begins
            // them is a character there, as it is when the whole note is read.
            read = rolesOf(text.mid(begin, end - begin), to - from, from > m_body);
        }
        if (to == lines) {
            out.insert(out.end(), read.begin(), read.end());
            return Stop{lines, -1, false};
        }
        qsizetype opening = fenceLine; // the opening fence of the top-level fenced block a line lies in
        for (qsizetype line = from; line < to; ++line) {
            const LineRole& role = read[size_t(line - from)];
            if (role.unitStart && line > from)
                opening = line;
            if (line <= through || line == from)
                continue;
            Stop stop{line, -1, false};
            if (role.unitStart && accept(line)) {
                // the place asked for
            } else if (line > giveUp && role.unitStart) {
                stop.forced = true;
            } else if (line > giveUp && role.leaf == LineRole::Leaf::code && role.topLevelFenced && opening >= 0) {
                stop.forced = true;
                stop.fenceLine = opening;
            } else {
                continue;
            }
            out.insert(out.end(), read.begin(), read.begin() + (line - from));
            return stop;
        }
        chunk *= 2;
    }
}

const LineRole& BlockRoles::role(QStringView text, qsizetype line)
{
    if (line < 0 || line >= lineCount())
        return m_blank;
    if (line >= m_known) {
        // Read on a good stretch at once: a screen is asked for a line at a time.
        const qsizetype through = std::min(lineCount() - 1, std::max(line, m_known + 255));
        const Stop stop = readFrom(text, m_known, m_knownFence, through, [](qsizetype) { return true; }, m_roles);
        m_known = stop.line;
        m_knownFence = stop.fenceLine;
    }
    return m_roles[size_t(line)];
}

void BlockRoles::readAll(QStringView text)
{
    if (lineCount() > 0)
        role(text, lineCount() - 1);
}

std::vector<LineRole> BlockRoles::readWhole(QStringView text, std::optional<TextRange> frontmatter)
{
    BlockRoles lines;
    lines.reset(text, frontmatter);
    std::vector<LineRole> out(size_t(lines.m_body), frontmatterRole());
    if (lines.m_body < lines.lineCount()) {
        const qsizetype begin = lines.m_lineStarts[size_t(lines.m_body)];
        std::vector<LineRole> body = rolesOf(text.mid(begin), lines.lineCount() - lines.m_body);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

BlockRoles::Changed BlockRoles::edit(QStringView text, std::optional<TextRange> frontmatter, qsizetype start,
                                     qsizetype removed, qsizetype added)
{
    // The lines the edit touched, before and after it, and the line starts moved.
    const qsizetype first = lineAtOffset(start);
    const qsizetype oldLast = lineAtOffset(start + removed);
    std::vector<qsizetype> inserted;
    for (qsizetype i = start; i < start + added && i < text.size(); ++i)
        if (text[i] == u'\n')
            inserted.push_back(i + 1);
    m_lineStarts.erase(m_lineStarts.begin() + first + 1, m_lineStarts.begin() + oldLast + 1);
    for (auto it = m_lineStarts.begin() + first + 1; it != m_lineStarts.end(); ++it)
        *it += added - removed;
    m_lineStarts.insert(m_lineStarts.begin() + first + 1, inserted.begin(), inserted.end());
    const qsizetype newLast = first + qsizetype(inserted.size());
    const qsizetype shift = newLast - oldLast; // lines added (or, below 0, removed)

    const qsizetype body = std::min(bodyLine(text, frontmatter), lineCount());
    if (body != m_body + (first < m_body ? shift : 0) || (first < m_body && oldLast >= m_body)) {
        // The frontmatter came, went or changed its extent: everything after it is read again.
        reset(text, frontmatter);
        return Changed{0, lineCount()};
    }
    if (first < m_body) {
        // Inside the frontmatter only.
        m_body = body;
        m_roles.erase(m_roles.begin() + first, m_roles.begin() + std::min(oldLast + 1, m_known));
        m_roles.insert(m_roles.begin() + first, size_t(newLast - first + 1), frontmatterRole());
        m_known += shift;
        if (m_knownFence >= 0)
            m_knownFence += shift;
        return Changed{first, newLast + 1};
    }
    if (first > m_known) {
        // Below what has been read.
        return Changed{first, newLast + 1};
    }

    // A line of a top-level fenced block edited within itself stays code unless it may now close the block.
    if (first == oldLast && inserted.empty() && first < m_known && m_roles[size_t(first)].leaf == Leaf::code
        && m_roles[size_t(first)].topLevelFenced) {
        const qsizetype lineStart = m_lineStarts[size_t(first)];
        const qsizetype lineEnd = first + 1 < lineCount() ? m_lineStarts[size_t(first + 1)] - 1 : text.size();
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        if (!line.contains(u"```") && !line.contains(u"~~~"))
            return Changed{first, first + 1};
    }

    // Read again from the last unit start above the edit to the first unit start below it that was one
    // before the edit too (or that lies past what had been read).
    qsizetype from = first - 1;
    while (from > m_body && !m_roles[size_t(from)].unitStart)
        --from;
    from = std::max(from, m_body);
    const qsizetype oldKnown = m_known;
    // The old roles stay in place while the stretch is read; `old(line)` is the role a line after the edit had
    // before it.
    const auto old = [&](qsizetype before) -> const LineRole& { return m_roles[size_t(before)]; };
    const auto accept = [&](qsizetype line) {
        const qsizetype before = line - shift;
        return before >= oldKnown || old(before).unitStart;
    };
    std::vector<LineRole> read;
    read.reserve(size_t(newLast - from + 32));
    const Stop stop = readFrom(text, from, -1, newLast, accept, read);
    const qsizetype reached = stop.line;

    // The lines whose roles changed: the edited ones, and any other read again that came out otherwise.
    qsizetype changedFirst = first;
    qsizetype changedEnd = newLast + 1;
    for (qsizetype line = from; line < reached; ++line) {
        if (line >= first && line <= newLast)
            continue;
        const qsizetype before = line < first ? line : line - shift;
        const bool same = before < oldKnown && old(before) == read[size_t(line - from)];
        if (!same) {
            changedFirst = std::min(changedFirst, line);
            changedEnd = std::max(changedEnd, line + 1);
        }
    }

    // The stretch read takes the place of what it covered before; the roles after it are kept. When the
    // reading gave up on meeting the old roles again, the lines after it are read later, and every one may
    // have changed.
    if (!stop.forced && reached < lineCount() && reached - shift < oldKnown) {
        m_roles.erase(m_roles.begin() + from, m_roles.begin() + (reached - shift));
        m_roles.insert(m_roles.begin() + from, read.begin(), read.end());
        m_known = oldKnown + shift;
        if (m_knownFence >= 0)
            m_knownFence += shift;
    } else {
        m_roles.resize(size_t(from));
        m_roles.insert(m_roles.end(), read.begin(), read.end());
        m_known = reached;
        m_knownFence = stop.fenceLine;
        if (stop.forced)
            changedEnd = lineCount();
    }
    return Changed{changedFirst, changedEnd};
}

} // namespace vesk
