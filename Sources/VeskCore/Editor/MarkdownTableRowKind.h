#pragma once

// The row kind lives in Markdown/, whose span styles carry it; this header keeps the old path.
#include "Markdown/MarkdownTableRowKind.h"
