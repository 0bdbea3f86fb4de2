// Binding real models of a project to its inspector manager: merged values, claims, enable flags,
// exclusive and co-dependent keys, and the cost of an edit and of selecting many boxes.
#include "inspector/VTLInspectorTestSupport.h"

#include "platform/VTLMultipleValuesMarker.h"
#include "text/VTLContentTextFormat.h"
#include "operations/VTLContentOperationTextEditingHost.h"
#include "platform/VTLNotificationCenter.h"

using namespace VTLInspectorTest;

namespace {

const QString kStandInNumberKey = QStringLiteral("standInNumber");

// A model that answers only the required question: it offers one key.
class StandInModel : public VTLModelObject, public VTLInspectorBindableModel
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLInspectorTestStandInModel"), &VTLModelObject::staticClass(),
            [] { return std::make_shared<StandInModel>(); }, {}, {}});
        return cls;
    }
    explicit StandInModel(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    QVariantMap possibleInspectorBindings() const override { return {{kStandInNumberKey, true}}; }
};

// The styles list as the text styles panel binds it: it holds "textLineSpacing" alone with its
// controls disabled, and "textColor" alone.
class StandInStylesList : public StandInModel
{
public:
    QVariantMap possibleInspectorBindings() const override
    {
        return {{kVTLInspectorTextLineSpacingKey, true}, {kVTLInspectorTextColorKey, true}};
    }
    QVariantMap requiresExclusiveAccessForInspectorKeys() const override
    {
        return {{kVTLInspectorTextLineSpacingKey, true}, {kVTLInspectorTextColorKey, true}};
    }
    QVariantMap exclusiveAccessKeysShouldDisableUI() const override { return {{kVTLInspectorTextLineSpacingKey, true}}; }
};

// A box that counts how often the inspector reads its horizontal position.
class CountingBox : public VTLContentBox
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLInspectorTestCountingBox"), &VTLContentBox::staticClass(),
            [] { return std::make_shared<CountingBox>(); }, {}, {}});
        static const bool declared = [] {
            VTLContentElementDeclareClass(cls, {std::nullopt, [](VTLContentElementTables&) {}});
            return true;
        }();
        (void)declared;
        return cls;
    }
    explicit CountingBox(const VTLKeyValueClass& cls = staticClass()) : VTLContentBox(cls) {}
    QVariant valueForKey(const QString& key) const override
    {
        if (key == kVTLInspectorMetricsOffsetXKey)
            ++reads;
        if (key == kVTLInspectorMetricsSizeWidthKey)
            ++widthReads;
        return VTLContentBox::valueForKey(key);
    }
    mutable int reads = 0;
    mutable int widthReads = 0;
};

using BindingTest = InspectorFixture;

} // namespace

