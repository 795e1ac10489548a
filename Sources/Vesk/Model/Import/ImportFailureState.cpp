/*
 * Turns an exception caught during a scan or a run into the text of the failure step. It starts
 * from a general title with the error's own description, and an import error of certain kinds then
 * replaces the title.
 */
#include "Model/Import/ImportFailureState.h"

#include "Import/ImportModel.h"

namespace vesk {

namespace {

QString generalTitle() { return QStringLiteral("Vesk couldn't finish this import"); }

} // namespace

ImportFailureState ImportFailureState::make(const std::exception& error, const QString& importerName)
{
    ImportFailureState state{generalTitle(), describeError(error), false};
    // The pointer form of the cast gives null for other exceptions instead of throwing, and those
    // keep the general state.
    const auto* importError = dynamic_cast<const ImportError*>(&error);
    if (!importError)
        return state;
    switch (importError->kind()) {
    case ImportError::Kind::notThisFormat:
        state.title = QStringLiteral("That isn't a ") + importerName + QStringLiteral(" export");
        break;
    case ImportError::Kind::automationDenied:
        state.title = QStringLiteral("Vesk needs your permission first");
        state.isAutomationDenied = true;
        break;
    case ImportError::Kind::destinationExists:
        state.title = QStringLiteral("There's already something in that folder");
        break;
    case ImportError::Kind::planMismatch:
        state.title = QStringLiteral("The source changed while you were reading");
        break;
    // These kinds keep the general title, so only the detail tells them apart.
    case ImportError::Kind::unreadableSource:
    case ImportError::Kind::toolFailed:
    case ImportError::Kind::cancelled: break;
    }
    return state;
}

ImportFailureState ImportFailureState::unknown(const QString& importerName)
{
    Q_UNUSED(importerName);
    // An exception outside std::exception offers no message to read, so the detail is a fixed
    // sentence.
    return {generalTitle(), QStringLiteral("An unknown error stopped the import."), false};
}

} // namespace vesk
