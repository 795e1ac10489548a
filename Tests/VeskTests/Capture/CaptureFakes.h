#pragma once

// Quick capture's view of the application, over real vault folders, for the capture tests.

#include "Model/Capture/CaptureController.h"
#include "Vault/Vault.h"

#include <algorithm>
#include <vector>

namespace vesk::testsupport {

// The workspace as capture sees it, over a real vault folder: reload lists the notes as the application does.
class FakeWorkspace final : public CaptureWorkspace {
public:
    std::optional<Vault> vaultValue;
    VaultSession* sessionValue = nullptr;
    std::vector<Note> notes;
    std::optional<QString> selected;
    QStringList selections;
    int reloads = 0;

    std::optional<Vault> vault() const override { return vaultValue; }
    VaultSession* session() const override { return sessionValue; }
    bool listsNote(const QString& relativePath) const override
    {
        return std::any_of(
            notes.begin(), notes.end(), [&](const Note& n) { return n.relativePath == relativePath; });
    }
    std::optional<QString> selection() const override { return selected; }
    void setSelection(const QString& relativePath) override
    {
        selected = relativePath;
        selections << relativePath;
    }
    void reload(const QStringList&) override
    {
        ++reloads;
        notes = vaultValue ? vaultValue->enumerateNotes() : std::vector<Note>();
    }
};

} // namespace vesk::testsupport
