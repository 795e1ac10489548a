// The plan reader: the candidate scan finds a balanced stretch of the reply or nothing, the parser refuses
// with its own error or returns a plan with operations, a candidate the strict grammar accepts is one
// QJsonDocument reads, and taking the plan out of a reply leaves trimmed prose.

#include "FuzzSupport.h"

#include "Brain/VaultPlanner.h"
#include "Markdown/UnicodeText.h"
#include "Support/StrictJson.h"

#include <QJsonDocument>

using namespace vesk;

namespace {

bool isPlanWhitespace(QChar c)
{
    return unicode::isWhitespaceOrNewline(c.unicode());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QString text = fuzz::textOf(data, size);

    if (const std::optional<QString> candidate = VaultPlanner::balanced(text)) {
        FUZZ_CHECK(text.contains(*candidate), *candidate);
        FUZZ_CHECK(candidate->startsWith(u'{') || candidate->startsWith(u'['), *candidate);
        FUZZ_CHECK(candidate->endsWith(candidate->startsWith(u'{') ? u'}' : u']'), *candidate);
        FUZZ_CHECK(VaultPlanner::balanced(*candidate) == candidate, *candidate);
    }

    try {
        const VaultPlan plan = VaultPlanner::parse(text);
        FUZZ_CHECK(!plan.operations.empty(), text);
        FUZZ_CHECK(plan.annotations.isEmpty(), text);
    } catch (const VaultPlanError& error) {
        FUZZ_CHECK(!error.description().isEmpty(), text);
    }

    const QByteArray utf8 = text.toUtf8();
    if (isStrictJSON(utf8) && (utf8.trimmed().startsWith('{') || utf8.trimmed().startsWith('['))) {
        QJsonParseError error{};
        QJsonDocument::fromJson(utf8, &error);
        // Qt refuses numbers beyond a double's range and nesting deeper than it allows; nothing else.
        FUZZ_CHECK(error.error == QJsonParseError::NoError || error.error == QJsonParseError::IllegalNumber
                       || error.error == QJsonParseError::DeepNesting,
                   text);
    }

    const QString prose = VaultPlanner::removingPlanJSON(text);
    FUZZ_CHECK(prose.size() <= text.size(), prose);
    FUZZ_CHECK(prose.isEmpty() || (!isPlanWhitespace(prose.front()) && !isPlanWhitespace(prose.back())), prose);

    // A folder path comes out without surrounding blanks; a "/" may remain where blanks hid it ("a/ /"), and
    // validation refuses such a path as not a usable folder path.
    const QString folder = VaultPlanner::normaliseFolder(text);
    FUZZ_CHECK(folder.isEmpty() || (!unicode::isSpaceOrTab(folder.front().unicode())
                                    && !unicode::isSpaceOrTab(folder.back().unicode())),
               folder);
    return 0;
}
