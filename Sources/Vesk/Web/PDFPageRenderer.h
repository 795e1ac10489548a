#pragma once

// Turns the self-contained HTML page of an exported note into a paged PDF. The page is laid out in an offscreen
// page on its own locked, off-the-record profile, its HTML served by a private in-memory handler (setHtml refuses
// pages over 2 MB, and inlined images make pages far larger). A measuring script, run in the application's
// script world while the page's own scripts stay off, sets the page to the paper's width with one CSS pixel
// printed as one point, and reports the element ends; `pageBreaks` chooses the cuts; a break is forced after the
// element that ends at each cut, and the page is printed once. Content between forced breaks that is still
// taller than a page is paginated by Chromium itself, so no content is ever left out: when the measurement
// fails, Chromium paginates the whole page.
//
// `pdf` blocks its caller: on a worker thread it waits while the GUI thread does the work; on the GUI thread it
// runs a local event loop. Failures throw ExportError::renderFailed.

#include "Export/Exporter.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <chrono>

namespace vesk::PDFPageRenderer {

inline constexpr std::chrono::milliseconds defaultTimeout{30'000};

QByteArray pdf(const QString& html, QSizeF pageSize, std::chrono::milliseconds timeout = defaultTimeout);

// The renderer to hand to Exporter::setPDFRenderer.
Exporter::PDFRenderer renderer(std::chrono::milliseconds timeout = defaultTimeout);

// Test seam: a script run in place of the measuring one (empty restores it). GUI thread only.
void setMeasuringScriptForTesting(const QString& script);

} // namespace vesk::PDFPageRenderer
