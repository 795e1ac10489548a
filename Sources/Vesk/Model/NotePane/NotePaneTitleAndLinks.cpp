#include "Model/NotePane/NotePaneModel.h"

#include "Model/Session/VaultSession.h"

#include "Brain/NoteTitler.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"
#include "Support/Error.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

// The note pane: the title, links and attachments opened from the note, and its reminder.

namespace vesk {

// ---- Title ----

QString NotePaneModel::stem(const QString& path)
{
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

QString NotePaneModel::shownName(const QString& path)
{
    const QString name = stem(path);
    return Vault::isUntitled(name) ? QString() : name;
}

void NotePaneModel::commitTitle()
{
    if (!m_loadedPath || !m_state.isLoaded())
        return;
    const QString current = shownName(*m_loadedPath);
    const auto putBack = [&] {
        m_title = current;
        Q_EMIT titleChanged();
    };
    const QString trimmed = unicode::trimmedWhitespaceAndNewlines(m_title);
    if (trimmed.isEmpty()
        || trimmed.normalized(QString::NormalizationForm_C) == current.normalized(QString::NormalizationForm_C))
        return putBack();
    const QString safe = Vault::sanitiseFilename(trimmed);
    if (Vault::isUntitled(safe)
        || safe.normalized(QString::NormalizationForm_C) == stem(*m_loadedPath).normalized(QString::NormalizationForm_C))
        return putBack();
    const std::optional<Note> note = m_host.note(*m_loadedPath);
    if (!note)
        return putBack();
    m_renaming = true;
    const std::optional<QString> renamed = m_host.renameNote(*note, trimmed);
    m_renaming = false;
    if (!renamed)
        return putBack();
    const QString old = *m_loadedPath;
    const QString now = *renamed;
    m_loadedPath = now;
    if (m_loadedNote) {
        m_loadedNote->relativePath = now;
        if (NoteStore* store = this->store())
            m_loadedNote->url = store->vault().url(now);
        m_loadedNote->title = stem(now);
    }
    if (m_ledger.baselines.contains(old))
        m_ledger.baselines.insert(now, m_ledger.baselines.take(old));
    if (m_ledger.unsaved.contains(old)) {
        const QString held = m_ledger.unsaved.take(old);
        m_ledger.unsaved.insert(now, held);
        if (NoteStore* store = this->store()) {
            store->discardHeld(old, m_ledger.id);
            const std::optional<QString> baseline =
                m_ledger.baselines.contains(now) ? std::optional<QString>(m_ledger.baselines.value(now)) : std::nullopt;
            store->keepHeld(held, now, m_ledger.id, baseline);
        }
    }
    if (NoteStore* store = this->store())
        m_ledger.seenRevision = store->diskRevision(now);
    m_title = shownName(now);
    Q_EMIT titleChanged();
}

void NotePaneModel::offerTitle(const std::optional<QString>& leaving, const std::optional<QString>& arrivingAt)
{
    if (!leaving || leaving == arrivingAt)
        return;
    if (!m_state.isLoaded())
        return;
    if (arrivingAt) {
        const std::optional<VaultIndexedKind> kind = Vault::indexedKind(*arrivingAt);
        if (kind && *kind != VaultIndexedKind::note)
            return;
    }
    if (!Vault::isUntitled(*leaving) || !NoteTitler::hasEnoughText(m_text) || !m_host.assistantCanAsk())
        return;
    if (!m_host.note(*leaving) || m_host.titleDeclined(*leaving))
        return;
    if (m_host.pendingTitleProposalPath() == leaving)
        return;
    m_host.proposeTitle(*leaving, stem(*leaving), m_text);
}

// ---- Links and attachments ----

void NotePaneModel::findLinkedNote(const QString& target, std::function<void(std::optional<QString>)> done)
{
    m_host.findLinkedNote(unicode::trimmedSpaces(target), m_loadedPath, std::move(done));
}

void NotePaneModel::openOrCreate(const QString& target)
{
    const QString trimmed = unicode::trimmedSpaces(target);
    const std::optional<VaultIndexedKind> kind = Vault::indexedKind(trimmed);
    if (kind == VaultIndexedKind::page || kind == VaultIndexedKind::stylesheet) {
        const std::optional<QString> document = m_host.documentLinkedAs(target, m_loadedPath);
        if (!document) {
            m_host.setFolderError(QStringLiteral("No page named “") + target
                                  + QStringLiteral("” is in this note's folder or at the top of the vault."));
            return;
        }
        m_host.openDocument(*document);
        return;
    }
    // A file the link names by the rule the index reads links by ("![[x.emf]]", "[[data.json]]" with such a
    // file in the vault) opens with the desktop's application, as a picture's stand-in does.
    if (const std::optional<QString> file = m_host.fileLinkedAs(trimmed, m_loadedPath)) {
        m_host.openFile(*file);
        return;
    }
    // The note the backlinks and the links pane show for the link, by the rule the index resolves links by
    // (aliases included): one rule for every place a link is followed. Only a link nothing answers to
    // creates a note. The answer may come after a look off the GUI thread; a pane that has left the note
    // meanwhile does nothing with it.
    const std::optional<QString> from = m_loadedPath;
    QPointer<NotePaneModel> self(this);
    m_host.findLinkedNote(trimmed, from, [self, target, from](std::optional<QString> resolved) {
        if (!self || self->m_loadedPath != from)
            return;
        if (resolved)
            self->m_host.select(*resolved);
        else
            self->createLinkedNote(target);
    });
}

void NotePaneModel::createLinkedNote(const QString& target)
{
    NoteStore* store = this->store();
    if (!store)
        return;
    // A missing note is created under its own name: a note extension is not doubled, and a folder written in
    // the link is where it goes (unless it leads out of the vault, when the whole target names it as before).
    // A link written as a path from this note's folder ("./", "../") creates the note at that path.
    const QString trimmed = unicode::trimmedSpaces(target);
    QString name = trimmed.isEmpty() ? target : trimmed;
    if (Vault::indexedKind(trimmed) == VaultIndexedKind::note)
        name = name.left(name.lastIndexOf(u'.'));
    if (LinkTargets::isRelative(name) && m_loadedPath)
        if (const std::optional<LinkTargets::Query> path = LinkTargets::query(name, *m_loadedPath))
            name = path->written;
    QString folder;
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash > 0 && slash + 1 < name.size() && !Vault::leavesVault(name)) {
        folder = name.left(slash);
        name = name.mid(slash + 1);
    }
    try {
        const Note created = store->vault().createNote(name, folder, QStringLiteral("# ") + name + QStringLiteral("\n\n"));
        m_host.reload({created.relativePath});
        m_host.select(created.relativePath);
    } catch (...) {
        // Silent, as a failed attachment is: the link simply does not open.
    }
}

QString NotePaneModel::embedFor(const QString& relativePath)
{
    QString encoded;
    encoded.reserve(relativePath.size() + 8);
    for (const QChar c : relativePath) {
        switch (c.unicode()) {
        case u' ': encoded += QStringLiteral("%20"); break;
        case u'%': encoded += QStringLiteral("%25"); break;
        case u'(': encoded += QStringLiteral("%28"); break;
        case u')': encoded += QStringLiteral("%29"); break;
        case u'<': encoded += QStringLiteral("%3C"); break;
        case u'>': encoded += QStringLiteral("%3E"); break;
        default: encoded += c;
        }
    }
    return Vault::attachmentEmbed(encoded);
}

std::optional<QString> NotePaneModel::attach(const QByteArray& data, const QString& ext,
                                             const std::optional<QString>& preferredStem)
{
    NoteStore* store = this->store();
    if (!store)
        return std::nullopt;
    QString path;
    try {
        path = store->vault().saveAttachment(data, ext, preferredStem, m_seams.now());
    } catch (...) {
        return std::nullopt;
    }
    m_host.refreshFolders();
    return embedFor(path);
}

// ---- Reminder ----

void NotePaneModel::setReminder(const std::optional<QDateTime>& date)
{
    if (!m_state.isLoaded())
        return;
    const std::optional<Note> selected = selectedNote();
    if (!selected || m_loadedPath != selected->relativePath)
        return;
    flushEditor();
    const QString rewritten = NoteReminder::setting(date, m_text, ReminderCalendar::current());
    setShowReminder(false);
    if (rewritten == m_text)
        return;
    replaceText(rewritten);
    if (m_state.isLoaded())
        write(rewritten, selected->relativePath, true);
    if (date && onReminderSet)
        onReminderSet();
}

} // namespace vesk
