#include "foundation/VTLBindings.h"

#include <gtest/gtest.h>

namespace {

const VTLKeyValueClass& nodeClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLBindingsTestNode"),
        nullptr,
        [] { return std::make_shared<VTLKeyValueObject>(nodeClass()); },
        {VTLKey(QStringLiteral("child"), VTLValueType::Object), VTLKey(QStringLiteral("title"), VTLValueType::String),
         VTLKey(QStringLiteral("label"), VTLValueType::String).affectedBy({QStringLiteral("title")})},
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
