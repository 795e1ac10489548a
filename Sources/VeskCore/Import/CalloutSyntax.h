#pragma once

// Callouts in Obsidian notes: quote lines whose text starts with "[!type]". Counts them outside fenced
// code and answers whether Vesk's own renderer shows them, through a probe a renderer may install.

#include <QString>

#include <functional>

namespace vesk::CalloutSyntax {

enum class Support { supported, notSupported, unverified };

// The number of callout header lines outside fenced code (a callout nested in another quote counts too).
int count(const QString& text);

// `unverified` without a probe; otherwise what the probe says of a sample callout.
Support rendererSupport();

// The probe: takes a Markdown text, answers whether it renders as a callout. Process-wide; guarded by a
// lock, so any thread may read or set it. An empty function removes it.
using Probe = std::function<bool(const QString& markdown)>;
void setRendererSupportProbe(Probe probe);
Probe rendererSupportProbe();

} // namespace vesk::CalloutSyntax
