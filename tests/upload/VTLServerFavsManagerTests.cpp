// The favourites file: its stored form, types of later versions, damaged files kept until the
// user changes a favourite, and stores that write what the favourites were when they were asked.
#include "upload/VTLServerFavsManager.h"

#include "common/VTLTestSecretService.h"
#include "platform/VTLUndoManager.h"
#include "upload/VTLServerFavsPreferencesViewController.h"
#include "upload/VTLUploadDestinationDescriptor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QKeyEvent>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray favsFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class VTLServerFavsManagerTest : public ::testing::Test
{
protected:
    QString favs() const { return m_dir.filePath(QStringLiteral("server-favs/favs.json")); }
    std::shared_ptr<VTLServerFavsManager> load()
    {
        return std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(favs()));
    }
    void write(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(favs()).path());
        QFile f(favs());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static VTLUploadDestinationDescriptorPtr server(const QString& host, uint64_t type = kVTLUploadTypeFTP)
    {
        auto d = VTLUploadDestinationDescriptor::create();
        d->setType(type);
        d->setHostname(host);
        d->setUsername(QStringLiteral("ann"));
        return d;
    }

    VTLTestMemorySecretStoreScope m_secrets;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(VTLServerFavsManagerTest, FileHoldsTheCollectionWithoutPasswords)
{
    auto manager = load();
    ASSERT_TRUE(manager->favoritesCollection());
    EXPECT_TRUE(manager->favoritesCollection()->destinations().isEmpty());
    auto sftp = server(QStringLiteral("example.org"), kVTLUploadTypeSFTP);
    sftp->setNickname(QStringLiteral("Site"));
    sftp->setAndStorePassword(QStringLiteral("pw-in-keychain"));
    manager->favoritesCollection()->appendChild(sftp);
    manager->favoritesCollection()->appendChild(server(QStringLiteral("ftp.example.org")));
    manager->storeFavoritesInBackground();
    manager->waitForStores();

    const QByteArray bytes = favsFileBytes(favs());
    EXPECT_FALSE(bytes.contains("pw-in-keychain"));
    EXPECT_FALSE(bytes.contains('\n'));  // compact
    const QJsonObject top = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(top.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLUploadDestinationCollection"));
    EXPECT_TRUE(top.value(QStringLiteral("identifier")).toString().startsWith(QStringLiteral("id-")));
    const QJsonArray children = top.value(QStringLiteral("children")).toArray();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("kVTLUploadTypeSFTP"));
    EXPECT_EQ(children.at(0).toObject().value(QStringLiteral("nickname")).toString(), QStringLiteral("Site"));
    EXPECT_EQ(children.at(1).toObject().value(QStringLiteral("port")).toInt(-1), 0);

    // Read back in order; a type of a later version stays as it was written.
    QJsonObject edited = top;
    QJsonArray list = children;
    QJsonObject later = list.at(1).toObject();
    later.insert(QStringLiteral("type"), QStringLiteral("kVTLUploadTypeWebDAV"));
    list.replace(1, later);
    edited.insert(QStringLiteral("children"), list);
    write(QJsonDocument(edited).toJson(QJsonDocument::Compact));
    auto reread = load();
    const auto destinations = reread->favoritesCollection()->destinations();
    ASSERT_EQ(destinations.size(), 2);
    EXPECT_EQ(destinations.at(0)->nickname(), QStringLiteral("Site"));
    EXPECT_EQ(destinations.at(0)->password(), QStringLiteral("pw-in-keychain"));
    EXPECT_EQ(destinations.at(1)->type(), uint64_t(kVTLUploadTypeUnknown));
    reread->storeFavoritesInBackground();
    reread->waitForStores();
    EXPECT_TRUE(favsFileBytes(favs()).contains("\"kVTLUploadTypeWebDAV\""));
    EXPECT_TRUE(reread->damagedFileCopyPath().isEmpty());
}

