/*
 * Checks that a template store stays readable when the program is killed at an arbitrary moment of
 * saving. One test plays both parts: an environment variable makes the process the child, which
 * changes and saves packs without end, and without it the process is the parent, which starts the
 * child, counts its "@" marks, kills it and opens the store. The rounds share one support folder,
 * so each child goes on from what the last kill left. The parent closes its manager before
 * starting a child, so the two do not work on the store together.
 */
#include "templates/VTLTemplateTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>

using namespace VTLTemplateTest;

namespace {

class VTLTemplateKillTest : public TemplateStoreFixture
{
};

const char* const kChildVariable = "VTL_TEMPLATES_KILL_LOOP_SUPPORT";

} // namespace

// Run as a child of the test below (the variable names the support folder): renames packs, makes
// packs and templates for ever, saving in the background, and prints "@" after each save it waited
// for.
TEST_F(VTLTemplateKillTest, KilledAtRandomWhileSavingTheNextStartOpensEveryPackWhole)
{
    const QString childSupport = qEnvironmentVariable(kChildVariable);
    if (!childSupport.isEmpty()) {
        VTLTemplateManager& child = VTLTemplateManager::recreateSharedManager(QUrl::fromLocalFile(childSupport));
        VTLMagazineDocumentPtr project = newProject();
        const auto page = pageAt(project, 0);
        for (quint64 i = 0;; ++i) {
            // This copy is taken before a pack may be added, so a new pack is first renamed or
            // given a template in a later pass. The limit of six keeps the store from growing with
            // the number of passes.
            const auto packs = child.templatePacks();
            packs.at(int(i % quint64(packs.size())))->metadata()->setTitle(QStringLiteral("Pack %1").arg(i));
            if (i % 4 == 0 && packs.size() < 6)
                child.registerAndAddTemplatePackWithName(QStringLiteral("New %1").arg(i));
            if (i % 3 == 0) {
                // The hue changes from template to template: 0 for pass 0, 111 for pass 3, 222 for
                // pass 6.
                page->setPageBackgroundColor(QColor::fromHsv(int(i * 37 % 360), 120, 220));
                VTLTemplatePage::templateFromPage(page, packs.at(int(i % quint64(packs.size()))));
            }
            child.saveTemplatesStateToPersistenceStoreInBackground();
            // Odd passes do not wait, so their save can still be running when the next change and
            // save come.
            if (i % 2 == 0) {
                waitForStores();
                std::fputs("@\n", stdout);
                // Standard output to a pipe is buffered, so without the flush the parent would not
                // see the marks in time.
                std::fflush(stdout);
            }
        }
    }

    VTLTemplateManager::closeSharedManager();
    // The fixed seed repeats the numbers of saves; the exact moment of each kill still depends on
    // timing.
    QRandomGenerator random(113);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), support);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // What a killed child leaves in its temporary folder goes with this test's.
    const QString childTemporary = dir.filePath(QStringLiteral("children"));
    QDir().mkpath(childTemporary);
    environment.insert(QStringLiteral("TMPDIR"), childTemporary);
    for (int round = 0; round < 25; ++round) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=VTLTemplateKillTest.KilledAtRandomWhileSavingTheNextStartOpensEveryPackWhole")});
        ASSERT_TRUE(child.waitForStarted());
        // Killed after a random number of waited saves, in the middle of later ones.
        const int saves = 1 + int(random.bounded(4));
        // `saves` is 1 to 4. The loop also ends when nothing arrives for 30 s, hence the check of
        // `seen` below.
        int seen = 0;
        while (seen < saves && child.waitForReadyRead(30000))
            seen += child.readAllStandardOutput().count('@');
        ::kill(pid_t(child.processId()), SIGKILL);
        // The child must be gone before the store is opened.
        child.waitForFinished();
        ASSERT_GE(seen, 1) << "round " << round << ": the child saved nothing";

        restart();
        QStringList packFolders;
        for (const QString& name : storedFolders())
            if (VTLTemplatePackMetadata::isValidTemplatePackIdentifier(name))
                packFolders << name;
        ASSERT_FALSE(packFolders.isEmpty()) << "round " << round;
        for (const QString& name : std::as_const(packFolders)) {
            const auto pack = manager().templatePackByIdentifier(name);
            ASSERT_TRUE(pack) << "round " << round << ": pack " << name.toStdString() << " did not open";
            EXPECT_FALSE(pack->savesOnlyToNewPackage()) << "round " << round << ": pack " << name.toStdString() << " is damaged";
            for (const auto& page : pack->allTemplates()) {
                // Acquiring loads the page's contents and is paired with the release below.
                EXPECT_TRUE(page->acquireContentElementsManager()) << "round " << round;
                page->unrefContentElementsManager();
            }
        }
        ASSERT_TRUE(failures.isEmpty()) << "round " << round << ": " << failures.join(QLatin1Char('\n')).toStdString();
        VTLTemplateManager::closeSharedManager();
    }
}
