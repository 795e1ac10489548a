// Every node's range in the shared CommonMark reading spells the node (CommonMarkRangeCheck.h), for any text.

#include "FuzzSupport.h"

#include "CommonMarkRangeCheck.h"

#include "Markdown/CommonMark.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString text = fuzz::textOf(data, size);
    const CommonMarkTree tree(text);
    const QStringList problems = rangecheck::problems(tree);
    FUZZ_CHECK(problems.isEmpty(), problems.join(u'\n') + u"\n--- text:\n"_qs + text);
    return 0;
}
