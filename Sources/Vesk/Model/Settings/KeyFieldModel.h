#pragma once

// The state of one API-key field of the AI setup: what the user typed (`entry`), the masked form of the
// stored key as last read (`saved`), whether a stored key is being replaced (`editing`) and the sentence of
// the last failure (`problem`). The field never holds a stored key in clear; `entry` is emptied after a
// successful save.
//
// Every call to the key store runs on the thread pool, one at a time (`busy` meanwhile); results come back
// to the GUI thread and are dropped when the model is gone or a later operation has started. GUI thread only.

#include "Model/Settings/APIKeyAccess.h"

#include <QObject>

namespace vesk {

class KeyFieldModel final : public QObject {
    Q_OBJECT
public:
    enum class Look { noKey, keyStored, replacing };

    KeyFieldModel(QString account, std::shared_ptr<APIKeyAccess> keys, QObject* parent = nullptr);

    const QString& account() const { return m_account; }
    const QString& entry() const { return m_entry; }
    const std::optional<QString>& saved() const { return m_saved; }
    bool editing() const { return m_editing; }
    const std::optional<QString>& problem() const { return m_problem; }
    bool busy() const { return m_busy; }
    // Some call to the key store (a read, a save or a removal) has not come back yet.
    bool pending() const { return m_inFlight > 0; }
    Look look() const;
    // The entry trimmed of white space and line breaks is not empty, and nothing is under way.
    bool canSave() const;

    void setEntry(const QString& entry);
    // Reads the stored key's masked form again (each time the field is shown). Touches only `saved`.
    void load();
    // Stores the trimmed entry and reads it back; an empty trimmed entry does nothing.
    void save();
    // Asks for a new key in place of the stored one.
    void change();
    // Removes the stored key at once; a key the store still holds afterwards is reported in `problem`.
    void remove();

    static QString storeFailureSentence();

Q_SIGNALS:
    void changed();

private:
    template <typename Work, typename Apply>
    void runInBackground(Work work, Apply apply);

    QString m_account;
    std::shared_ptr<APIKeyAccess> m_keys;
    QString m_entry;
    std::optional<QString> m_saved;
    bool m_editing = false;
    std::optional<QString> m_problem;
    bool m_busy = false;
    quint64 m_operation = 0;
    int m_inFlight = 0;
};

} // namespace vesk
