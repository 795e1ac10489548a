/*
 * Condenses a finished filing outcome into what stays for review, copying its lists and sharing
 * ownership of the ledger.
 */
#include "Brain/Organise.h"

#include "Brain/Filing/FilingReport.h"

namespace vesk {

OrganiseResult OrganiseResult::of(const FilingOutcome& outcome, std::shared_ptr<FilingLedger> ledger)
{
    return OrganiseResult{std::move(ledger), outcome.modelKey, outcome.taxonomy.forbiddenFolders(),
                          outcome.taxonomy.candidatePaths};
}

} // namespace vesk
