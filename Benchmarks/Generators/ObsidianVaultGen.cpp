#include "Generators/ObsidianVaultGen.h"

#include "Generators/BenchData.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <vector>

namespace vesk::bench {

namespace {

// The folder of note n: a few deep trees, as vaults organised by areas and projects are.
QString obsidianFolderOf(int n)
{
    switch (n % 5) {
    case 0:
        return QStringLiteral("Daily/%1/%2").arg(2020 + n % 6).arg(1 + n % 12, 2, 10, QLatin1Char('0'));
    case 1:
        return QStringLiteral("Projects/Project %1").arg(n % 40);
    case 2:
        return QStringLiteral("Projects/Project %1/Meetings").arg(n % 40);
    case 3:
        return QStringLiteral("Areas/Area %1/Notes").arg(n % 12);
    default:
        return QStringLiteral("Resources/Topic %1").arg(n % 25);
    }
}

// Its name: a third of the names are shared by several notes ("Plan", "Notes 7"), the rest are unique.
QString obsidianNameOf(int n)
{
    static const QStringList shared{QStringLiteral("Plan"), QStringLiteral("Overview"), QStringLiteral("Ideas"),
                                    QStringLiteral("Retrospective"), QStringLiteral("Budget"), QStringLiteral("Index")};
    if (n % 5 == 0)
        return QStringLiteral("Day %1").arg(n);
    if (n % 3 == 0)
        return shared[(n / 3) % shared.size()];
    if (n % 3 == 1)
        return QStringLiteral("Notes %1").arg(n % 97);
    return QStringLiteral("Note %1").arg(n);
}

// The path from `folder` to `path`: up to the folders both share, then down.
QString obsidianRelativePath(const QString& folder, const QString& path)
{
    const QStringList from = folder.split(u'/');
    const QStringList to = path.split(u'/');
    qsizetype shared = 0;
    while (shared < from.size() && shared + 1 < to.size() && from[shared] == to[shared])
        ++shared;
    QStringList parts;
    for (qsizetype i = shared; i < from.size(); ++i)
        parts << QStringLiteral("..");
    if (parts.isEmpty())
        parts << QStringLiteral(".");
    for (qsizetype i = shared; i < to.size(); ++i)
        parts << to[i];
    return parts.join(u'/');
}

} // namespace

ObsidianVaultShape writeObsidianVault(const QString& root, int notes, ObsidianVaultOptions options)
{
    Random random(57);
    std::vector<QString> paths; // without ".md"
    paths.reserve(size_t(notes));
    QHash<QString, int> nameCount; // by the name without letter case, as Obsidian tells names apart
    QSet<QString> used;
    const auto isTwin = [&](int n) { return options.caseTwins && n % 20 == 7; };
    for (int n = 0; n < notes; ++n) {
        QString name = obsidianNameOf(n);
        if (isTwin(n)) {
            // The name of the note before, in another letter case, in another folder.
            const QString before = paths[size_t(n - 1)].section(u'/', -1);
            name = before.toLower() != before ? before.toLower() : before.toUpper();
        }
        QString path = obsidianFolderOf(n) + u'/' + name;
        while (used.contains(path.toLower())) // two notes never share a path, in any letter case
            path += QStringLiteral(" x");
        used.insert(path.toLower());
        ++nameCount[path.section(u'/', -1).toLower()];
        paths.push_back(path);
    }

    ObsidianVaultShape shape;
    if (!QDir().mkpath(root + QStringLiteral("/.obsidian")))
        return {};
    QFile settings(root + QStringLiteral("/.obsidian/app.json"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(R"({"newLinkFormat": "shortest"})") < 0)
        return {};
    settings.close();
    // A link as Obsidian writes it: the bare name when it is unique, else the path from the vault root.
    const auto target = [&](int n) {
        const QString name = paths[size_t(n)].section(u'/', -1);
        return nameCount.value(name.toLower()) > 1 ? paths[size_t(n)] : name;
    };
    for (int n = 0; n < notes; ++n) {
        QByteArray text = "# " + paths[size_t(n)].section(u'/', -1).toUtf8() + "\n\n";
        QByteArray table = "| Link | Why |\n| --- | --- |\n";
        const QString folder = paths[size_t(n)].section(u'/', 0, -2);
        // A twin names the other twin by its bare name, spelled as the other spells it.
        const int twin = isTwin(n) ? n - 1 : n + 1 < notes && isTwin(n + 1) ? n + 1 : -1;
        if (twin >= 0) {
            text += "Twin of [[" + paths[size_t(twin)].section(u'/', -1).toUtf8() + "]].\n";
            ++shape.links;
            ++shape.twinLinks;
        }
        const int count = 2 + random.below(8);
        for (int k = 0; k < count; ++k) {
            const int other = random.below(notes);
            QByteArray linked = target(other).toUtf8();
            if (options.relativeLinks && random.below(5) == 0) {
                linked = obsidianRelativePath(folder, paths[size_t(other)]).toUtf8();
                ++shape.relativeLinks;
            }
            ++shape.links;
            switch (random.below(10)) {
            case 0:
                text += "See [[" + linked + "#" + bench::word(random).toUtf8() + "]]. ";
                break;
            case 1:
                text += "[[" + linked + "|" + bench::word(random).toUtf8() + "]] ";
                break;
            case 2:
                table += "| [[" + linked + "\\|" + bench::word(random).toUtf8() + "]] | " + bench::word(random).toUtf8() + " |\n";
                break;
            case 3:
                if (random.below(4) == 0) {
                    text += "[[Drafts/Unwritten " + QByteArray::number(random.below(500)) + "]] ";
                    ++shape.missingLinks;
                    break;
                }
                [[fallthrough]];
            default:
                text += "[[" + linked + "]] ";
                break;
            }
            for (int w = random.below(20); w > 0; --w)
                text += bench::word(random).toUtf8() + ' ';
            text += '\n';
        }
        if (table.count('\n') > 2)
            text += '\n' + table;
        const QString file = root + u'/' + paths[size_t(n)] + QStringLiteral(".md");
        QDir().mkpath(file.section(u'/', 0, -2));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return {};
        ++shape.notes;
    }
    return shape;
}

} // namespace vesk::bench
