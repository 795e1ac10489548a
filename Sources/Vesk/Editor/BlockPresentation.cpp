/*
 * Fetches a block's layout record from its user data. Both lookups cast without a check, so no
 * other type may be stored there.
 */
#include "Editor/BlockPresentation.h"

namespace vesk {

BlockPresentation* BlockPresentation::of(const QTextBlock& block)
{
    auto* data = static_cast<BlockPresentation*>(block.userData());
    if (!data && block.isValid()) {
        data = new BlockPresentation;
        // `setUserData` isn't const, hence the copy, which still refers to the same block. The
        // document takes ownership of the record.
        QTextBlock(block).setUserData(data);
    }
    return data;
}

const BlockPresentation* BlockPresentation::find(const QTextBlock& block)
{
    return static_cast<const BlockPresentation*>(block.userData());
}

} // namespace vesk
