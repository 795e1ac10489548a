#pragma once

// HTML character references ("&amp;", "&#233;", "&#x2014;") in text that comes from HTML: attribute
// values of inline tags in notes and the text of saved web pages. Decoding knows 148 names (the HTML 4
// Latin-1 set, the five XML names and a few typographic ones), matched case-sensitively; numeric
// references to control characters become spaces, and 0x80-0x9F follow the Windows-1252 remap of the
// HTML standard. Whatever is not recognised stays as written. Pure functions over constant tables,
// built once; safe on any thread.

#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::HTMLEntities {

// The text with every recognised reference replaced by its character. In an attribute value
// (`inAttribute`) a name needs its ";"; in text the legacy names ("&amp", "&lt", "&copy"...) may stand
// without one. A text without "&" comes back unchanged.
QString decode(QStringView text, bool inAttribute);

// The scalar of a reference name (without "&" and ";"), or absent for a name outside the table.
std::optional<char32_t> scalarNamed(QStringView name);

// The scalar a numeric reference of this value stands for: U+FFFD for 0, surrogates and values above
// U+10FFFF; a space for control characters other than tab, LF, FF and CR (and for 0x7F); the
// Windows-1252 character for the 27 values of 0x80-0x9F that table defines; otherwise the value itself.
char32_t scalarForCodePoint(quint32 codePoint);

// Names recognised without a closing ";" in text (never in attribute values): "amp", "lt", "gt",
// "quot", "nbsp", "copy", "reg".
const QSet<QString>& legacyNames();

// Element names that never have an end tag: "area", "base", "br", "col", "embed", "hr", "img", "input",
// "link", "meta", "param", "source", "track", "wbr".
const QSet<QString>& voidElements();
bool isVoidElement(QStringView lowerCaseName);

} // namespace vesk::HTMLEntities
