// The open and closed inspector groups remembered per project: written with the project's user
// data, read when the project's pane is made again, merged so untouched groups keep their state,
// and a damaged or hostile file ignored.
#include "inspector/VTLInspectorTestSupport.h"

#include "inspector/VTLInspectorFoldableView.h"
#include "inspector/VTLInspectorRememberedFoldStates.h"
#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "model/VTLPersistenceManager.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace VTLInspectorTest;

namespace {

const QString kLink = QStringLiteral("Link");
const QString kParagraph = QStringLiteral("Paragraph Settings");

class FoldStatesTest : public InspectorFixture
{
protected:
    void TearDown() override
    {
        closePane();
        InspectorFixture::TearDown();
    }
    // The project's pane as its window makes it; its groups: Link (closed by its options) and
    // Paragraph Settings (open by its options).
    void openPane()
    {
        realPane = VTLInspectorViewController::createForManager(manager);
        view.reset(realPane->view());
        tab.reset(realPane->viewSelector()->selectorBar()->constructViewWithViewElements(
            {{kVTLInspectorViewElementLink, {}}, {kVTLInspectorViewElementParagraph, {{kVTLInspectorViewElementOptionInitiallyExpanded, true}}}}));
    }
    void closePane()
    {
        tab.reset();
        view.reset();
        realPane.reset();
        manager->setPaneController(pane);
    }
    VTLInspectorFoldableView* group(const QString& name) const
    {
        for (auto* candidate : tab->findChildren<VTLInspectorFoldableView*>())
            if (candidate->name() == name)
                return candidate;
        return nullptr;
    }
    QJsonObject written() const
    {
        return QJsonDocument::fromJson(project->persistenceManager().snapshotUserData().value(
                                           VTLInspectorRememberedFoldStates::kUserDataIdentifier))
            .object();
    }
    void store(const QByteArray& data)
    {
        ASSERT_TRUE(project->storeUserData(data, VTLInspectorRememberedFoldStates::kUserDataIdentifier));
    }

    std::shared_ptr<VTLInspectorViewController> realPane;
    std::unique_ptr<QWidget> view, tab;
};

} // namespace

TEST_F(FoldStatesTest, StatesLeftInAProjectComeBackAndUntouchedOnesAreKept)
{
    openPane();
    EXPECT_FALSE(group(kLink)->isExpanded());
    EXPECT_TRUE(group(kParagraph)->isExpanded());
    EXPECT_TRUE(written().isEmpty());  // nothing changed, nothing remembered: no file

    group(kParagraph)->setExpanded(false);
    EXPECT_EQ(written(), (QJsonObject{{kParagraph, 0}}));
    store(QJsonDocument(written()).toJson());
    closePane();

    // Reopened: closed although its options say open; saving untouched writes the same back.
    openPane();
    EXPECT_FALSE(group(kParagraph)->isExpanded());
    EXPECT_EQ(written(), (QJsonObject{{kParagraph, 0}}));
    // Opening another group keeps the remembered one.
    group(kLink)->setExpanded(true);
    EXPECT_EQ(written(), (QJsonObject{{kParagraph, 0}, {kLink, 1}}));
}

TEST_F(FoldStatesTest, ADamagedOrHostileFileLeavesEveryGroupAsItsOptionsSay)
{
    QJsonObject many;
    for (int i = 0; i < VTLInspectorRememberedFoldStates::kMaximumNames + 100; ++i)
        many.insert(QStringLiteral("group %1").arg(i, 4, 10, QLatin1Char('0')), 1);
    const struct
    {
        const char* what;
        QByteArray data;
    } files[] = {
        {"not JSON", "{\"Paragraph Settings\": 0"},
        {"an array", "[0, 1]"},
        {"10 MB", "{\"Paragraph Settings\": 0, \"x\": \"" + QByteArray(10 * 1024 * 1024, 'a') + "\"}"},
        {"string values", "{\"Paragraph Settings\": \"0\", \"Link\": 1}"},
        {"a number among strings", "{\"Paragraph Settings\": 0, \"Link\": \"open\"}"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        store(file.data);
        openPane();
        EXPECT_FALSE(group(kLink)->isExpanded());
        EXPECT_TRUE(group(kParagraph)->isExpanded());
        closePane();
    }
    // A file of many names keeps the stated number.
    EXPECT_EQ(VTLInspectorRememberedFoldStates::statesFromData(QJsonDocument(many).toJson()).size(),
              VTLInspectorRememberedFoldStates::kMaximumNames);
}
