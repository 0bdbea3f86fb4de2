/*
 * Checks the key-value layer of model objects: merging key tables along the class hierarchy,
 * checking and converting values as they are set, following key paths, and reporting changes to
 * observers. The tests work on Item and on Derived, which alters what it inherits, and the fixture
 * prepares both classes before each test. Reports arrive during the call that sets the value, so
 * the tests look at their recorded changes right after it, without waiting. An observation lasts
 * as long as its handle is active, so the handles are kept in local variables.
 */
#include "VTLModelTestSupport.h"

#include <gtest/gtest.h>

using namespace VTLModelTest;

namespace {

// A subclass that changes an inherited default and stops storing an inherited key.
class Derived : public Item
{
public:
    // The table is built on the first call and is the same object from then on, which lets the
    // tests compare classes by address.
    static const VTLKeyValueClass& staticClass()
    {
        // Declaring "title" again replaces the inherited default, and the last list names the
        // inherited keys that are no longer stored. The capital in "Zeta" matters to the order
        // check: by character code Z (90) would come before the v of "visible" (118), while
        // without regard to case it comes after.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestDerivedItem"),
            &Item::staticClass(),
            [] { return std::make_shared<Derived>(); },
            {VTLKey(QStringLiteral("title"), VTLValueType::String).stored().announced().defaultValue(QStringLiteral("Derived")),
             VTLKey(QStringLiteral("Zeta"), VTLValueType::Double).stored()},
            {QStringLiteral("payload")},
        });
        return cls;
    }
    // Hands its own class up to Item, so that the object answers with this table and not with
    // Item's.
    Derived() : Item(staticClass()) {}
};

// Keeps the order of storedKeys(), because that order is itself under test.
QStringList storedKeyNames(const VTLKeyValueClass& cls)
{
    QStringList names;
    for (const VTLKeyInfo* info : cls.storedKeys())
        names.append(info->key);
    return names;
}

} // namespace

class VTLKeyValueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerTestClasses();
        // The table is built on first use, so this call makes sure it exists before a test looks
        // the class up by name.
        Derived::staticClass();
    }
};

TEST_F(VTLKeyValueTest, KeyTablesMergeAlongTheClassHierarchy)
{
    const QStringList itemKeys = storedKeyNames(Item::staticClass());
    const QStringList derivedKeys = storedKeyNames(Derived::staticClass());
    EXPECT_TRUE(itemKeys.contains(QStringLiteral("payload")));
    EXPECT_FALSE(derivedKeys.contains(QStringLiteral("payload")));
    // Derived does not exclude "summary" itself; the key is missing because it is not stored
    // further up either.
    EXPECT_FALSE(derivedKeys.contains(QStringLiteral("summary")));
    // Sorted case-insensitively: "visible" < "Zeta".
    EXPECT_EQ(derivedKeys.mid(derivedKeys.size() - 2), (QStringList{"visible", "Zeta"}));
    EXPECT_LT(derivedKeys.indexOf("children"), derivedKeys.indexOf("identifier"));

    auto derived = VTLModelObject::create<Derived>();
    EXPECT_EQ(derived->value(QStringLiteral("title")), QVariant("Derived"));  // the subclass default wins
    EXPECT_TRUE(derived->isKindOf(Item::staticClass()));
    EXPECT_TRUE(derived->isKindOf(QStringLiteral("VTLTreeModelObject")));
    // The relation goes one way: a Derived is an Item, but a plain Item is not a Derived.
    EXPECT_FALSE(makeItem()->isKindOf(Derived::staticClass()));
    EXPECT_EQ(VTLKeyValueClass::named(QStringLiteral("VTLTestDerivedItem")), &Derived::staticClass());
    // Looking up by name and by the object's class both lead to the one table, not to an equal
    // copy.
    EXPECT_EQ(VTLKeyValueClass::fromClass(derived->vtlClass()), &Derived::staticClass());
    EXPECT_FALSE(VTLKeyValueClass::named(QStringLiteral("NoSuchClass")));
}

