/*
 * Reads a height and its possible break positions from JSON, and cuts that height into consecutive
 * page slices. The slices run from 0 to the total without gaps, each starting where the one before
 * ended.
 */
#include "Viewer/PDFPageLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesk {

std::optional<PDFPageLayout> PDFPageLayout::decode(QByteArrayView json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue height = object.value(QLatin1String("height"));
    const QJsonValue boundaries = object.value(QLatin1String("boundaries"));
    if (!height.isDouble() || !boundaries.isArray())
        return std::nullopt;
    PDFPageLayout layout;
    layout.height = height.toDouble();
    for (const QJsonValue& value : boundaries.toArray()) {
        if (!value.isDouble())
            return std::nullopt;
        layout.boundaries.push_back(value.toDouble());
    }
    return layout;
}

std::vector<PDFPageSlice> pageBreaks(const PDFPageLayout& layout, double pageHeight)
{
    const double total = std::max(layout.height, 1.0);
    const double page = std::max(pageHeight, 1.0);
    // An overhang of up to one unit stays on a single page: page 100 and height 101 give one
    // slice.
    if (!(page + 1 < total))
        return {{0, total}};
    std::vector<double> cuts = layout.boundaries;
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<PDFPageSlice> slices;
    double start = 0;
    while (start + page < total) {
        const double limit = start + page;
        // Boundaries in the first 35% of a page are passed over, which avoids very short pages
        // before the last and keeps start moving forward. With page 100, total 250 and boundaries
        // 30, 80 and 120, the cuts fall at 80, 120 and 220.
        const double floor = start + 0.35 * page;
        double cut = limit;
        // The largest boundary b with floor < b <= limit.
        const auto above = std::upper_bound(cuts.begin(), cuts.end(), limit);
        if (above != cuts.begin() && *std::prev(above) > floor)
            cut = *std::prev(above);
        slices.push_back({start, cut});
        start = cut;
    }
    slices.push_back({start, total});
    return slices;
}

} // namespace vesk