TEST_F(BindingTest, MergedValuesFollowTheClaimsOfRealModels)
{
    auto image1 = place<VTLContentImageBox>(QRectF(10, 20, 100, 80));
    auto image2 = place<VTLContentImageBox>(QRectF(10, 60, 50, 50));
    auto shape = place<VTLContentShapeBox>(QRectF(70, 20, 40, 40));
    auto text1 = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    auto text2 = place<VTLContentTextBox>(QRectF(10, 320, 200, 100));
    const auto settings = project->metadata();

    // A manager of no document binds nothing; the first bind with a document makes it current
    // and binds its settings first.
    {
        auto fresh = VTLInspectorManager::create();
        fresh->bindModelToInspector(image1);
        EXPECT_FALSE(fresh->currentDocument());
        fresh->bindModelToInspector(image1, project);
        EXPECT_EQ(fresh->currentDocument(), std::static_pointer_cast<VTLModelDocumentContext>(project));
        ASSERT_EQ(fresh->boundModelObjectsForCurrentDocument().size(), 2);
        EXPECT_EQ(fresh->boundModelObjectsForCurrentDocument().first(), std::static_pointer_cast<VTLModelObject>(settings));
    }
    // The project's own manager has the project from the start.
    EXPECT_EQ(manager->currentDocument(), std::static_pointer_cast<VTLModelDocumentContext>(project));
    EXPECT_EQ(shown(kVTLInspectorDocumentShowRulersKey), settings->value(kVTLInspectorDocumentShowRulersKey));
    manager->bindModelToInspector(image1);

    const QString x = kVTLInspectorMetricsOffsetXKey;
    struct Step
    {
        const char* what;
        std::function<void()> act;
        QString key;
        QVariant expected;  // invalid: nil; the marker: mixed
        bool enabled;
    };
    const QVariant mixed = VTLMultipleValuesMarker();
    const auto bind = [&](const VTLModelObjectPtr& m) { return [&, m] { manager->bindModelToInspector(m); }; };
    const auto unbind = [&](const VTLModelObjectPtr& m) { return [&, m] { manager->unbindModelFromCurrentDocument(m); }; };
    const QList<Step> steps{
        {"one image box", [] {}, x, 10.0, true},
        {"a second with the same x", bind(image2), x, 10.0, true},
        {"a shape with another x", bind(shape), x, mixed, true},
        {"the shape unbound again", unbind(shape), x, 10.0, true},
        {"text colour unclaimed", [] {}, kVTLInspectorTextColorKey, QVariant(), false},
        {"two text boxes of one colour", [&] { manager->bindModelToInspector(text1); manager->bindModelToInspector(text2); },
         kVTLInspectorTextColorKey, text1->valueForKey(kVTLInspectorTextColorKey), true},
        {"the page's background", bind(editor->page), kVTLInspectorPageBackgroundColorKey,
         editor->page->value(kVTLInspectorPageBackgroundColorKey), true},
        {"the last claim on the colour released", [&] { manager->unbindModelFromCurrentDocument(text1); manager->unbindModelFromCurrentDocument(text2); },
         kVTLInspectorTextColorKey, QVariant(), false},
    };
    for (const Step& step : steps) {
        step.act();
        const QVariant value = shown(step.key);
        if (VTLIsMultipleValuesMarker(step.expected))
            EXPECT_TRUE(VTLIsMultipleValuesMarker(value)) << step.what;
        else
            EXPECT_EQ(value, step.expected) << step.what;
        EXPECT_EQ(manager->isEnabledForKey(step.key), step.enabled) << step.what;
    }

    // Binding a bound model again claims nothing.
    const qint32 claims = manager->bindingCountForKey(x);
    manager->bindModelToInspector(image2);
    EXPECT_EQ(manager->bindingCountForKey(x), claims);
    EXPECT_EQ(manager->bindingCountForKey(x), 2);

    // A model's change shows at once; a change in another open project leaves the proxy alone.
    image1->setValue(kVTLInspectorMetricsFrameKey, QRectF(30, 20, 100, 80));
    EXPECT_TRUE(VTLIsMultipleValuesMarker(shown(x)));
    image2->setValue(kVTLInspectorMetricsFrameKey, QRectF(30, 60, 50, 50));
    EXPECT_EQ(shown(x), 30.0);
    const VTLMagazineDocumentPtr other = newProject();
    auto elsewhere = VTLModelObject::create<VTLContentImageBox>();
    elsewhere->setValue(kVTLInspectorMetricsFrameKey, QRectF(30, 0, 10, 10));
    manager->bindModelToInspector(elsewhere, other);
    elsewhere->setValue(kVTLInspectorMetricsFrameKey, QRectF(99, 0, 10, 10));
    EXPECT_EQ(shown(x), 30.0);
    EXPECT_EQ(manager->boundModelsForDocument(other).size(), 1);

    // Closing a project unbinds its models.
    manager->unbindAllModelsFromCurrentDocument();
    EXPECT_TRUE(manager->boundModelObjectsForCurrentDocument().isEmpty());
    EXPECT_FALSE(shown(x).isValid());
    EXPECT_FALSE(manager->isEnabledForKey(x));
}