TEST_F(VTLServerFavsManagerTest, DamagedFileIsKeptUntilTheUserChangesAFavourite)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool folder;
    };
    const QList<Case> cases = {
        {"unreadable", QByteArray(), true},
        {"truncated", R"({"___objc_cls_name":"VTLUploadDestinationCollection","children":[{"host)", false},
        {"an array", "[1,2,3]", false},
        {"another class", R"({"___objc_cls_name":"VTLAssetTag","name":"x"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_dir.filePath(QStringLiteral("server-favs"))).removeRecursively();
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(favs()));
        else
            write(c.bytes);
        auto manager = load();
        EXPECT_TRUE(manager->fileWasUnreadable());
        EXPECT_TRUE(manager->favoritesCollection()->destinations().isEmpty());
        // The quitting store and a store of the manager's own do not replace it.
        EXPECT_FALSE(manager->storeModelObject());
        if (c.folder) {
            EXPECT_TRUE(QFileInfo(favs()).isDir());
            continue;
        }
        EXPECT_EQ(favsFileBytes(favs()), c.bytes);
        EXPECT_EQ(QCryptographicHash::hash(favsFileBytes(manager->damagedFileCopyPath()), QCryptographicHash::Sha256),
                  QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256));
        EXPECT_TRUE(manager->damagedFileCopyPath().endsWith(QStringLiteral("favs.json.damaged")));

        // The user's first change replaces the file; the copy stays.
        manager->favoritesCollection()->appendChild(server(QStringLiteral("example.org")));
        manager->storeFavoritesInBackground();
        manager->waitForStores();
        EXPECT_EQ(load()->favoritesCollection()->destinations().size(), 1);
        EXPECT_EQ(favsFileBytes(manager->damagedFileCopyPath()), c.bytes);
        EXPECT_TRUE(manager->storeModelObject());
    }
    // A second damaged file does not replace the first copy.
    write("{damaged");
    auto again = load();
    EXPECT_TRUE(again->damagedFileCopyPath().endsWith(QStringLiteral("favs.json.damaged-2")));
}

// A store writes the favourites as they were when it was asked, whatever changes after.
TEST_F(VTLServerFavsManagerTest, BackgroundStoreWritesTheStateItWasAskedFor)
{
    auto manager = load();
    auto collection = manager->favoritesCollection();
    collection->appendChild(server(QStringLiteral("first.example.org")));
    manager->storeFavoritesInBackground();
    for (int i = 0; i < 50; ++i)
        collection->appendChild(server(QStringLiteral("later-%1.example.org").arg(i)));
    manager->waitForStores();
    const QByteArray bytes = favsFileBytes(favs());
    EXPECT_TRUE(bytes.contains("first.example.org"));
    EXPECT_FALSE(bytes.contains("later-"));
    // Adopting no collection starts an empty one and stores it.
    manager->setFavoritesCollection(nullptr);
    manager->waitForStores();
    EXPECT_TRUE(load()->favoritesCollection()->destinations().isEmpty());
}

// The Servers pane's list: duplicate lands after the entry and shares its password, a drag's
// move is stored, and both are undo steps; a delete key with nothing selected deletes nothing.
// Without a keyring service the pane says that saved passwords last the session; with one it
// says nothing.
TEST_F(VTLServerFavsManagerTest, PaneSaysWhenPasswordsLastOnlyTheSession)
{
    class KeptStore : public VTLMemorySecretStore
    {
    public:
        bool isPersistent() const override { return true; }
    };
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        if (kept)
            VTLSecretStore::setShared(std::make_shared<KeptStore>());
        VTLServerFavsPreferencesViewController pane(load());
        pane.show();
        auto* note = pane.findChild<QLabel*>(QStringLiteral("sessionOnlyNote"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->isVisible(), !kept);
        EXPECT_TRUE(note->text().contains(QStringLiteral("until Vantolo quits"))) << note->text().toStdString();
    }
}

