// The template store of a test: the shared template manager started in a support folder of the
// test's temporary folder, failures collected instead of shown, projects with a real asset
// collection (the asset tests' fixture).
#pragma once

#include "assets/VTLAssetTestSupport.h"

#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePackMetadata.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"

#include "foundation/VTLFileSys.h"
#include "model/VTLModelObjectsPBoardContext.h"

#include <QJsonArray>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VTLTemplateTest {

class TemplateStoreFixture : public VTLAssetTest::AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        support = dir.filePath(QStringLiteral("support"));
        restart();
    }
    void TearDown() override
    {
        // A test that stopped half way leaves no folder the temporary folder's removal can't take.
        for (const QString& name : storedFolders())
            setWritable(storePath(name), true);
        VTLTemplateManager::closeSharedManager();
        AssetProjectFixture::TearDown();
    }
    // A start of the program: the store is read again (the previous manager's packs are closed
    // without saving, as a killed run leaves them).
    VTLTemplateManager& restart()
    {
        VTLTemplateManager& made = VTLTemplateManager::recreateSharedManager(QUrl::fromLocalFile(support));
        made.setFailureReporter([this](const QString& message, const QString& info) { failures << message + QLatin1Char('|') + info; });
        waitForStores();
        return made;
    }
    static VTLTemplateManager& manager() { return VTLTemplateManager::sharedManager(); }
    // Every pack's background store has ended.
    static void waitForStores()
    {
        EXPECT_TRUE(VTLTest::waitUntil([] {
            // Files a paste copies into a pack come first; the pack is stored once they are there.
            if (VTLModelObjectsPBoardContext::waitingContextCount() > 0)
                return false;
            for (const auto& pack : VTLTemplateManager::sharedManager().templatePacks())
                if (pack->isSaving())
                    return false;
            return !VTLTemplateManager::sharedManager().isSaving();
        }, 60000));
    }
    QString storePath(const QString& identifier = {}) const
    {
        const QString store = support + QStringLiteral("/TemplatePacks");
        return identifier.isEmpty() ? store : store + QLatin1Char('/') + identifier;
    }
    // The folders of the store (lock files beside the packages left out).
    QStringList storedFolders() const
    {
        return QDir(storePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // A folder even the superuser cannot write to (immutable where the file system allows it).
    static bool setWritable(const QString& path, bool writable)
    {
        const QByteArray name = QFile::encodeName(path);
        // An immutable folder's mode cannot change: the mode is set while the flag is off.
        if (!writable && ::chmod(name.constData(), 0555) != 0)
            return false;
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (immutable) {
            flags = writable ? (flags & ~FS_IMMUTABLE_FL) : (flags | FS_IMMUTABLE_FL);
            immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        if (writable && ::chmod(name.constData(), 0755) != 0)
            return false;
        // The superuser writes into read-only folders: only the flag stops it.
        return writable || immutable || ::geteuid() != 0;
    }
    QStringList storedOrder() const
    {
        QStringList order;
        for (const QJsonValue& v : QJsonDocument::fromJson(bytes(support + QStringLiteral("/TemplateManager/templates-hierarchy.json"))).array())
            order << v.toString();
        return order;
    }
    QStringList packTitlesInTreeOrder() const
    {
        QStringList titles;
        for (const auto& pack : manager().templatePacks())
            titles << pack->title();
        return titles;
    }
    // A pack written to a pack file, and a pack file imported as Import Template Pack… does.
    static void exportPack(const VTLTemplateManager::PackPtr& pack, const QString& path)
    {
        bool done = false;
        pack->exportToURL(QUrl::fromLocalFile(path), nullptr, [&](const VTLError&) { done = true; });
        ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    }
    // The default pack with one template of that title, written to the pack file `path`.
    std::shared_ptr<VTLTemplatePage> exportDefaultPackWithTemplate(const QString& title, const QString& path)
    {
        const auto made = VTLTemplatePage::templateFromPage(pageAt(newProject(), 0), manager().defaultTemplatePack());
        made->setTitle(title);
        waitForStores();
        exportPack(manager().defaultTemplatePack(), path);
        return made;
    }
    static VTLTemplateManager::PackPtr importPack(const QString& path, VTLError* error = nullptr)
    {
        bool done = false;
        VTLTemplateManager::PackPtr imported;
        manager().importTemplatePackFromURL(QUrl::fromLocalFile(path), nullptr, [&](const auto& made, const VTLError& e) {
            done = true;
            imported = made;
            if (error)
                *error = e;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return imported;
    }

    QString support;
    QStringList failures;
};

} // namespace VTLTemplateTest