TEST_F(BindingTest, NilThenAValueShowsTheValueAndEnableFlagsReadNilOnce)
{
    StandInModel::staticClass();
    auto empty = VTLModelObject::create<StandInModel>();
    auto five = VTLModelObject::create<StandInModel>();
    five->setValue(kStandInNumberKey, 5);
    // Never claimed: nil on the first read, NO afterwards.
    const QString flag = QStringLiteral("neverClaimedKeyEnabled");
    EXPECT_FALSE(manager->value(flag).isValid());
    EXPECT_EQ(manager->value(flag), QVariant(false));

    manager->bindModelToInspector(empty, project);
    EXPECT_FALSE(shown(kStandInNumberKey).isValid());
    manager->bindModelToInspector(five, project);
    EXPECT_EQ(shown(kStandInNumberKey), QVariant(5));
    // A model that answers only the bindings shows no tabs.
    endEventLoopIteration();
    EXPECT_TRUE(pane->shown.isEmpty());
    double d = 0;
    EXPECT_TRUE(manager->typesafeCGFloatForKey(kStandInNumberKey, &d));
    EXPECT_EQ(d, 5.0);
    five->setValue(kStandInNumberKey, 6);
    EXPECT_TRUE(VTLIsMultipleValuesMarker(shown(kStandInNumberKey)) || shown(kStandInNumberKey) == QVariant(6));
    empty->setValue(kStandInNumberKey, 7);
    EXPECT_TRUE(VTLIsMultipleValuesMarker(shown(kStandInNumberKey)));
    d = -1;
    EXPECT_FALSE(manager->typesafeCGFloatForKey(kStandInNumberKey, &d));
    EXPECT_EQ(d, -1.0);
}

TEST_F(BindingTest, AStylesListHoldingKeysAloneDisablesOneAndTakesTheOther)
{
    auto text = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    manager->bindModelToInspector(text, project);
    ASSERT_TRUE(manager->isEnabledForKey(kVTLInspectorTextLineSpacingKey));
    const QVariant boxColor = text->valueForKey(kVTLInspectorTextColorKey);

    auto styles = std::make_shared<StandInStylesList>();
    styles->setValue(kVTLInspectorTextLineSpacingKey, 30.0);
    styles->setValue(kVTLInspectorTextColorKey, QColor(Qt::green));
    manager->bindModelToInspector(styles);
    EXPECT_FALSE(shown(kVTLInspectorTextLineSpacingKey).isValid());
    EXPECT_FALSE(manager->isEnabledForKey(kVTLInspectorTextLineSpacingKey));
    EXPECT_EQ(shown(kVTLInspectorTextColorKey), QVariant(QColor(Qt::green)));

    manager->setValue(kVTLInspectorTextColorKey, QColor(Qt::blue));
    EXPECT_EQ(styles->value(kVTLInspectorTextColorKey), QVariant(QColor(Qt::blue)));
    EXPECT_EQ(text->valueForKey(kVTLInspectorTextColorKey), boxColor);

    // Unbound, the box's own values and controls come back.
    manager->unbindModelFromCurrentDocument(styles);
    EXPECT_TRUE(manager->isEnabledForKey(kVTLInspectorTextLineSpacingKey));
    EXPECT_EQ(shown(kVTLInspectorTextColorKey), boxColor);
}

TEST_F(BindingTest, ATextBoxsSelectedParagraphsBindTheParagraphKeysWhileSelected)
{
    auto text = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    manager->bindModelToInspector(text, project);
    const QString margin = kVTLInspectorTextParagraphMarginTopKey;
    // The box binds the key itself; while paragraphs are selected it holds a second claim.
    ASSERT_EQ(manager->claimCountForKey(text, margin), 1u);
    text->setSelectedParagraphs({std::make_shared<VTLContentTextFormat>()});
    EXPECT_EQ(manager->claimCountForKey(text, margin), 2u);
    EXPECT_TRUE(manager->isEnabledForKey(margin));
    text->setSelectedParagraphs({});
    EXPECT_EQ(manager->claimCountForKey(text, margin), 1u);
    EXPECT_EQ(manager->bindingCountForKey(margin), 1);

    // Unbinding leaves no claim of the box behind, selected paragraphs or not.
    text->setSelectedParagraphs({std::make_shared<VTLContentTextFormat>()});
    manager->unbindModelFromCurrentDocument(text);
    EXPECT_EQ(manager->claimCountForKey(text, margin), 0u);
    EXPECT_EQ(manager->bindingCountForKey(margin), 0);
    EXPECT_FALSE(manager->isEnabledForKey(margin));
    EXPECT_FALSE(shown(margin).isValid());
    // Its later selections reach the manager no more.
    text->setSelectedParagraphs({});
    EXPECT_EQ(manager->bindingCountForKey(margin), 0);
}