TEST_F(VTLServerFavsManagerTest, PaneDuplicatesAndMovesAsUndoSteps)
{
    auto manager = load();
    auto collection = manager->favoritesCollection();
    for (const char* host : {"a.example.org", "b.example.org", "c.example.org", "d.example.org"}) {
        auto d = server(QString::fromLatin1(host));
        d->setNickname(QString::fromLatin1(host).left(1).toUpper());
        collection->appendChild(d);
    }
    collection->destinations().at(2)->setAndStorePassword(QStringLiteral("pw-c"));
    VTLServerFavsPreferencesViewController pane(manager);
    auto history = std::make_shared<VTLUndoManager>();
    pane.setUndoHistory(history);
    auto names = [&] {
        QStringList out;
        for (const auto& d : collection->destinations())
            out << d->nickname();
        return out.join(QLatin1Char(','));
    };
    auto stored = [&] {
        manager->waitForStores();
        return favsFileBytes(favs());
    };

    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    pane.list()->setCurrentRow(-1);
    QCoreApplication::sendEvent(pane.list(), &del);
    EXPECT_EQ(names(), QStringLiteral("A,B,C,D"));

    pane.list()->setCurrentRow(2);
    pane.duplicateServerFavorite();
    EXPECT_EQ(names(), QStringLiteral("A,B,C,C copy,D"));
    EXPECT_EQ(pane.list()->currentRow(), 3);
    const auto copy = collection->destinations().at(3);
    EXPECT_NE(copy->identifier(), collection->destinations().at(2)->identifier());
    EXPECT_EQ(copy->password(), QStringLiteral("pw-c"));  // the same connection's item
    EXPECT_TRUE(stored().contains("C copy"));
    pane.duplicateServerFavorite();  // of the copy
    EXPECT_EQ(names(), QStringLiteral("A,B,C,C copy,C copy 2,D"));
    history->undo();
    history->undo();
    EXPECT_EQ(names(), QStringLiteral("A,B,C,D"));
    EXPECT_FALSE(stored().contains("C copy"));
    // The original keeps its password: the copy shared its item.
    EXPECT_EQ(collection->destinations().at(2)->password(), QStringLiteral("pw-c"));
    history->redo();
    EXPECT_EQ(names(), QStringLiteral("A,B,C,C copy,D"));
    history->undo();

    pane.moveFavorite(0, 2);
    EXPECT_EQ(names(), QStringLiteral("B,C,A,D"));
    EXPECT_EQ(pane.list()->currentRow(), 2);
    EXPECT_LT(stored().indexOf("c.example.org"), stored().indexOf("a.example.org"));
    // A move is no deletion: the moved favourite keeps its keychain item.
    pane.moveFavorite(1, 3);
    EXPECT_EQ(names(), QStringLiteral("B,A,D,C"));
    EXPECT_EQ(collection->destinations().at(3)->password(), QStringLiteral("pw-c"));
    history->undo();
    history->undo();
    EXPECT_EQ(names(), QStringLiteral("A,B,C,D"));
    EXPECT_LT(stored().indexOf("a.example.org"), stored().indexOf("c.example.org"));
    history->redo();
    EXPECT_EQ(names(), QStringLiteral("B,C,A,D"));

    // The list's own drag: the row moved in the view moves the favourite.
    pane.list()->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), QStringLiteral("D,B,C,A"));
}

// The favourites and the trusted hosts live in the program's support folder beside its other data;
// the folder an earlier version kept in Qt's per-application data folder is moved there once.
TEST(VTLServerFavsFolderTest, TheOlderFolderIsMovedIntoTheSupportFolderOnce)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString older = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/server-favs");
    ASSERT_TRUE(older.startsWith(data.path()));
    ASSERT_TRUE(QDir().mkpath(older));
    for (const char* name : {"favs.json", "known_hosts"}) {
        QFile file(QDir(older).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("older ") + name);
    }

    const QString folder = data.filePath(QStringLiteral("quillmere/server-favs"));
    EXPECT_EQ(VTLServerFavsManager::defaultStoragePath(), folder + QStringLiteral("/favs.json"));
    EXPECT_EQ(favsFileBytes(folder + QStringLiteral("/favs.json")), "older favs.json");
    EXPECT_EQ(favsFileBytes(folder + QStringLiteral("/known_hosts")), "older known_hosts");
    EXPECT_FALSE(QFileInfo::exists(older));

    // Once moved, a folder the older version makes again is left alone.
    ASSERT_TRUE(QDir().mkpath(older));
    QFile again(QDir(older).filePath(QStringLiteral("favs.json")));
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write("written later");
    again.close();
    EXPECT_EQ(VTLServerFavsManager::serverFavsFolder(), folder);
    EXPECT_EQ(favsFileBytes(folder + QStringLiteral("/favs.json")), "older favs.json");
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}
