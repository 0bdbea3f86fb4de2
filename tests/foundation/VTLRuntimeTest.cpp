/*
 * Covers the runtime layer: a class registry with hierarchy queries, values and counters attached
 * to objects, relative date texts, named value transformers, provider and consumer managers,
 * delegates and weak references. The tests register their own classes under distinct names and
 * pass small objects of those classes to the managers, then check which class answered.
 * Registrations go into shared registries, so a name used by one test is visible to later ones in
 * the same process. The delegate and weak reference tests instead destroy the target midway and
 * check that the links answer null.
 */
#include "foundation/VTLAssociatedDelegate.h"
#include "foundation/VTLConsumerRegistry.h"
#include "foundation/VTLProviderRegistry.h"
#include "foundation/VTLRuntime.h"
#include "foundation/VTLRuntimeDates.h"
#include "foundation/VTLValueTransformer.h"
#include "foundation/VTLWeakReference.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

VTLClass* classNamed(const QString& name, VTLClassRef superclass = nullptr)
{
    VTLClass* cls = VTLClassRegistry::shared().registerClass(name, superclass);
    // EXPECT does not stop the caller, so a refused registration is reported by name and null is
    // still returned.
    EXPECT_NE(cls, nullptr) << qPrintable(name);
    return cls;
}

// An object of a registered class.
class Thing : public VTLObject
{
public:
    explicit Thing(VTLClassRef cls) : m_class(cls) {}
    VTLClassRef vtlClass() const override { return m_class; }

private:
    VTLClassRef m_class;
};

// A provider or consumer remembering what it was made for.
class Worker : public VTLObject
{
public:
    // Inside the parentheses `madeFor` is the parameter, which hides the member of the same name;
    // the outer one is the member.
    Worker(VTLClassRef cls, QVariant madeFor) : madeFor(std::move(madeFor)), m_class(cls) {}
    VTLClassRef vtlClass() const override { return m_class; }
    QVariant madeFor;

private:
    VTLClassRef m_class;
};

} // namespace

TEST(VTLRuntime, ClassLookupAndHierarchy)
{
    VTLClass* path = classNamed("VTLModelObjectPath");
    VTLClass* textBoxPath = classNamed("VTLConnectedTextBoxPath", path);
    // The prefix marks this class as a proxy, which the hierarchy queries below leave out unless
    // asked.
    VTLClass* proxy = classNamed("NSKVONotifying_VTLConnectedTextBoxPath", textBoxPath);
    // Lookup tolerates variant names: "Textbox" finds the class registered with "TextBox", and the
    // next name, not registered here, answers the model object path class.
    EXPECT_EQ(VTLClassFromString("VTLConnectedTextboxPath"), textBoxPath);
    EXPECT_EQ(VTLClassFromString("VTLContentElementPath"), path);
    EXPECT_EQ(VTLClassFromString(""), nullptr);
    EXPECT_EQ(VTLClassFromString("VTLNoSuchClass"), nullptr);

    EXPECT_EQ(VTLObjCRunTimeGetSubclassesOfClass(path), QList<VTLClassRef>{textBoxPath});
    // The search goes down the whole tree: the proxy is a grandchild of `path`, not a direct
    // subclass.
    EXPECT_EQ(VTLObjCRunTimeGetSubclassesOfClassIncludingProxies(path, true), (QList<VTLClassRef>{textBoxPath, proxy}));
    EXPECT_TRUE(VTLObjCRunTimeGetSubclassesOfClass(nullptr).isEmpty());

    // With true the answer runs from the class itself up to the given ancestor, both included, or
    // to the top if none is given. With false only the named ancestor is answered, so naming none
    // gives an empty list.
    EXPECT_EQ(VTLObjCRunTimeGetParentClassesOfClass(proxy, path, true), (QList<VTLClassRef>{proxy, textBoxPath, path}));
    EXPECT_EQ(VTLObjCRunTimeGetParentClassesOfClass(proxy, textBoxPath, false), QList<VTLClassRef>{textBoxPath});
    EXPECT_EQ(VTLObjCRunTimeGetParentClassesOfClass(proxy, nullptr, true), (QList<VTLClassRef>{proxy, textBoxPath, path}));
    EXPECT_TRUE(VTLObjCRunTimeGetParentClassesOfClass(proxy, nullptr, false).isEmpty());

    int visited = 0;
    // The assignment takes the result of the comparison: false on the first visit, true on the
    // second. Three classes were registered above, so a count of 2 proves that the iteration was
    // cut short.
    VTLObjCRunTimeIterateOverAllClassesWithBlock([&](VTLClassRef, bool* stop) { *stop = ++visited == 2; });
    EXPECT_EQ(visited, 2);
}

