// The binding helpers on the inspector's real controls bound to a real box: each control's "value"
// binding names the manager and its key, a view tree lists its controls' keys, and a value pushed
// through a control's binding edits the box as one step.
#include "inspector/VTLInspectorTestSupport.h"

#include "content/VTLContentImageBox.h"
#include "foundation/VTLBindings.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorValueTransformers.h"

using namespace VTLInspectorTest;

namespace {

using InspectorBindingHelpersTest = InspectorFixture;

} // namespace

TEST_F(InspectorBindingHelpersTest, RealControlsAnswerTheirBindingAndPushValuesBackToTheBox)
{
    auto box = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    manager->bindModelToInspector(box, project);
    endEventLoopIteration();

    const struct
    {
        QString element, control, key;
        QVariant pushed;
    } rows[] = {
        {kVTLInspectorViewElementArrange, QStringLiteral("viewElementBinding1_x"), kVTLInspectorMetricsOffsetXKey, 150.0},
        {kVTLInspectorViewElementOpacity, QStringLiteral("opacityField"), kVTLInspectorMetricsOpacityKey, 0.25},
        {kVTLInspectorViewElementLink, QStringLiteral("linkURLTextField"), kVTLInspectorLinkURLKey, QStringLiteral("https://a.example/")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control.toStdString());
        std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(row.element, {}, manager));
        ASSERT_TRUE(element);
        auto* control = element->findChild<QWidget*>(row.control);
        ASSERT_TRUE(control);

        VTLKeyValueObjectPtr observed, target;
        QString keyPath, targetKey;
        ASSERT_TRUE(VTLBindingsInfoForKey(control, QStringLiteral("value"), &observed, &keyPath, &target, &targetKey));
        EXPECT_EQ(observed, manager);
        EXPECT_EQ(keyPath, row.key);
        EXPECT_EQ(target, manager);
        EXPECT_EQ(targetKey, row.key);
        EXPECT_EQ(VTLBindingsSourceObjectForBindingOfKey(control, QStringLiteral("value")), manager);
        EXPECT_FALSE(VTLBindingsHasBindingForKey(control, QStringLiteral("nothing")));
        // The element's tree lists its controls' keys; the element itself has no binding of its own.
        EXPECT_TRUE(VTLBindingsAllBindingsForViewsAndAllSubViews(element.get()).contains(row.key));
        EXPECT_TRUE(VTLBindingsExposedBindings(element.get()).isEmpty());

        // Pushed through the binding (no transformer): the box takes it, as one step.
        const int before = int(steps().size());
        VTLBindingsPropagateValue(control, row.pushed, QStringLiteral("value"));
        endEventLoopIteration();
        EXPECT_EQ(box->value(row.key), row.pushed);
        EXPECT_EQ(int(steps().size()), before + 1);
    }

    // Dotted names through the box: a component the box does not have answers no.
    VTLKeyValueObjectPtr target;
    QString key;
    EXPECT_TRUE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(box, kVTLInspectorMetricsOpacityKey, &target, &key));
    EXPECT_EQ(target, box);
    for (const QString& path : {QStringLiteral("nope.opacity"), QStringLiteral("metricsOpacity."), QStringLiteral("..")})
        EXPECT_FALSE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(box, path, &target, &key)) << path.toStdString();
}

TEST_F(InspectorBindingHelpersTest, AnEditedControlWritesThroughItsBinding)
{
    auto box = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    manager->bindModelToInspector(box, project);
    endEventLoopIteration();
    std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(kVTLInspectorViewElementArrange, {}, manager));
    ASSERT_TRUE(element);
    auto* field = element->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding1_x"));
    ASSERT_TRUE(field);

    // A transformer on the control's binding is applied in reverse on the way to the box.
    VTLInspectorRegisterValueTransformers();
    std::optional<VTLBindingInfo> info = VTLBindingsInfo(field, QStringLiteral("value"));
    ASSERT_TRUE(info);
    info->options.insert(kVTLBindingValueTransformerNameOption, QStringLiteral("VTLAngleValueTransformer"));
    VTLBindingsSetInfo(field, QStringLiteral("value"), *info);
    emit field->valueCommitted(725.0);  // degrees folded into [0, 360) by the reverse transformation
    endEventLoopIteration();
    EXPECT_EQ(box->value(kVTLInspectorMetricsOffsetXKey), QVariant(5.0));
}

TEST_F(InspectorBindingHelpersTest, TheProjectKeepsItsInspectorManager)
{
    EXPECT_EQ(project->inspectorManager(), manager);
    const VTLMagazineDocumentPtr other = newProject();
    const auto otherManager = VTLInspectorMakeManagerForDocument(other);
    EXPECT_EQ(other->inspectorManager(), otherManager);
    EXPECT_NE(otherManager, manager);
}
