#pragma once

// The style rules of inline HTML: the fixed meaning of element names ("b", "em", "h2", "sub", "a"...),
// the declared style of a `style` attribute (a small subset of CSS) and of the `color` of "font", and
// whether a link target may be followed. Pure functions over constant sets; safe on any thread.

#include "Markdown/HTMLSpans.h"
#include "Markdown/HTMLStyle.h"
#include "Markdown/MarkdownSpans.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::HTMLSpans {

// Element and font-family names, lower case.
const QSet<QString>& boldNames();          // "b", "strong", "summary"
const QSet<QString>& italicNames();        // "i", "em", "cite", "var", "dfn"
const QSet<QString>& strikeNames();        // "s", "del", "strike"
const QSet<QString>& underlineNames();     // "u", "ins"
const QSet<QString>& codeNames();          // "code", "kbd", "samp"
const QHash<QString, int>& headingLevels(); // "h1" 1 ... "h6" 6
const QSet<QString>& monospaceFamilies();  // "monospace", "ui-monospace", "sf mono", "menlo", ...

// The style of the content of a pair opened by `openingTag`, or absent when the name gives none (the
// pair's tags then stand alone). `htmlMarkup` means the content has no look of its own.
std::optional<MarkdownSpans::Style> pairedStyle(const Tag& openingTag);

// The style the tag's attributes declare: its `style` attribute, and for "font" its `color` (a colour
// from `style` wins). Absent when neither declares anything.
std::optional<HTMLStyle> declaredStyle(const Tag& tag);

// The declarations of a style attribute that take effect (color, background(-color), font-weight,
// font-style, text-decoration(-line), vertical-align, font-family), or absent when none does. Values
// with a backslash or with url(, expression(, var(, calc( or attr( are ignored.
std::optional<HTMLStyle> parseStyleAttribute(QStringView text);

// Whether a link with this raw "href" may be followed: a relative target (no URI scheme) or an http,
// https or mailto one. Absent and empty targets are not linkable.
bool isLinkable(const std::optional<QString>& href);

} // namespace vesk::HTMLSpans