TEST(VTLRuntime, CollectsAnswersAcrossTheHierarchy)
{
    VTLClass* root = classNamed("NSObject");
    VTLClass* base = classNamed("CollectBase", root);
    VTLClass* middle = classNamed("CollectMiddle", base);
    VTLClass* leaf = classNamed("CollectLeaf", middle);
    // Only `base` and `leaf` define "keys"; `middle` is left without it to show what a class that
    // merely inherits the operation contributes.
    base->setOperation("keys", VTLClassCollectingOperation([](const void*, const QVariant&) { return QVariant("base"); }));
    leaf->setOperation("keys", VTLClassCollectingOperation([](const void*, const QVariant& arg) {
                           return QVariant(QStringLiteral("leaf") + arg.toString());
                       }));
    QStringList order;
    // Called once for each class after the first, whose answer becomes the starting value. Going
    // down, "base" grows to "base,base" at the middle class and "base,base,leaf!" at the leaf.
    auto merge = [&](VTLClassRef cls, const QVariant& acc, const QVariant& answer) {
        order << cls->name();
        return QVariant(acc.toString() + "," + answer.toString());
    };
    // Topmost first; the middle class answers with what it inherits; NSObject is never asked.
    EXPECT_EQ(VTLObjCRunTimeCollectPropertiesTraversingClassHierarchy(leaf, "keys", nullptr, "!", 0, merge).toString(),
              "base,base,leaf!");
    // Must be checked before the next collection, because that one appends to the same list.
    EXPECT_EQ(order, (QStringList{"CollectMiddle", "CollectLeaf"}));
    // Mode 1 walks from the leaf upwards, so the leaf's answer is the starting value.
    EXPECT_EQ(VTLObjCRunTimeCollectPropertiesTraversingClassHierarchy(leaf, "keys", nullptr, "!", 1, merge).toString(),
              "leaf!,base,base");
    // When no class answers the key, the result is an invalid QVariant and not an empty text.
    EXPECT_FALSE(VTLObjCRunTimeCollectPropertiesTraversingClassHierarchy(leaf, "none", nullptr, {}, 0, merge).isValid());
}

TEST(VTLRuntime, AssociatedValuesCountersAndLocks)
{
    // Keys are told apart by address, not by text. Two separate arrays are certain to have
    // different addresses, whereas two equal string literals might be merged into one.
    static const char keyA[] = "__nonLoadCnt";
    static const char keyB[] = "__nonLoadCnt";  // same text, another key
    int object = 0;
    VTLSetAssociatedObject(&object, keyA, "value");
    EXPECT_EQ(VTLAssociatedObjectForKey(&object, keyA).toString(), "value");
    EXPECT_FALSE(VTLAssociatedObjectForKey(&object, keyB).isValid());

    qint64 seen = -1;
    // The callback receives the value before the change, 0, while the call returns the value after
    // it, 1.
    EXPECT_EQ(VTLAtomicallyUpdateAssociatedCounter(&object, keyB, 1, [&](qint64 v) { seen = v; }), 1);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(VTLAtomicallyUpdateAssociatedCounter(&object, keyB, -1), 0);
    // A counter that returns to zero leaves no associated value behind, yet reading it still
    // answers 0.
    EXPECT_FALSE(VTLAssociatedObjectForKey(&object, keyB).isValid());
    EXPECT_EQ(VTLAtomicallyReadAssociatedCounter(&object, keyB), 0);
    VTLAtomicallyUpdateAssociatedCounter(&object, keyB, 3);
    // Clearing answers the value it removed, here 3.
    EXPECT_EQ(VTLAtomicallyClearAssociatedCounter(&object, keyB), 3);
    EXPECT_EQ(VTLAtomicallyReadAssociatedCounter(&object, keyB), 0);

    VTLObjectMutexLock(&object);
    // The same thread locks again without blocking, and each lock needs its own unlock.
    VTLObjectMutexLock(&object);  // recursive
    VTLObjectMutexUnlock(&object);
    VTLObjectMutexUnlock(&object);
    VTLRemoveAllAssociatedObjects(&object);
    EXPECT_FALSE(VTLAssociatedObjectForKey(&object, keyA).isValid());
}

