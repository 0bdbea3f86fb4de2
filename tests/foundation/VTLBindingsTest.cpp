#include "foundation/VTLBindings.h"

#include "foundation/VTLValueTransformer.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

const VTLKeyValueClass& nodeClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLBindingsTestNode"),
        nullptr,
        [] { return std::make_shared<VTLKeyValueObject>(nodeClass()); },
        {VTLKey(QStringLiteral("child"), VTLValueType::Object), VTLKey(QStringLiteral("title"), VTLValueType::String),
         VTLKey(QStringLiteral("label"), VTLValueType::String).affectedBy({QStringLiteral("title")}),
         // A cycle: each affects the other.
         VTLKey(QStringLiteral("north"), VTLValueType::String).affectedBy({QStringLiteral("south")}),
         VTLKey(QStringLiteral("south"), VTLValueType::String).affectedBy({QStringLiteral("north")}),
         VTLKey(QStringLiteral("amount"), VTLValueType::Double)},
        {}});
    return cls;
}

} // namespace

TEST(VTLBindings, ComplianceAffectingKeysAndResolving)
{
    VTLKeyValueObjectPtr root = nodeClass().create();
    VTLKeyValueObjectPtr child = nodeClass().create();
    root->setValue(QStringLiteral("child"), VTLVariantFromObject(child));

    EXPECT_TRUE(VTLBindingsObjectIsKVCCompliantForKey(nullptr, QStringLiteral("anything")));
    EXPECT_TRUE(VTLBindingsObjectIsKVCCompliantForKey(root.get(), QStringLiteral("title")));
    EXPECT_FALSE(VTLBindingsObjectIsKVCCompliantForKey(root.get(), QStringLiteral("nope")));
    EXPECT_EQ(*VTLBindingsKeyPathsInObjectAffectingKey(root.get(), QStringLiteral("label")), QStringList({"title"}));
    EXPECT_FALSE(VTLBindingsKeyPathsInObjectAffectingKey(root.get(), QString()).has_value());

    VTLKeyValueObjectPtr target;
    QString key;
    ASSERT_TRUE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(root, QStringLiteral("child.title"), &target, &key));
    EXPECT_EQ(target, child);
    EXPECT_EQ(key, QStringLiteral("title"));
    ASSERT_TRUE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(root, QStringLiteral("title"), &target, &key));
    EXPECT_EQ(target, root);
    EXPECT_FALSE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(root, QStringLiteral("child.nope"), &target, &key));
    EXPECT_FALSE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(root, QStringLiteral("nope.title"), &target, &key));
}

TEST(VTLBindings, PathsFromStoredFilesNeverResolveWhenMalformedAndCyclesEnd)
{
    VTLKeyValueObjectPtr root = nodeClass().create();
    root->setValue(QStringLiteral("child"), VTLVariantFromObject(nodeClass().create()));
    VTLKeyValueObjectPtr target;
    QString key;
    for (const char* path : {"", ".", "..", "child.", ".title", "child..title", "title.child", "child.child.title",
                             "child.title.length", "\u00e9t\u00e9", "child.nope.title"}) {
        EXPECT_FALSE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(root, QString::fromUtf8(path), &target, &key)) << path;
        EXPECT_FALSE(VTLBindingsProxyKeysInKeyPathsSafeBind(root, QString::fromUtf8(path), root, QStringLiteral("title"))) << path;
    }
    EXPECT_FALSE(VTLBindingsResolveKeyPathIntoTargetObjectAndKey(nullptr, QStringLiteral("title"), &target, &key));

    // Observing one of two keys that affect each other reports a change of the other, once.
    int reports = 0;
    VTLKeyValueObservation observation = root->observe(QStringLiteral("north"), [&](const VTLKeyValueChange&) { ++reports; });
    root->setValue(QStringLiteral("south"), QStringLiteral("x"));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(*VTLBindingsKeyPathsInObjectAffectingKey(root.get(), QStringLiteral("north")), QStringList({"south"}));
}

