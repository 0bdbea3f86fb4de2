/*
 * Checks that a class registry keeps one object per name and that operations set on a superclass
 * are found through its subclasses. One test registers a base and a derived class, then probes
 * lookup, repeated registration, ancestry and operations on the same two objects, so later steps
 * build on earlier ones.
 */
#include "platform/VTLClassRegistry.h"

#include <gtest/gtest.h>

TEST(VTLClassRegistry, RegistersByNameWithInheritedOperations)
{
    VTLClassRegistry registry;
    VTLClass* base = registry.registerClass("Base");
    VTLClass* derived = registry.registerClass("Derived", base);
    ASSERT_TRUE(base && derived);
    EXPECT_EQ(registry.classNamed("Derived"), derived);
    EXPECT_EQ(registry.classNamed("Unknown"), nullptr);
    EXPECT_EQ(registry.classNamed(""), nullptr);
    EXPECT_EQ(registry.registerClass(""), nullptr);

    // A name means one class: the same registration answers it again, a different superclass fails.
    EXPECT_EQ(registry.registerClass("Derived", base), derived);
    EXPECT_EQ(registry.registerClass("Derived"), nullptr);

    EXPECT_TRUE(derived->isSubclassOfClass(base));
    EXPECT_TRUE(derived->isSubclassOfClass(derived));
    EXPECT_FALSE(base->isSubclassOfClass(derived));
    EXPECT_FALSE(base->isSubclassOfClass(nullptr));

    base->setOperation("answer", std::function<int()>([] { return 1; }));
    // Asserted because the next line dereferences the result.
    ASSERT_NE(derived->operation<std::function<int()>>("answer"), nullptr);
    EXPECT_EQ((*derived->operation<std::function<int()>>("answer"))(), 1);
    EXPECT_FALSE(derived->definesOperation("answer"));
    EXPECT_TRUE(derived->respondsToOperation("answer"));
    // A value of another type is not answered as T.
    EXPECT_EQ(derived->operation<std::function<QString()>>("answer"), nullptr);
    // Setting it on the subclass shadows the inherited value there only: derived now answers 2,
    // base still 1.
    derived->setOperation("answer", std::function<int()>([] { return 2; }));
    EXPECT_EQ((*derived->operation<std::function<int()>>("answer"))(), 2);
    EXPECT_EQ((*base->operation<std::function<int()>>("answer"))(), 1);

    // The refused registrations must have left no entry behind.
    EXPECT_EQ(registry.allClasses(), (QList<VTLClassRef>{base, derived}));
}
