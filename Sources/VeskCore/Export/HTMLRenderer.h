#pragma once

// The HTML fragment of one note's block tree, the body of an exported page. It links wikilinks to the other
// exported pages in a vault export, turns links between notes into links between exported files, inlines
// images through the page's asset inliner and marks callouts, tasks and aligned tables with the classes the
// page's stylesheet styles.
//
// Raw HTML of the note goes through HTMLSanitizer's allowlist; everything else taken from the note is
// escaped once. Characters that HTML forbids (C0 controls but tab and line
// feed, DEL, C1 controls, noncharacters such as U+FFFE and U+FFFF, lone surrogates) are dropped, so strict
// parsers accept every page; destinations that would run or reach outside the page (javascript:, vbscript:,
// file:, data:, in any letter case) are written as text. One renderer serves one page on one thread; it
// does no I/O except through the resolver and the inliner. Nothing fails.

#include "Export/Exporter.h"
#include "Export/HTMLSanitizer.h"
#include "Export/MarkupParser.h"

#include <QHash>
#include <QString>

#include <optional>

namespace vesk {

// One page's inlined resources: data URIs of files the note references, within a budget per file and per
// page, each distinct reference read at most once. Files are read only when their real location lies in the
// vault, never through a link and never from a pipe or device.
class AssetInliner {
public:
    static constexpr qint64 defaultBudget = 100663296;    // 96 MiB per page
    static constexpr qint64 defaultPerFileLimit = 25165824; // 24 MiB per file

    explicit AssetInliner(const LinkResolver& resolver);

    // The cached result of build() for (notePath, reference), failures included.
    std::optional<QString> dataURI(const QString& reference, const QString& notePath);
    // "data:" + MIME type + ";base64," + contents, or absent (outside, remote, missing, too large, over budget).
    std::optional<QString> build(const QString& reference, const QString& notePath);

    qint64 remainingBudget = defaultBudget;
    qint64 perFileLimit = defaultPerFileLimit;

private:
    const LinkResolver& m_resolver;
    QHash<QString, std::optional<QString>> m_cache;
};

class HTMLRenderer {
public:
    HTMLRenderer(QString notePath, const LinkResolver& resolver, AssetInliner& assets, WikilinkRendering wikilinks);

    QString render(const std::vector<MarkupBlock>& blocks);
    QString render(const MarkupBlock& block);
    QString renderInline(const MarkupInlines& inlines);
    // A tight list item's content: its paragraphs without paragraph tags.
    QString renderTight(const std::vector<MarkupBlock>& blocks);
    QString renderWikilink(const WikilinkParts& parts, bool isEmbed);
    QString href(const QString& url);

    // "&", "<", ">", double quote and apostrophe as references; forbidden characters dropped.
    static QString escape(QStringView text);
    // The same, appended to `out`.
    static void appendEscaped(QString& out, QStringView text);
    struct CalloutStyle {
        QString slug;
        QString icon; // HTML character references
    };
    static CalloutStyle calloutKind(QStringView kind);
    // Whether a destination would run script or reach a file or embedded data: javascript:, vbscript:, file:
    // or data:, however it is cased or padded with controls and spaces.
    static bool isUnsafeDestination(QStringView url);

private:
    // Each appends its HTML to `out`: a page is written into one buffer, without a string per element.
    void appendBlocks(QString& out, const std::vector<MarkupBlock>& blocks);
    void appendBlock(QString& out, const MarkupBlock& block);
    void appendInline(QString& out, const MarkupInlines& inlines);
    void appendTight(QString& out, const std::vector<MarkupBlock>& blocks);
    static void appendTitle(QString& out, const QString& title);
    static void appendAddress(QString& out, QStringView url);

    QString m_notePath;
    const LinkResolver& m_resolver;
    AssetInliner& m_assets;
    WikilinkRendering m_wikilinks;
    HTMLSanitizer m_html; // the note's raw HTML, through its allowlist
};

} // namespace vesk
