#pragma once

// The page layout of an HTML page printed to PDF: the measured height of the laid-out page and the bottom edges
// of its elements (from the measuring script), and the page slices cut from them. A page is cut at the lowest
// element end in the lower 65 % of the page, else at the page's full height.

#include <QByteArrayView>

#include <optional>
#include <utility>
#include <vector>

namespace vesk {

struct PDFPageLayout {
    double height = 0;               // points
    std::vector<double> boundaries;  // bottom edge of every element below the body, in document order

    // From the script's JSON answer {"height": number, "boundaries": [numbers]}; absent when it does not decode.
    static std::optional<PDFPageLayout> decode(QByteArrayView json);
};

struct PDFPageSlice {
    double start = 0;
    double end = 0;
    friend bool operator==(const PDFPageSlice&, const PDFPageSlice&) = default;
};

// The slices of a page: one slice while the content is at most one point taller than a page; otherwise every
// slice but the last is at least 0.35 of a page and at most a page tall.
std::vector<PDFPageSlice> pageBreaks(const PDFPageLayout& layout, double pageHeight);

} // namespace vesk