TEST_F(BindingTest, AnEditOfTwoHundredBoxesReadsEachBoxTwiceAtMostAndTheirSelectionChoosesTabsOnce)
{
    CountingBox::staticClass();
    QList<std::shared_ptr<CountingBox>> boxes;
    for (int i = 0; i < 200; ++i)
        boxes << place<CountingBox>(QRectF(10, 10 + i, 20, 20));
    manager->bindModelToInspector(editor->page, project);
    endEventLoopIteration();
    pane->shown.clear();
    const int choices = manager->tabChoicesMade();
    for (const auto& box : boxes)
        manager->bindModelToInspector(box);
    endEventLoopIteration();
    EXPECT_EQ(manager->tabChoicesMade(), choices + 1);
    ASSERT_EQ(pane->shown.size(), 1);
    EXPECT_EQ(pane->shown.first().keys(), QStringList{kVTLInspectorViewControllerItemArrange});

    for (const auto& box : boxes)
        box->reads = 0;
    manager->setValue(kVTLInspectorMetricsOffsetXKey, 55.0);
    for (const auto& box : boxes) {
        EXPECT_LE(box->reads, 2);
        EXPECT_EQ(box->frame().x(), 55.0);
    }
    EXPECT_EQ(shown(kVTLInspectorMetricsOffsetXKey), QVariant(55.0));
}

// A value set on each of 200 bound boxes in turn, forwards and then backwards (as an operation
// or a script sets them): the shown value is mixed until the last box, then the value; each change
// reads a few boxes, not all the others, and the unchanged width it reports reads none.
TEST_F(BindingTest, AValueSetOnTwoHundredBoxesOneByOneReadsAFewBoxesPerChange)
{
    CountingBox::staticClass();
    QList<std::shared_ptr<CountingBox>> boxes;
    for (int i = 0; i < 200; ++i)
        boxes << place<CountingBox>(QRectF(10, 10 + i, 20, 20));
    for (const auto& box : boxes)
        manager->bindModelToInspector(box);
    endEventLoopIteration();
    ASSERT_EQ(shown(kVTLInspectorMetricsOffsetXKey), QVariant(10.0));

    for (const bool backwards : {false, true}) {
        const double x = backwards ? 70 : 40;
        for (const auto& box : boxes)
            box->reads = box->widthReads = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            boxes[backwards ? boxes.size() - 1 - i : i]->setValue(kVTLInspectorMetricsOffsetXKey, x);
            if (i == 0 || i == boxes.size() - 2)
                EXPECT_TRUE(VTLIsMultipleValuesMarker(shown(kVTLInspectorMetricsOffsetXKey))) << "backwards " << backwards << ", box " << i;
        }
        EXPECT_EQ(shown(kVTLInspectorMetricsOffsetXKey), QVariant(x)) << "backwards " << backwards;
        // The width, which a move reports unchanged, is not read over all boxes at each change.
        int reads = 0, widthReads = 0;
        for (const auto& box : boxes) {
            reads += box->reads;
            widthReads += box->widthReads;
        }
        EXPECT_LE(reads, 4 * boxes.size()) << "backwards " << backwards;
        EXPECT_LE(widthReads, 4 * boxes.size()) << "backwards " << backwards;
    }
}

// 199 of 200 bound boxes unbound together (a selection that goes): the shown value is read again
// once over what stays bound, not once per box that goes; the tabs are chosen once.
TEST_F(BindingTest, BoxesUnboundTogetherAreReadAgainOnceForWhatStays)
{
    CountingBox::staticClass();
    QList<std::shared_ptr<CountingBox>> boxes;
    boxes << place<CountingBox>(QRectF(30, 10, 20, 20));
    for (int i = 1; i < 200; ++i)
        boxes << place<CountingBox>(QRectF(10, 10 + i, 20, 20));
    for (const auto& box : boxes)
        manager->bindModelToInspector(box);
    endEventLoopIteration();
    ASSERT_TRUE(VTLIsMultipleValuesMarker(shown(kVTLInspectorMetricsOffsetXKey)));
    const int choices = manager->tabChoicesMade();
    for (const auto& box : boxes)
        box->reads = 0;

    QList<VTLModelObjectPtr> going(boxes.begin(), boxes.end() - 1);
    going << boxes.first();  // named twice, unbound once
    manager->unbindModels(going, project);
    EXPECT_EQ(shown(kVTLInspectorMetricsOffsetXKey), QVariant(10.0));
    EXPECT_EQ(manager->bindingCountForKey(kVTLInspectorMetricsOffsetXKey), 1);
    EXPECT_EQ(manager->boundContentElementsForCurrentDocument(), QList<VTLModelObjectPtr>{boxes.last()});
    EXPECT_LE(boxes.last()->reads, 1);
    endEventLoopIteration();
    EXPECT_EQ(manager->tabChoicesMade(), choices + 1);

    // The gone boxes' changes reach the inspector no more; the last one's still do.
    boxes.first()->setValue(kVTLInspectorMetricsOffsetXKey, 99.0);
    EXPECT_EQ(shown(kVTLInspectorMetricsOffsetXKey), QVariant(10.0));
    boxes.last()->setValue(kVTLInspectorMetricsOffsetXKey, 12.0);
    EXPECT_EQ(shown(kVTLInspectorMetricsOffsetXKey), QVariant(12.0));
    manager->unbindModels({boxes.last()}, project);
    EXPECT_FALSE(shown(kVTLInspectorMetricsOffsetXKey).isValid());
    EXPECT_FALSE(manager->isEnabledForKey(kVTLInspectorMetricsOffsetXKey));
}

