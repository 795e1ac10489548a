#pragma once

// One note file read as its YAML frontmatter (an ordered list of slots) and the body after it. Callers read
// properties, change or remove single keys and write the note back with serialized(): every line they did
// not touch comes out as it went in. Only a changed key is re-rendered; comments, blank lines, other keys
// and the body keep their text.
//
// Normalisations on write: both fences are written "---" (a "..." closing fence or a fence with spaces
// around it is rewritten); a text with CR LF anywhere comes out with CR LF throughout; an empty block
// ("---" directly followed by "---") is dropped, unless the body opens with a block of its own (dropping it
// would make that block the frontmatter at the next read); a block whose last slot was removed disappears
// with its fences (the same exception holds). set() keeps the lines below a changed key out of its block,
// so the value read back is the value set.
//
// A plain value without shared state: any thread may build, read, change and serialise its own copy. The
// text given is the whole file after the byte-order mark has been dropped. Nothing here throws.

#include "Markdown/YAMLValue.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <variant>
#include <vector>

namespace vesk {

struct FrontmatterDoc {
    struct Entry {
        QString key;         // the text before the key colon, trailing whitespace removed; quotes kept
        YAMLValue value;
        QStringList rawLines; // the key line and any block lines under it, written back while untouched
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // One line kept exactly as read: blank lines, comments, stray indented lines, lines without a key.
    struct Passthrough {
        QString text;
        friend bool operator==(const Passthrough&, const Passthrough&) = default;
    };
    using Slot = std::variant<Entry, Passthrough>;

    std::vector<Slot> slots;     // one per frontmatter line or block, in file order
    bool hasFrontmatter = false; // a closed block opened the text, or a key has been added by set()
    QString body;                // after the closing fence, or the whole text without frontmatter
    QString lineEnding = QStringLiteral("\n"); // "\r\n" when the text held a CR LF pair anywhere
    bool trailingNewline = false;              // whether the text ended with a line feed

    FrontmatterDoc() = default;
    explicit FrontmatterDoc(QStringView text);
    // The same reading of a text the caller gives up: the body keeps the text's own buffer (the
    // frontmatter cut from its front in place) instead of a copy, so a large note is held once.
    static FrontmatterDoc reading(QString&& text);

    // The full text to write back.
    QString serialized() const;

    // The keys of all entries in order; a key written twice is listed twice.
    QStringList keys() const;
    // The value of the first entry with exactly this key, or absent.
    std::optional<YAMLValue> value(QStringView key) const;
    std::optional<YAMLValue> operator[](QStringView key) const { return value(key); }
    // Every key's value; for a key written more than once the first occurrence wins.
    QMap<QString, YAMLValue> properties() const;

    // Replaces the first entry with this key in place (later duplicates are removed), or adds a new entry
    // after the last one (so trailing comments stay below it), giving the note a block when it had none.
    // Absent removes the key.
    void set(const QString& key, const std::optional<YAMLValue>& value);
    // Removes every entry with exactly this key; fences and other slots stay.
    void remove(QStringView key);

    // Whether the lines between two fences are a YAML mapping, the only block that is frontmatter: empty,
    // or its first line that is neither blank nor a comment a key line, and every unindented line a key, a
    // list item under a key, a comment or blank. A thematic break, prose and another thematic break (as a
    // converted web page may begin) are body text.
    static bool isYAMLBlock(const std::vector<QStringView>& lines);

    // Steps of reading and writing, open for tests.
    static std::vector<Slot> parseSlots(const QStringList& lines);
    // The position of the key colon: the first ":" outside quotes that ends the line or is followed by a
    // space or tab. Absent when the line has no key.
    static std::optional<qsizetype> keyColonIndex(QStringView line);
    // The raw lines of a changed entry; `blockList` writes a non-empty list one "  - item" line per item,
    // and a raw block (several lines, or one indented line) is written under a bare "key:".
    static QStringList render(const QString& key, const YAMLValue& value, bool blockList);

private:
    // Reads `text`; when `owned` is given, `text` views it and the body may take its buffer.
    FrontmatterDoc(QStringView text, QString* owned);
    void takeBody(QStringView part, QString* owned);
    template <typename Lines>
    static std::vector<Slot> parseLines(const Lines& lines);

    // After set() changed the entry at `position`: makes sure the slots after it do not join its block
    // when the text is read again.
    void keepFollowingLinesOut(size_t position);

public:

    friend bool operator==(const FrontmatterDoc&, const FrontmatterDoc&) = default;
};

} // namespace vesk
