/*
 * Looks for an en_US dictionary in two system folders and wraps the Hunspell handle in a checker
 * that remembers its answers. Preloading on a pool and ordinary use both go through the same
 * function static, so the dictionary is loaded once whichever comes first.
 */
#include "Editor/SpellChecker.h"

#include <QFile>
#include <QHash>
#include <QThreadPool>
#include <hunspell/hunspell.h>

namespace vesk {
namespace {

// Owns the handle and destroys it, so copying is disabled: two copies would destroy the same
// handle. Even a lookup may write to the memo, and no lock guards it.
class HunspellChecker final : public SpellChecker {
public:
    explicit HunspellChecker(Hunhandle* handle) : m_handle(handle) {}
    ~HunspellChecker() override { Hunspell_destroy(m_handle); }
    HunspellChecker(const HunspellChecker&) = delete;
    HunspellChecker& operator=(const HunspellChecker&) = delete;

    bool isCorrect(QStringView word) override
    {
        // Typing re-checks the same words all the time; a small memo keeps that cheap. Bounded by clearing.
        const QString key = word.toString();
        if (auto it = m_memo.constFind(key); it != m_memo.constEnd())
            return it.value();
        if (m_memo.size() > 20000)
            m_memo.clear();
        const QByteArray utf8 = key.toUtf8();
        const bool ok = Hunspell_spell(m_handle, utf8.constData()) != 0;
        m_memo.insert(key, ok);
        return ok;
    }

private:
    Hunhandle* m_handle;
    QHash<QString, bool> m_memo;
};

} // namespace

std::unique_ptr<SpellChecker> makeHunspellChecker()
{
    for (const char* folder : {"/usr/share/hunspell/", "/usr/share/myspell/"}) {
        const QString aff = QString::fromLatin1(folder) + QStringLiteral("en_US.aff");
        const QString dic = QString::fromLatin1(folder) + QStringLiteral("en_US.dic");
        // Both files must be in the same folder; if one is absent or no handle results, the next
        // folder is tried.
        if (QFile::exists(aff) && QFile::exists(dic)) {
            Hunhandle* handle = Hunspell_create(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            if (handle)
                return std::make_unique<HunspellChecker>(handle);
        }
    }
    return nullptr;
}

SpellChecker* sharedSpellChecker()
{
    // A null result is kept too, so a dictionary installed later is not noticed until the process
    // restarts.
    static const std::unique_ptr<SpellChecker> checker = makeHunspellChecker();
    return checker.get();
}

void loadSharedSpellChecker(QThreadPool& pool)
{
    pool.start([] { sharedSpellChecker(); });
}

} // namespace vesk
