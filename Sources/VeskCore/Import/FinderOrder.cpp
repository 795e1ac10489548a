#include "Import/FinderOrder.h"

#include "Vault/VaultTree.h"

namespace vesk::FinderOrder {

QCollator collator()
{
    // The vault tree already shows names in this order: the same collator keeps the two in step.
    return VaultTree::nameCollator();
}

} // namespace vesk::FinderOrder