TEST(VTLRuntime, TimeAgoTexts)
{
    // A fixed "now" passed to the function keeps the expected texts independent of the clock.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);
    struct Case
    {
        double secondsAgo;
        QString text;
    };
    // The cases sit near the limits: 30 days still counts as weeks (30 / 7 gives 4) and 31 days
    // becomes "last month"; 730 days is "last year" and 800 days "2 years ago". A negative age, a
    // date in the future, reads like the same distance in the past.
    const QList<Case> cases = {
        {4.9, "just now"},         {59, "59 seconds ago"},       {90, "a minute ago"},
        {7200, "2 hours ago"},     {40 * 86400.0, "last month"}, {730 * 86400.0, "last year"},
        {800 * 86400.0, "2 years ago"}, {-30, "30 seconds ago"}, {30 * 86400.0, "4 weeks ago"}, {31 * 86400.0, "last month"},
    };
    for (const Case& c : cases) {
        // Milliseconds keep the fraction: 4.9 seconds becomes -4900 ms, which whole seconds would
        // lose.
        const QDateTime date = now.addMSecs(qint64(-c.secondsAgo * 1000));
        EXPECT_EQ(VTLDateTimeAgoString(date, now), c.text) << c.secondsAgo;
    }
}

TEST(VTLValueTransformer, RegistersOnceByName)
{
    EXPECT_TRUE(VTLValueTransformer::registerValueTransformerWithName(
        "kTestDoubling", "NSNumber", [](const QVariant& v) { return QVariant(v.toInt() * 2); },
        [](const QVariant& v) { return QVariant(v.toInt() / 2); }));
    auto doubling = VTLValueTransformer::valueTransformerForName("kTestDoubling");
    ASSERT_TRUE(doubling);
    EXPECT_EQ(doubling->transformedValue(21).toInt(), 42);
    EXPECT_TRUE(doubling->allowsReverseTransformation());
    EXPECT_EQ(doubling->reverseTransformedValue(42).toInt(), 21);

    // A taken name keeps its transformer; a class name cannot be taken.
    EXPECT_FALSE(VTLValueTransformer::registerValueTransformerWithName("kTestDoubling", "NSNumber",
                                                                       [](const QVariant&) { return QVariant(0); }));
    // Doubling 1 gives 2; had the refused registration taken over, the answer would be 0.
    EXPECT_EQ(VTLValueTransformer::valueTransformerForName("kTestDoubling")->transformedValue(1).toInt(), 2);
    VTLClassRegistry::shared().registerClass("TransformerNamedClass");
    EXPECT_FALSE(VTLValueTransformer::registerValueTransformerWithName("TransformerNamedClass", "NSNumber",
                                                                       [](const QVariant& v) { return v; }));

    // No reverse function is passed, and that alone makes the transformer one-way.
    EXPECT_TRUE(VTLValueTransformer::registerValueTransformerWithName("kTestForwardOnly", "NSString",
                                                                      [](const QVariant& v) { return v; }));
    EXPECT_FALSE(VTLValueTransformer::valueTransformerForName("kTestForwardOnly")->allowsReverseTransformation());

    // Not registered by this test, so the lookup has to supply it by itself.
    auto notNil = VTLValueTransformer::valueTransformerForName("VTLIsNotNilValueTransformer");
    ASSERT_TRUE(notNil);
    // An invalid QVariant plays the part of nil and gives 0.
    EXPECT_EQ(notNil->transformedValue(QVariant()).toInt(), 0);
    EXPECT_EQ(notNil->transformedValue(QString("")).toInt(), 1);
    EXPECT_EQ(notNil->transformedValueClass(), "NSNumber");
}