TEST_F(VTLKeyValueTest, ValuesAreCheckedAgainstTheirDeclaredTypes)
{
    auto item = makeItem(QStringLiteral("t"));
    item->setValue(QStringLiteral("title"), 42);  // refused: not a string
    EXPECT_EQ(item->value(QStringLiteral("title")), QVariant("t"));
    item->setValue(QStringLiteral("count"), 2.0);  // a whole number fits an integer key
    EXPECT_EQ(item->value(QStringLiteral("count")), QVariant(qint64(2)));
    // Refused and not rounded, because 2.5 has a fraction; the 2 set before stays.
    item->setValue(QStringLiteral("count"), 2.5);
    EXPECT_EQ(item->value(QStringLiteral("count")), QVariant(qint64(2)));
    // A number is accepted for a boolean key and read back as a bool: 0 becomes false.
    item->setValue(QStringLiteral("visible"), 0);
    EXPECT_EQ(item->value(QStringLiteral("visible")), QVariant(false));
    // An integer rectangle is converted, so the value read back holds a QRectF.
    item->setValue(QStringLiteral("frame"), QRect(1, 2, 3, 4));
    EXPECT_EQ(item->value(QStringLiteral("frame")), QVariant(QRectF(1, 2, 3, 4)));
    item->setValue(QStringLiteral("link"), VTLVariantFromObject(makeItem()));  // not a path
    EXPECT_FALSE(item->value(QStringLiteral("link")).isValid());
    item->setValue(QStringLiteral("title"), QVariant());  // nil is always accepted
    EXPECT_FALSE(item->value(QStringLiteral("title")).isValid());
}

TEST_F(VTLKeyValueTest, KeyPathsReadAndWriteThroughObjectsAndDictionaries)
{
    auto outer = makeItem(QStringLiteral("outer"));
    auto inner = makeItem(QStringLiteral("inner"));
    outer->setValue(QStringLiteral("anything"), VTLVariantFromObject(inner));
    EXPECT_EQ(outer->valueForKeyPath(QStringLiteral("anything.title")), QVariant("inner"));
    // The steps before the last one find the object, and the last key is set on it, so `inner`
    // itself changes.
    outer->setValueForKeyPath(QStringLiteral("anything.title"), QStringLiteral("changed"));
    EXPECT_EQ(inner->title(), QStringLiteral("changed"));

    inner->setValue(QStringLiteral("anything"), QVariantMap{{"deep", QVariantMap{{"leaf", 3}}}});
    // Goes from outer to inner by the first "anything", to the map by the second, then through
    // "deep" to "leaf", which is 3. Objects and maps can be mixed in one path.
    EXPECT_EQ(outer->valueForKeyPath(QStringLiteral("anything.anything.deep.leaf")), QVariant(3));
    // A string has no keys to go on with, so the path answers an invalid value.
    EXPECT_FALSE(outer->valueForKeyPath(QStringLiteral("title.nothing")).isValid());
}

