#pragma once

// A problem with the vault shown in the main window's banner. The vault diagnosis makes them, and other
// parts of the system add their own; warnings are told apart by `code`.

#include <QString>

namespace vesk {

struct VaultWarning {
    enum class Severity { info, warning, critical };

    QString code;   // short machine-readable key; also the warning's identity
    QString title;  // one line for the banner
    QString detail; // the explanation
    Severity severity = Severity::info;

    const QString& id() const { return code; }

    friend bool operator==(const VaultWarning&, const VaultWarning&) = default;
};

} // namespace vesk