TEST(VTLProviderRegistry, MostSpecialisedProviderForTheExactClass)
{
    VTLClass* page = classNamed("ProviderTestPage");
    VTLClass* article = classNamed("ProviderTestArticle");
    VTLClass* subPage = classNamed("ProviderTestSubPage", page);
    VTLClass* providerA = classNamed("ProviderA");
    VTLClass* providerB = classNamed("ProviderB");
    VTLClass* none = classNamed("ProviderNone");
    // Captured by reference in B's factory, so setting it later makes an already registered
    // provider class decline.
    bool bDeclines = false;
    // The first function lists the classes served, the second makes a provider for one object and
    // may answer null to decline.
    VTLDeclareProviderClass(providerA, [=] { return QList<VTLClassRef>{page, article}; },
                            [=](VTLObject* o) { return std::make_shared<Worker>(providerA, QVariant::fromValue((void*)o)); });
    VTLDeclareProviderClass(providerB, [=] { return QList<VTLClassRef>{page}; },
                            [=, &bDeclines](VTLObject* o) -> std::shared_ptr<VTLObject> {
                                if (bDeclines)
                                    return nullptr;
                                return std::make_shared<Worker>(providerB, QVariant::fromValue((void*)o));
                            });
    VTLDeclareProviderClass(none, [] { return QList<VTLClassRef>{}; }, [](VTLObject*) { return nullptr; });

    VTLSpecializingProviderManager manager;
    manager.registerProviderClass(providerA);
    manager.registerProviderClass(providerB);
    manager.registerProviderClass(providerA);
    manager.registerProviderClass(none);
    // B serves one class and A two, so B counts as more specialised and comes first although A was
    // registered earlier. Registering A again adds nothing, and a provider that serves no class is
    // not listed.
    EXPECT_EQ(manager.registeredProviderNames(), (QStringList{"ProviderB", "ProviderA"}));

    Thing aPage(page), anArticle(article), aSubPage(subPage);
    EXPECT_EQ(VTLObjectGetClass(manager.providerForObject(&aPage).get()), providerB);
    EXPECT_EQ(VTLObjectGetClass(manager.providerForObject(&anArticle).get()), providerA);
    // Matching is by exact class: the object's class derives from `page`, which both providers
    // serve, and still gets none.
    EXPECT_EQ(manager.providerForObject(&aSubPage), nullptr);
    EXPECT_EQ(manager.providerForObject(nullptr), nullptr);
    bDeclines = true;
    // When the preferred provider declines, the next one serving the class is tried.
    EXPECT_EQ(VTLObjectGetClass(manager.providerForObject(&aPage).get()), providerA);
    EXPECT_EQ(manager.allProviders().size(), 1);
}

TEST(VTLConsumerRegistry, FirstClassKeepsAnIdentifierAndTypesConform)
{
    VTLClass* first = classNamed("ConsumerFirst");
    VTLClass* second = classNamed("ConsumerSecond");
    auto factory = [](VTLClassRef cls) {
        // The class is captured by value because the parameter of the outer lambda is gone by the
        // time the factory runs.
        return [cls](const QVariant& o) { return std::make_shared<Worker>(cls, o); };
    };
    VTLDeclareConsumerClass(first, [] { return QStringList{"image/*"}; }, factory(first));
    VTLDeclareConsumerClass(second, [] { return QStringList{"image/*", "application/pdf"}; }, factory(second));

    VTLIdentifierBasedConsumerManager plain;
    plain.registerConsumerClass(first);
    plain.registerConsumerClass(second);
    EXPECT_EQ(plain.consumerClassNameForIdentifier("image/*", {}), "ConsumerFirst");
    EXPECT_FALSE(plain.canSupplyConsumerForIdentifier("image/png"));  // no conformance in the base
    auto consumer = std::static_pointer_cast<Worker>(plain.consumerForIdentifier("application/pdf", "file"));
    ASSERT_TRUE(consumer);
    EXPECT_EQ(consumer->vtlClass(), second);
    EXPECT_EQ(consumer->madeFor.toString(), "file");

    VTLURLByUTIConsumerManager byType;
    byType.registerConsumerClass(first);
    byType.registerConsumerClass(second);
    EXPECT_TRUE(byType.supportsUTI("image/png"));
    EXPECT_EQ(byType.consumerClassNameForIdentifier("image/png", {}), "ConsumerFirst");
    EXPECT_FALSE(byType.supportsUTI("text/plain"));
    // The "+xml" ending is enough for conformance to the general XML type.
    EXPECT_TRUE(VTLTypeIdentifierConformsTo("image/svg+xml", "application/xml"));
}