TEST(VTLBindings, BindingThroughDottedNamesFollowsTheSourceAndPropagatesBackThroughTheTransformer)
{
    // Doubles forwards, halves back.
    VTLValueTransformer::registerValueTransformerWithName(
        QStringLiteral("VTLBindingsTestDouble"), QStringLiteral("NSNumber"), [](const QVariant& v) { return QVariant(v.toDouble() * 2); },
        [](const QVariant& v) { return QVariant(v.toDouble() / 2); });
    VTLKeyValueObjectPtr view = nodeClass().create();
    VTLKeyValueObjectPtr part = nodeClass().create();
    view->setValue(QStringLiteral("child"), VTLVariantFromObject(part));
    VTLKeyValueObjectPtr model = nodeClass().create();
    model->setValue(QStringLiteral("amount"), 4);

    ASSERT_TRUE(VTLBindingsProxyKeysInKeyPathsSafeBind(view, QStringLiteral("child.amount"), model, QStringLiteral("amount"),
                                                       {{kVTLBindingValueTransformerNameOption, QStringLiteral("VTLBindingsTestDouble")}}));
    EXPECT_EQ(part->value(QStringLiteral("amount")).toDouble(), 8);
    model->setValue(QStringLiteral("amount"), 5);
    EXPECT_EQ(part->value(QStringLiteral("amount")).toDouble(), 10);
    EXPECT_TRUE(VTLBindingsHasBindingForKey(part.get(), QStringLiteral("amount")));
    EXPECT_FALSE(VTLBindingsHasBindingForKey(part.get(), QString()));
    EXPECT_EQ(VTLBindingsSourceObjectForBindingOfKey(part.get(), QStringLiteral("amount")), model);
    // A binding is a key the object answers to.
    EXPECT_TRUE(VTLBindingsObjectIsKVCCompliantForKey(part.get(), QStringLiteral("amount")));

    // Typed into the bound object: back to the model, reverse-transformed.
    VTLBindingsPropagateValue(part.get(), 30, QStringLiteral("amount"));
    EXPECT_EQ(model->value(QStringLiteral("amount")).toDouble(), 15);
    EXPECT_EQ(part->value(QStringLiteral("amount")).toDouble(), 30);
    // Without a transformer the value goes as it is; without a binding nothing happens.
    VTLBindingInfo plain;
    plain.observedObject = model;
    plain.observedKeyPath = QStringLiteral("child.title");
    model->setValue(QStringLiteral("child"), VTLVariantFromObject(nodeClass().create()));
    VTLBindingsSetInfo(part.get(), QStringLiteral("title"), plain);
    VTLBindingsPropagateValue(part.get(), QStringLiteral("Cover"), QStringLiteral("title"));
    EXPECT_EQ(model->valueForKeyPath(QStringLiteral("child.title")).toString(), QStringLiteral("Cover"));
    VTLBindingsPropagateValue(part.get(), QStringLiteral("Lost"), QStringLiteral("nothing"));
    VTLKeyValueObjectPtr observed, bindingTarget;
    QString keyPath, targetKey;
    ASSERT_TRUE(VTLBindingsInfoForKey(part.get(), QStringLiteral("title"), &observed, &keyPath, &bindingTarget, &targetKey));
    EXPECT_EQ(observed, model);
    EXPECT_EQ(keyPath, QStringLiteral("child.title"));
    EXPECT_EQ(bindingTarget, VTLObjectFromVariant(model->value(QStringLiteral("child"))));
    EXPECT_EQ(targetKey, QStringLiteral("title"));

    VTLBindingsProxyKeysInKeyPathsSafeUnbind(view, QStringLiteral("child.amount"));
    model->setValue(QStringLiteral("amount"), 1);
    EXPECT_EQ(part->value(QStringLiteral("amount")).toDouble(), 30);
    EXPECT_FALSE(VTLBindingsHasBindingForKey(part.get(), QStringLiteral("amount")));

    // A binding never keeps its model, and a gone owner's bindings are not answered.
    const void* address = part.get();
    part.reset();
    view->setValue(QStringLiteral("child"), QVariant());
    EXPECT_FALSE(VTLBindingsHasBindingForKey(address, QStringLiteral("title")));
}

TEST(VTLBindings, TheBindingsOfAViewTreeAreItsDescendantsOnes)
{
    VTLKeyValueObjectPtr model = nodeClass().create();
    auto info = [&](const QString& keyPath) {
        VTLBindingInfo i;
        i.observedObject = model;
        i.observedKeyPath = keyPath;
        return i;
    };
    auto* top = new QWidget;
    auto* row = new QWidget(top);
    auto* field = new QWidget(row);
    VTLBindingsSetInfo(top, QStringLiteral("value"), info(QStringLiteral("own")));
    VTLBindingsSetInfo(row, QStringLiteral("hidden"), info(QStringLiteral("rowHidden")));
    VTLBindingsSetInfo(field, QStringLiteral("value"), info(QStringLiteral("title")));
    VTLBindingsSetInfo(field, QStringLiteral("enabled"), info(QStringLiteral("titleEnabled")));
    EXPECT_EQ(VTLBindingsAllBindingsForViewsAndAllSubViews(top), (QSet<QString>{"rowHidden", "title", "titleEnabled"}));
    EXPECT_EQ(VTLBindingsAllBindingsForViewsAndAllSubViews(field), QSet<QString>());
    // A view's bindings go with it.
    const void* gone = field;
    delete field;
    EXPECT_TRUE(VTLBindingsExposedBindings(gone).isEmpty());
    EXPECT_EQ(VTLBindingsAllBindingsForViewsAndAllSubViews(top), QSet<QString>{"rowHidden"});
    delete top;
}
