// Organising the whole vault: an automatic filing pass narrated in one turn, ending in a plan for review.

#include "Model/Assistant/BrainSession.h"

#include "Model/Assistant/BrainSessionJobs.h"
#include "Model/Session/VaultSession.h"

#include "Brain/VaultOrganiser.h"

namespace vesk {

void BrainSession::organiseVault()
{
    cancel();
    ChatTurn turn;
    turn.text = QStringLiteral("Organise my notes");
    turn.scope = AIScope::vault;
    appendTurn(std::move(turn));
    if (!userReadyCheck())
        return;
    if (!m_vaultSession) {
        appendFailure(brainsession::noVaultMessage());
        return;
    }
    appendFailure(QStringLiteral("Organising the whole vault isn't available in this version yet."));
}

void BrainSession::stopOrganising() {}

} // namespace vesk