TEST(VTLProviderRegistry, TraversalStopsEverything)
{
    struct Node
    {
        QString name;
        QList<Node*> children;
    };
    Node c1{"c1", {}}, c2{"c2", {}}, c3{"c3", {}}, c4{"c4", {}};
    Node a{"a", {&c1, &c2, &c3, &c4}}, b{"b", {}};
    Node root{"root", {&a, &b}};
    QStringList visited;
    // The callback sets the flag on each visit and it becomes true at c3. The root is the starting
    // point and is not itself visited.
    VTLTraverseChildren<Node>(&root, [](Node* n) { return n->children; }, true, [&](Node* child, Node*, bool* stop) {
        visited << child->name;
        *stop = child == &c3;
    });
    // Stopping ends the whole walk and not just the current level: neither c4, the next sibling,
    // nor b, one level up, is reached.
    EXPECT_EQ(visited, (QStringList{"a", "c1", "c2", "c3"}));
}

namespace {

// The delegate interface: its methods have default bodies, so a delegate may leave any of them out
// and a call still gets the default answer.
class StreamDelegate : public VTLDelegate
{
public:
    virtual void streamDidPush(QObject*, int) {}
    virtual int streamLevels(QObject*) { return 0; }
};

class CountingDelegate : public StreamDelegate
{
public:
    void streamDidPush(QObject*, int n) override { pushed += n; }
    int streamLevels(QObject*) override { return 7; }
    int pushed = 0;
};

// Shares only the common base with StreamDelegate, so it can be set as a delegate but cannot
// receive the stream calls.
class UnrelatedDelegate : public VTLDelegate
{
};

// Joins QObject with the carrier, which gives the tests a sender that holds a delegate.
class Stream : public QObject, public VTLAssociatedDelegateCarrier
{
};

} // namespace

TEST(VTLAssociatedDelegate, CallsOnlyWhatTheDelegateImplements)
{
    Stream stream;
    // -1 is an answer no delegate here gives, so finding it unchanged shows that nothing was
    // written.
    int levels = -1;
    stream.callVTLDelegate(&StreamDelegate::streamDidPush, &stream, 1);  // no delegate: nothing
    EXPECT_FALSE(stream.callVTLDelegateReturning(&StreamDelegate::streamLevels, &levels, &stream));
    EXPECT_EQ(levels, -1);

    StreamDelegate silent;  // implements nothing
    stream.setVTLDelegate(&silent);
    // The inherited default counts as an answer: the call returns true and overwrites -1 with 0.
    EXPECT_TRUE(stream.callVTLDelegateReturning(&StreamDelegate::streamLevels, &levels, &stream));
    EXPECT_EQ(levels, 0);

    UnrelatedDelegate unrelated;  // not of the interface: skipped
    stream.setVTLDelegate(&unrelated);
    levels = -1;
    EXPECT_FALSE(stream.callVTLDelegateReturning(&StreamDelegate::streamLevels, &levels, &stream));
    EXPECT_EQ(levels, -1);

    {
        CountingDelegate counting;
        stream.setVTLDelegate(&counting);
        // Setting the same delegate twice must not deliver calls twice: one push of 2 has to give
        // 2, not 4.
        stream.setVTLDelegate(&counting);
        stream.callVTLDelegate(&StreamDelegate::streamDidPush, &stream, 2);
        EXPECT_EQ(counting.pushed, 2);
    }
    // The delegate went away: the link cleared itself.
    EXPECT_EQ(stream.vtlDelegate(), nullptr);
    // With the link cleared this call does nothing, just like the one made before any delegate was
    // set.
    stream.callVTLDelegate(&StreamDelegate::streamDidPush, &stream, 1);

    stream.setVTLDelegate(&silent);
    stream.setVTLDelegate(nullptr);
    EXPECT_EQ(stream.vtlDelegate(), nullptr);
}

