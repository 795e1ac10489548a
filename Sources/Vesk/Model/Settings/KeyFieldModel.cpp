/*
 * Moves key reads, saves and removals off the GUI thread and folds their results back into the
 * field's state. load, save and remove each hand runInBackground a work function, which sees only
 * copies, and an apply function, which runs later on the model's own thread. Saving and removing
 * set m_busy first, which turns away further loads, saves and removals until the result is in.
 * Each state change ends in changed(), from which a view reads everything again.
 */
#include "Model/Settings/KeyFieldModel.h"

#include "Brain/Keychain.h"
#include "Markdown/UnicodeText.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

namespace {

class KeychainKeyAccess final : public APIKeyAccess {
public:
    std::optional<QString> masked(const QString& account) override { return Keychain::masked(account); }
    std::optional<QString> store(const std::optional<QString>& key, const QString& account) override
    {
        return Keychain::set(key, account);
    }
};

} // namespace

std::shared_ptr<APIKeyAccess> APIKeyAccess::keychain() { return std::make_shared<KeychainKeyAccess>(); }

KeyFieldModel::KeyFieldModel(QString account, std::shared_ptr<APIKeyAccess> keys, QObject* parent)
    : QObject(parent), m_account(std::move(account)), m_keys(keys ? std::move(keys) : APIKeyAccess::keychain())
{
}

QString KeyFieldModel::storeFailureSentence()
{
    return QStringLiteral("Vesk couldn't store that key in your keyring. Try again, or check Passwords and Keys.");
}

KeyFieldModel::Look KeyFieldModel::look() const
{
    // Without a stored key there is nothing to replace, so m_editing has no effect here.
    if (!m_saved)
        return Look::noKey;
    return m_editing ? Look::replacing : Look::keyStored;
}

bool KeyFieldModel::canSave() const { return !m_busy && !unicode::trimWhitespaceAndNewlines(m_entry).isEmpty(); }

void KeyFieldModel::setEntry(const QString& entry)
{
    // Stopping at equal text keeps a view that writes the entry back on changed() from looping.
    if (m_entry == entry)
        return;
    m_entry = entry;
    Q_EMIT changed();
}

// Numbers each operation so that only the latest may apply its result. With a load as 1 and a save
// as 2, a late result of 1 lowers m_inFlight but leaves m_busy alone, since that now belongs to
// the save.
template <typename Work, typename Apply>
void KeyFieldModel::runInBackground(Work work, Apply apply)
{
    using Result = decltype(work());
    const quint64 operation = ++m_operation;
    ++m_inFlight;
    auto* watcher = new QFutureWatcher<Result>(this);
    // Connected before setFuture so that a quick finish is not missed; `this` as context and
    // parent drops the result if the model is destroyed first.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, operation, apply] {
        watcher->deleteLater();
        --m_inFlight;
        if (operation != m_operation) {
            Q_EMIT changed();
            return;
        }
        m_busy = false;
        apply(watcher->future().result());
        Q_EMIT changed();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void KeyFieldModel::load()
{
    if (m_busy)
        return; // a save or removal is under way and reads the key back itself
    // The captured shared pointer keeps the key store alive even if the model goes while the read
    // runs.
    runInBackground([keys = m_keys, account = m_account] { return keys->masked(account); },
                    [this](const std::optional<QString>& masked) { m_saved = masked; });
}

void KeyFieldModel::save()
{
    const QString key = unicode::trimmedWhitespaceAndNewlines(m_entry);
    if (key.isEmpty() || m_busy)
        return;
    m_busy = true;
    Q_EMIT changed();
    struct Outcome {
        std::optional<QString> failure;
        std::optional<QString> masked;
    };
    runInBackground(
        [keys = m_keys, account = m_account, key] {
            Outcome outcome;
            // Storing and reading back happen in one task, in this order, so the masked form
            // reflects the outcome of the write.
            outcome.failure = keys->store(key, account);
            outcome.masked = keys->masked(account);
            return outcome;
        },
        [this](const Outcome& outcome) {
            // A refused write keeps the old key, so a read-back that finds a key is not proof on its own.
            if (outcome.failure || !outcome.masked) {
                // Entry and editing state stay as they are, so the user can try again without
                // retyping the key.
                m_problem = storeFailureSentence();
                return;
            }
            m_saved = outcome.masked;
            m_problem.reset();
            m_editing = false;
            m_entry.clear();
        });
}

void KeyFieldModel::change()
{
    m_editing = true;
    m_entry.clear();
    m_problem.reset();
    Q_EMIT changed();
}

void KeyFieldModel::remove()
{
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT changed();
    struct Outcome {
        std::optional<QString> failure;
        std::optional<QString> masked;
    };
    runInBackground(
        [keys = m_keys, account = m_account] {
            Outcome outcome;
            outcome.failure = keys->store(std::nullopt, account);
            outcome.masked = keys->masked(account);
            return outcome;
        },
        [this](const Outcome& outcome) {
            m_entry.clear();
            // A key the store still holds stays on show, with the reason.
            m_saved = outcome.masked;
            m_problem = outcome.failure;
            // The store reported no failure, yet the read-back still finds a key: this case needs
            // a sentence of its own.
            if (!outcome.failure && outcome.masked)
                m_problem = Keychain::keptAfterRemovalSentence();
        });
}

} // namespace vesk
