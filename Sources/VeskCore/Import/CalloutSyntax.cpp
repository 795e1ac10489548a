#include "Import/CalloutSyntax.h"

#include "Markdown/CommonMark.h"

#include <QMutex>
#include <QMutexLocker>

namespace vesk::CalloutSyntax {

namespace {

struct CalloutProbeSlot {
    QMutex mutex;
    Probe probe;
};

CalloutProbeSlot& calloutProbeSlot()
{
    static CalloutProbeSlot slot;
    return slot;
}

} // namespace

int count(const QString& text)
{
    // A callout is a block quote whose first block is a paragraph written "[!type]" at its start, as
    // CommonMark reads the note: nothing in code or HTML, nor a line in the middle of a quote's paragraph.
    if (!text.contains(u"[!"))
        return 0;
    int found = 0;
    const CommonMarkTree tree(text);
    tree.walk([&](cmark_node* node) {
        const CommonMarkTree::Kind kind = CommonMarkTree::kind(node);
        if (kind != CommonMarkTree::Kind::blockQuote)
            return kind == CommonMarkTree::Kind::list || kind == CommonMarkTree::Kind::item;
        cmark_node* first = CommonMarkTree::firstChild(node);
        if (first && CommonMarkTree::kind(first) == CommonMarkTree::Kind::paragraph) {
            const TextRange range = tree.range(first);
            const QStringView paragraph = tree.text().sliced(range.location, range.length);
            const qsizetype close = paragraph.indexOf(u']');
            const qsizetype lineEnd = paragraph.indexOf(u'\n');
            if (paragraph.startsWith(u"[!") && close > 2 && (lineEnd < 0 || close < lineEnd))
                ++found;
        }
        return true;
    });
    return found;
}

Support rendererSupport()
{
    const Probe probe = rendererSupportProbe();
    if (!probe)
        return Support::unverified;
    return probe(QStringLiteral("> [!note] Title\n> body\n")) ? Support::supported : Support::notSupported;
}

void setRendererSupportProbe(Probe probe)
{
    CalloutProbeSlot& slot = calloutProbeSlot();
    const QMutexLocker lock(&slot.mutex);
    slot.probe = std::move(probe);
}

Probe rendererSupportProbe()
{
    CalloutProbeSlot& slot = calloutProbeSlot();
    const QMutexLocker lock(&slot.mutex);
    return slot.probe;
}

} // namespace vesk::CalloutSyntax