TEST(VTLAssociatedDelegate, DelegateStackPushesAndPops)
{
    // A nonnull marker that is never dereferenced; the setter replaces it with whichever delegate
    // is current.
    StreamDelegate* current = reinterpret_cast<StreamDelegate*>(1);
    auto setter = [&](StreamDelegate* d) { current = d; };
    VTLDelegateStack<StreamDelegate> stack;
    StreamDelegate a, b;
    // Pushing null adds no entry.
    stack.push(nullptr, setter);
    EXPECT_TRUE(stack.isEmpty());
    stack.push(&a, setter);
    stack.push(&b, setter);
    EXPECT_EQ(current, &b);
    // A pop passes the entry below to the setter: b gives way to a, and the next pop empties the
    // stack and passes null.
    stack.pop(setter);
    EXPECT_EQ(current, &a);
    stack.pop(setter);
    EXPECT_EQ(current, nullptr);
    EXPECT_TRUE(stack.isEmpty());

    // An entry whose delegate is gone answers nil when it would come back on top.
    auto gone = std::make_unique<StreamDelegate>();
    stack.push(gone.get(), setter);
    stack.push(&b, setter);
    // Destroyed while it lies under b, so the stack has to notice the loss without being told.
    gone.reset();
    stack.pop(setter);
    EXPECT_EQ(current, nullptr);
}

TEST(VTLWeakReference, AnswersAsTheObjectWhileItLives)
{
    auto timer = std::make_unique<QTimer>();
    timer->setObjectName("t");
    VTLWeakReferenceWrapper wrapper(timer.get());
    // Copied while the timer is alive, to be compared again after it is gone.
    const VTLWeakReferenceWrapper copy = wrapper;

    // While the target lives, the wrapper answers for its own class and for the target's class and
    // superclass.
    EXPECT_TRUE(wrapper.isKindOfClass("VTLWeakReferenceWrapper"));
    EXPECT_TRUE(wrapper.isKindOfClass("QTimer"));
    EXPECT_TRUE(wrapper.isKindOfClass("QObject"));
    EXPECT_EQ(wrapper.className(), "QTimer_VTLWeakReferenceWrapper");
    EXPECT_EQ(wrapper.metaClass(), &QTimer::staticMetaObject);
    EXPECT_TRUE(wrapper.isEqualToObject(timer.get()));
    EXPECT_TRUE(wrapper.isEqual(copy));
    // The hash comes from the target's address, so equal wrappers hash alike.
    EXPECT_EQ(wrapper.hash(), std::hash<const void*>()(timer.get()));
    // The value goes through to the target's property, as the timer's own getter confirms.
    EXPECT_TRUE(wrapper.setValueForKey(250, "interval"));
    EXPECT_EQ(timer->interval(), 250);
    EXPECT_EQ(wrapper.valueForKey("objectName").toString(), "t");
    EXPECT_EQ(VTLUnwrapWeakWrapper(QVariant::fromValue(wrapper)), timer.get());

    // From here the target is gone: the wrapper falls back to its own class name, has no meta
    // object and refuses to set values.
    timer.reset();
    EXPECT_TRUE(wrapper.isKindOfClass("VTLWeakReferenceWrapper"));
    EXPECT_FALSE(wrapper.isKindOfClass("QObject"));
    EXPECT_EQ(wrapper.className(), "VTLWeakReferenceWrapper");
    EXPECT_EQ(wrapper.metaClass(), nullptr);
    EXPECT_TRUE(wrapper.isEqual(copy));  // always equal to itself
    // Both now have no target, yet they differ: equality does not rest on the current target
    // alone, or two emptied wrappers would always match.
    EXPECT_FALSE(wrapper.isEqual(VTLWeakReferenceWrapper(nullptr)));
    EXPECT_FALSE(wrapper.setValueForKey(1, "interval"));
    EXPECT_EQ(VTLUnwrapWeakWrapper(QVariant::fromValue(wrapper)), nullptr);

    QObject plain;
    // A variant holding an ordinary object pointer, not a wrapper, is handed back unchanged.
    EXPECT_EQ(VTLUnwrapWeakWrapper(QVariant::fromValue(&plain)), &plain);
}
