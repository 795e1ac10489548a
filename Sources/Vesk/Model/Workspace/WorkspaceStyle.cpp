// Folder colours (the vault's style file) and note icons (the note's frontmatter key "icon").

#include "Model/Workspace/Workspace.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/YAMLValue.h"
#include "Support/Error.h"
#include "Vault/Charms.h"
#include "Vault/CoordinatedIO.h"
#include "Index/NoteIndex.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

const QString kNotDownloaded = QStringLiteral("That note hasn't downloaded yet \u2014 try again in a moment.");
const QString kIconWriteFailed = QStringLiteral("Couldn't update the note's icon: ");

} // namespace

std::optional<FolderColor> Workspace::folderColor(const QString& path) const
{
    const auto stored = m_style.folderColors.constFind(path);
    if (stored == m_style.folderColors.constEnd())
        return std::nullopt;
    return folderColorFromRawValue(*stored);
}

void Workspace::setFolderColor(const QString& path, std::optional<FolderColor> color)
{
    VaultStyle style = m_style;
    if (color)
        style.folderColors.insert(path, rawValue(*color));
    else
        style.folderColors.remove(path);
    // The file is written before the colour is shown: a colour that could not be saved would be gone at
    // the next launch, so showing it as set would be a lie.
    if (m_vault && !style.save(*m_vault)) {
        setFolderError(QStringLiteral("Couldn't change the folder's colour: the vault's style file \u201C")
                       + QStringLiteral(".vesk/style.json") + QStringLiteral("\u201D couldn't be written."));
        return;
    }
    m_style = std::move(style);
    Q_EMIT styleChanged();
}

void Workspace::setNoteIcons(QHash<QString, QString> icons)
{
    if (m_noteIcons == icons)
        return;
    m_noteIcons = std::move(icons);
    Q_EMIT noteIconsChanged();
}

void Workspace::setNoteIcon(const Note& note, const std::optional<QString>& symbol)
{
    QPointer<Workspace> self(this);
    if (waitingForIndex([self, note, symbol] {
            if (self)
                self->setNoteIcon(note, symbol);
        }))
        return;
    if (!m_session)
        return;
    flushPendingSaves();

    // Outside iCloud Drive a failed read has a real cause, which is what the user is told; "not downloaded"
    // is only true of an iCloud vault.
    const bool iCloud = m_session->vault().provider() == SyncProvider::iCloudDrive;
    const QString title = QStringLiteral("\u201C") + note.title + QStringLiteral("\u201D");
    std::optional<QString> text;
    try {
        text = readForRewrite(note.url);
    } catch (const std::exception& error) {
        setFolderError(iCloud ? kNotDownloaded : kIconWriteFailed + describeError(error));
        return;
    }
    if (!text) {
        setFolderError(iCloud ? kNotDownloaded : kIconWriteFailed + title + QStringLiteral(" is no longer there."));
        return;
    }
    if (text->isEmpty()) {
        const QFileInfo file(m_session->vault().url(note.relativePath));
        if (file.exists() && file.size() >= 1) {
            setFolderError(iCloud ? kNotDownloaded : kIconWriteFailed + title + QStringLiteral(" couldn't be read."));
            return;
        }
    }

    FrontmatterDoc document(*text);
    if (symbol)
        document.set(Charm::frontmatterKey(), YAMLValue::string(*symbol));
    else
        document.remove(Charm::frontmatterKey());
    try {
        m_session->write(document.serialized(), note.url);
    } catch (const std::exception& error) {
        setFolderError(kIconWriteFailed + describeError(error));
        return;
    }
    QHash<QString, QString> icons = m_noteIcons;
    if (symbol)
        icons.insert(note.relativePath, *symbol);
    else
        icons.remove(note.relativePath);
    setNoteIcons(std::move(icons));
    // A read under way may have taken the icons before this write: it is read once more instead of shown.
    if (m_noteIconsReading)
        m_noteIconsOwed = true;
}

void Workspace::refreshNoteIcons()
{
    if (!m_session || !m_session->index())
        return;
    // The index lock may be held for a while by a rebuild, the back-fill or filing: the read runs on the
    // thread pool. Requests made while one runs are served by one more read once it ends.
    if (m_noteIconsReading) {
        m_noteIconsOwed = true;
        return;
    }
    m_noteIconsReading = true;
    m_noteIconsOwed = false;
    QPointer<Workspace> self(this);
    std::shared_ptr<NoteIndex> index = m_session->index();
    QThreadPool::globalInstance()->start([self, index] {
        // A failed query keeps what its rows delivered so far; the key is bound, never written into the SQL.
        QHash<QString, QString> icons;
        try {
            index->query(QStringLiteral("SELECT note_path, value_text FROM properties WHERE key = ?"),
                         {SQLValue::text(Charm::frontmatterKey())}, [&icons](const Row& row) {
                             const QString icon = row.text(1);
                             if (!icon.isEmpty())
                                 icons.insert(row.text(0), icon);
                         });
        } catch (const std::exception&) {
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, index, icons = std::move(icons)]() mutable {
                if (!self)
                    return;
                self->m_noteIconsReading = false;
                if (self->m_noteIconsOwed) {
                    self->refreshNoteIcons();
                    return;
                }
                // Another vault's session came meanwhile: its own read is what counts.
                if (self->m_session && self->m_session->index() == index)
                    self->setNoteIcons(std::move(icons));
            },
            Qt::QueuedConnection);
    });
}

} // namespace vesk
