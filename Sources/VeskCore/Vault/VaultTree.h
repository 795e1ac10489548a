#pragma once

// The vault's folder tree: what the sidebar draws and what the folder destinations of filing come from.
//
// A tree is built once from the notes, the folder paths (`Vault::emptyFolderPaths()`, which lists every
// folder), the attachment paths and the documents, and never changes afterwards. Nodes are shared by
// reference between the tree and the views that show it. Every list of a node is sorted by name with the
// collation of the user's locale, case ignored and digit runs compared by value (a, A9, A10, b), the order
// file browsers use. Subtree totals are computed once, when a node is sorted, so drawing a folder row does
// not walk its subtree. A built tree may be read from any thread.

#include "Vault/Note.h"
#include "Vault/VaultDocument.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QCollator;

namespace vesk {

class VaultTree {
public:
    class Node {
    public:
        Node(QString path, QString name);

        // Vault-relative, "/"-separated, no leading or trailing "/"; empty for the root.
        const QString& path() const { return m_path; }
        // The last component of the path; empty for the root.
        const QString& name() const { return m_name; }
        // The path, or "/" for the root.
        QString id() const;

        const std::vector<std::shared_ptr<Node>>& children() const { return m_children; }
        // The notes directly in this folder.
        const std::vector<Note>& notes() const { return m_notes; }
        // Vault-relative paths of the attachment files directly in this folder.
        const QStringList& files() const { return m_files; }
        // Saved pages and stylesheets directly in this folder.
        const std::vector<VaultDocument>& documents() const { return m_documents; }

        // Own list plus the totals of every child, recursively. Computed by `sort()`; O(1) here.
        qsizetype totalNoteCount() const { return m_totalNotes; }
        qsizetype totalFileCount() const { return m_totalFiles; }
        qsizetype totalDocumentCount() const { return m_totalDocuments; }

        // Whether the folder directly holds a note, a subfolder, a file or a document.
        bool hasContent() const;
        // Own documents, then each child's, depth first in child order.
        std::vector<VaultDocument> allDocuments() const;
        // Whether a document of this folder or any folder below satisfies the predicate; own documents
        // first, then children depth first; stops at the first match.
        bool containsDocument(const std::function<bool(const VaultDocument&)>& predicate) const;

        // Sorts the four lists (stable; children by name, notes by title, files and documents by last
        // component) and then each child, recursively, and recomputes the subtree totals.
        void sort();

    private:
        friend class VaultTree;
        void sort(const QCollator& collator);

        QString m_path;
        QString m_name;
        std::vector<std::shared_ptr<Node>> m_children;
        std::vector<Note> m_notes;
        QStringList m_files;
        std::vector<VaultDocument> m_documents;
        qsizetype m_totalNotes = 0;
        qsizetype m_totalFiles = 0;
        qsizetype m_totalDocuments = 0;
    };

    // Builds the sorted tree. Notes, attachments and documents are placed in the folder of their parent
    // path (created as needed); every folder path gets its node, empty paths are skipped. Never fails.
    VaultTree(const std::vector<Note>& notes, const QStringList& folders, const QStringList& attachments,
              const std::vector<VaultDocument>& documents);

    // The tree whose root holds nothing; built once.
    static const VaultTree& empty();

    const std::shared_ptr<Node>& root() const { return m_root; }

    // Folders a note may be moved or filed into, in pre-order of the sorted tree: never the root, no dot
    // folders, no "Attachments" at the root, and no folder that only belongs to a saved site (a page's
    // "_files" companion folder, a folder holding a stylesheet or an "index.html" and no notes).
    QStringList noteDestinations() const;
    // The empty path, then every node's path in pre-order.
    QStringList allFolderPaths() const;

    // The collation used for names: the user's locale (English when the locale is C/POSIX, which has no
    // collation), case ignored, digit runs by value. Each call makes a new collator.
    static QCollator nameCollator();

private:
    std::shared_ptr<Node> m_root;
};

} // namespace vesk