TEST_F(VTLKeyValueTest, ObservationsReportSettingsDependentsAndEndWithTheirHandle)
{
    auto item = makeItem(QStringLiteral("a"));
    QList<VTLKeyValueChange> titleChanges;
    QList<VTLKeyValueChange> summaryChanges;
    // VTLObserveOption::Initial calls the observer once within observe(), before any change. The
    // summary observation below goes without it and starts out empty.
    VTLKeyValueObservation title = item->observe(
        QStringLiteral("title"), [&](const VTLKeyValueChange& c) { titleChanges.append(c); }, VTLObserveOption::Initial);
    VTLKeyValueObservation summary =
        item->observe(QStringLiteral("summary"), [&](const VTLKeyValueChange& c) { summaryChanges.append(c); });
    ASSERT_EQ(titleChanges.size(), 1);  // the initial report
    EXPECT_EQ(titleChanges[0].newValue, QVariant("a"));

    // "summary" is made up of title and extra with a slash between them, so each of these two
    // lines changes it: "a/" to "b/", then "b/" to "b/x". The title observer hears of the first
    // line alone.
    item->setValue(QStringLiteral("title"), QStringLiteral("b"));
    item->setValue(QStringLiteral("extra"), QStringLiteral("x"));
    ASSERT_EQ(titleChanges.size(), 2);
    EXPECT_EQ(titleChanges[1].kind, VTLKeyValueChange::Kind::Setting);
    EXPECT_EQ(titleChanges[1].oldValue, QVariant("a"));
    EXPECT_EQ(titleChanges[1].newValue, QVariant("b"));
    EXPECT_EQ(titleChanges[1].object, item.get());
    ASSERT_EQ(summaryChanges.size(), 2);
    EXPECT_EQ(summaryChanges[0].oldValue, QVariant("a/"));
    EXPECT_EQ(summaryChanges[1].newValue, QVariant("b/x"));

    title.reset();
    EXPECT_FALSE(title.isActive());
    item->setValue(QStringLiteral("title"), QStringLiteral("c"));
    EXPECT_EQ(titleChanges.size(), 2);

    // An observer may end its own observation while being called; handles outlive their object.
    int calls = 0;
    // Declared before observe() is called, so that the lambda can capture the handle it is going
    // to reset.
    VTLKeyValueObservation self;
    self = item->observe(QStringLiteral("count"), [&](const VTLKeyValueChange&) {
        ++calls;
        self.reset();
    });
    item->setValue(QStringLiteral("count"), 1);
    item->setValue(QStringLiteral("count"), 2);
    // The second setting finds no observer any more, so the count stays at 1.
    EXPECT_EQ(calls, 1);
    VTLKeyValueObservation outliving = item->observe(QStringLiteral("count"), [](const VTLKeyValueChange&) {});
    EXPECT_TRUE(outliving.isActive());
    // Releases the object while a handle is still there; the handle turns inactive, and resetting
    // it afterwards is harmless.
    item.reset();
    EXPECT_FALSE(outliving.isActive());
    outliving.reset();
}

TEST_F(VTLKeyValueTest, KeyPathObservationsFollowReplacedObjects)
{
    auto outer = makeItem(QStringLiteral("outer"));
    auto first = makeItem(QStringLiteral("first"));
    auto second = makeItem(QStringLiteral("second"));
    outer->setValue(QStringLiteral("anything"), VTLVariantFromObject(first));
    QList<VTLKeyValueChange> changes;
    VTLKeyValueObservation observation =
        outer->observe(QStringLiteral("anything.title"), [&](const VTLKeyValueChange& c) { changes.append(c); });

    first->setValue(QStringLiteral("title"), QStringLiteral("first 2"));
    // Swapping the object in the middle of the path counts as a change of the value at its end:
    // the report goes from "first 2" to "second", though neither title was set here.
    outer->setValue(QStringLiteral("anything"), VTLVariantFromObject(second));
    first->setValue(QStringLiteral("title"), QStringLiteral("detached"));  // no longer on the path
    second->setValue(QStringLiteral("title"), QStringLiteral("second 2"));

    // Three reports from four settings: first's title, the swap and second's title. The setting on
    // the detached object adds none.
    ASSERT_EQ(changes.size(), 3);
    // A report names the whole path and the object where the path starts, not the inner object
    // whose title changed.
    EXPECT_EQ(changes[0].key, QStringLiteral("anything.title"));
    EXPECT_EQ(changes[0].object, outer.get());
    EXPECT_EQ(changes[0].newValue, QVariant("first 2"));
    EXPECT_EQ(changes[1].oldValue, QVariant("first 2"));
    EXPECT_EQ(changes[1].newValue, QVariant("second"));
    EXPECT_EQ(changes[2].newValue, QVariant("second 2"));
    observation.reset();
    second->setValue(QStringLiteral("title"), QStringLiteral("quiet"));
    EXPECT_EQ(changes.size(), 3);
}