namespace {

// Asks, while it is written, what text editing would ask: is the inspector writing now?
class AskingModel : public StandInModel
{
public:
    void setValue(const QString& key, const QVariant& value) override
    {
        answers << VTLTextEditingInspectorIsSettingValue(document());
        StandInModel::setValue(key, value);
    }
    QList<bool> answers;
};

} // namespace

TEST_F(BindingTest, TextEditingHearsThatTheInspectorIsWritingAndSlidersUpdateLive)
{
    auto asking = std::make_shared<AskingModel>();
    asking->setDocument(project);
    manager->bindModelToInspector(asking, project);
    asking->setValue(kStandInNumberKey, 1);
    manager->setValue(kStandInNumberKey, 2);
    EXPECT_EQ(asking->answers, (QList<bool>{false, true}));
    EXPECT_FALSE(VTLTextEditingInspectorIsSettingValue(project));

    // A slider bound to this manager updates the boxes live through the key their position
    // follows; a slider bound elsewhere is not this manager's.
    auto box = place<VTLContentShapeBox>(QRectF(10, 20, 40, 40));
    manager->bindModelToInspector(box);
    const auto post = [&](const QString& name, const VTLKeyValueObjectPtr& target) {
        VTLNotificationCenter::defaultCenter().post(
            name, nullptr,
            {{VTLInspectorContinousBoundSliderNotificationUserInfoObjectKey, VTLVariantFromObject(target)},
             {VTLInspectorContinousBoundSliderNotificationUserInfoKeyPathKey, kVTLInspectorMetricsOffsetXKey}});
    };
    post(VTLInspectorContinousBoundSliderWillBeginDraggingNotification, box);
    EXPECT_FALSE(box->isKeyInLiveUpdate(kVTLInspectorMetricsFrameKey));
    post(VTLInspectorContinousBoundSliderWillBeginDraggingNotification, manager);
    EXPECT_TRUE(box->isKeyInLiveUpdate(kVTLInspectorMetricsFrameKey));
    post(VTLInspectorContinousBoundSliderDidFinishDraggingNotification, manager);
    EXPECT_FALSE(box->isKeyInLiveUpdate(kVTLInspectorMetricsFrameKey));
}

TEST_F(BindingTest, AKeyASubclassSwitchesOffIsNotBound)
{
    // Boxes offer "metricsConstrainProportions"; subarticle boxes switch it off.
    auto box = place<VTLContentShapeBox>(QRectF(10, 20, 40, 40));
    auto subarticle = place<VTLContentSubarticleBox>(QRectF(60, 20, 40, 40));
    manager->bindModelToInspector(box, project);
    manager->bindModelToInspector(subarticle);
    EXPECT_EQ(manager->claimCountForKey(box, kVTLInspectorMetricsConstrainProportionsActiveKey), 1u);
    EXPECT_EQ(manager->claimCountForKey(subarticle, kVTLInspectorMetricsConstrainProportionsActiveKey), 0u);
    EXPECT_EQ(manager->claimCountForKey(subarticle, kVTLInspectorContentSubarticleAnimationKey), 1u);
}
