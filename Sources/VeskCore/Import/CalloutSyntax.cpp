#include "Import/CalloutSyntax.h"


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
    int found = 0;
    bool inFence = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Only spaces and tabs are trimmed: a CR before the line feed stays at the line's end.
        qsizetype start = 0;
        while (start < line.size() && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        const QStringView trimmed = line.mid(start);
        if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~")) {
            inFence = !inFence;
            continue;
        }
        if (inFence || !trimmed.startsWith(u'>'))
            continue;
        qsizetype after = 0;
        while (after < trimmed.size() && (trimmed[after] == u'>' || trimmed[after] == u' '))
            ++after;
        if (trimmed.mid(after).startsWith(u"[!"))
            ++found;
    }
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
