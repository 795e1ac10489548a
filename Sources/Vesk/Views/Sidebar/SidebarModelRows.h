#pragma once

// The sidebar model's row records, shared by the files that implement it: a row's content, the tree node
// that holds it, and the row as it should be. Not for use outside the sidebar model.

#include "Views/Sidebar/SidebarModel.h"

#include "Vault/VaultTree.h"

#include <memory>
#include <optional>
#include <vector>

namespace vesk {

// What one row shows. Two rows with equal content draw the same, so a republish that leaves a row's content
// equal reports no change for it.
struct SidebarModel::Row {
    Kind kind = Kind::section;
    QString key;
    QString tag;
    QString title;
    QString path;
    QString symbol;
    QString caption;
    QString count;
    QString accessory;
    QString help;
    QString color;
    bool showFolder = false;
    bool emphasiseOverdue = false;
    bool enabled = true;
    std::optional<Note> note;
    std::optional<VaultDocument> document;
    std::optional<TrashedNote> trashed;
    std::optional<SearchHit> hit;
    friend bool operator==(const Row&, const Row&) = default;
};

struct SidebarModel::Node {
    Row row;
    Node* parent = nullptr;
    int rowNumber = 0;
    std::vector<std::unique_ptr<Node>> children;
    // Folder rows: the folder they list, and whether their children were made yet.
    std::shared_ptr<VaultTree::Node> folder;
    int depth = 0;
    bool populated = true;
};

// A row as it should be, with its children (folder rows: none; they are worked out from `folder` once the
// folder has been expanded). `keepChildren`: the row's children already are what they should be, so
// `children` is left empty rather than made again (a home section of thousands of notes that did not change).
struct SidebarModel::Spec {
    Row row;
    std::vector<Spec> children;
    std::shared_ptr<VaultTree::Node> folder;
    int depth = 0;
    bool keepChildren = false;
};


} // namespace vesk
