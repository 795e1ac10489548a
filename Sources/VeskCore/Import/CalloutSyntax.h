#pragma once

// Callouts in Obsidian notes: block quotes whose first line starts with "[!type]". Counts them as
// CommonMark reads the note (never in code or HTML) and answers whether Vesk's own renderer shows them,
// through a probe a renderer may install.

#include <QString>

#include <functional>

namespace vesk::CalloutSyntax {

enum class Support { supported, notSupported, unverified };

// The number of callouts: block quotes (at any depth, in lists and other quotes too) whose first block is
// a paragraph that starts "[!type]" on its first line. A "[!type]" line further down a quote's paragraph
// is text of that paragraph.
int count(const QString& text);

// `unverified` without a probe; otherwise what the probe says of a sample callout.
Support rendererSupport();

// The probe: takes a Markdown text, answers whether it renders as a callout. Process-wide; guarded by a
// lock, so any thread may read or set it. An empty function removes it.
using Probe = std::function<bool(const QString& markdown)>;
void setRendererSupportProbe(Probe probe);
Probe rendererSupportProbe();

} // namespace vesk::CalloutSyntax
