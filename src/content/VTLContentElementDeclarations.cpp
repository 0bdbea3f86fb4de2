/*
 * Keeps one declaration per class and merges them along the superclass chain into the tables that
 * describe a class's inspector. A declaration is only stored at first; the merge runs on the first
 * look-up for a class, and its result is cached until another class is declared. The remaining
 * functions build the pop-up entries and tabs that such declarations put into the tables.
 */
#include "content/VTLContentElementDeclarations.h"

#include "foundation/VTLResources.h"
#include "model/VTLInspectorKeys.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Both maps are keyed by the address of the class object, so that object has to stay in place for
// as long as it is looked up. The mutex guards both maps.
struct Registry
{
    std::mutex mutex;
    QHash<const VTLKeyValueClass*, VTLContentElementClassDeclaration> declarations;
    QHash<const VTLKeyValueClass*, std::shared_ptr<const VTLContentElementTables>> merged;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

const QString kSubMenuItemTitle = QStringLiteral("viewElementOptionSubMenuItemTitle");
const QString kSubElement = QStringLiteral("viewElementOptionSubElement");
const QString kBinding1 = QStringLiteral("viewElementBinding1");
const QString kBinding2 = QStringLiteral("viewElementBinding2");

VTLInspectorViewElement popupViewElement(const QString& foldName, const QString& menuBinding, const QVariantMap& entries)
{
    return {QStringLiteral("viewElementPopupButton"),
            {{QStringLiteral("viewElementOptionFoldName"), foldName},
             {QStringLiteral("viewElementOptionMenuBinding"), menuBinding},
             {QStringLiteral("viewElementOptionSubBindings"), entries}}};
}

} // namespace

// Superclasses are merged first, so prepending puts a subclass's tabs in front: a base adding 1
// and then a subclass adding 2 gives 2, 1. The name is localized here, during the merge, and is
// then cached with the tables.
void VTLContentElementTables::prependTabItem(quint64 item, const QString& nameKey, const VTLInspectorViewElementList& elements)
{
    tabItems.prepend(item);
    tabItemNames.insert(item, VTLLocalizedString(nameKey, QStringLiteral("InspectorLocalizable")));
    tabItemViewElements.insert(item, elements);
}

VTLInspectorViewElement VTLContentBoxFillViewElement(const QString& typeKey, const QString& colorKey, bool gradient)
{
    QVariantMap fill{
        {QStringLiteral("0"), QVariantMap{{kSubMenuItemTitle, QStringLiteral("No Fill")}}},
        {QStringLiteral("1"), QVariantMap{{kSubMenuItemTitle, QStringLiteral("Color")},
                                          {kSubElement, QStringLiteral("viewElementBindableColor")},
                                          {kBinding1, colorKey}}},
    };
    // The gradient takes its two fixed background colour keys; `colorKey` serves only the plain
    // colour entry.
    if (gradient)
        fill.insert(QStringLiteral("2"), QVariantMap{{kSubMenuItemTitle, QStringLiteral("Gradient")},
                                                     {kSubElement, QStringLiteral("viewElementBindableGradient")},
                                                     {kBinding1, kVTLInspectorBoxBackgroundColor1Key},
                                                     {kBinding2, kVTLInspectorBoxBackgroundColor2Key}});
    return popupViewElement(QStringLiteral("Fill"), typeKey, fill);
}

VTLInspectorViewElement VTLContentBoxStrokeViewElement()
{
    const QVariantMap stroke{
        {QStringLiteral("0"), QVariantMap{{kSubMenuItemTitle, QStringLiteral("No Stroke")}}},
        {QStringLiteral("1"), QVariantMap{{kSubMenuItemTitle, QStringLiteral("Color")},
                                          {QStringLiteral("viewElementOptionSubMenuItemIconName"), QStringLiteral("shape-rectangle")},
                                          {kSubElement, QStringLiteral("viewElementBindableStrokeColor")},
                                          {kBinding1, kVTLInspectorBoxStrokeColorKey},
                                          {kBinding2, kVTLInspectorBoxStrokeWidthKey}}},
    };
    return popupViewElement(QStringLiteral("Stroke"), kVTLInspectorBoxStrokeTypeKey, stroke);
}

void VTLContentElementDeclareClass(const VTLKeyValueClass& cls, VTLContentElementClassDeclaration declaration)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Declaring a class again replaces its earlier declaration.
    r.declarations.insert(&cls, std::move(declaration));
    // Everything is dropped, because the merged tables of any subclass may contain this
    // declaration too.
    r.merged.clear();
}

const VTLContentElementTables& VTLContentElementTablesForClass(const VTLKeyValueClass& cls)
{
    Registry& r = registry();
    // Held during the whole merge, so the pointers in `chain` stay valid. The mutex is not
    // recursive: a `declare` callback must not look up tables or declare a class.
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const auto found = r.merged.constFind(&cls); found != r.merged.constEnd())
        return **found;
    std::vector<const VTLContentElementClassDeclaration*> chain;  // the class first
    for (const VTLKeyValueClass* c = &cls; c; c = c->superclass()) {
        if (const auto declared = r.declarations.constFind(c); declared != r.declarations.constEnd())
            chain.push_back(&*declared);
    }
    auto tables = std::make_shared<VTLContentElementTables>();
    // The nearest class that states a value wins, even when that value is false; if none does, the
    // tables keep their default.
    for (const VTLContentElementClassDeclaration* declaration : chain) {
        if (declaration->acceptsElementTags) {
            tables->acceptsElementTags = *declaration->acceptsElementTags;
            break;
        }
    }
    // Runs from the root class down, so a subclass sees what its superclasses entered and can add
    // to it or overwrite it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->declare)
            (*it)->declare(*tables);
    }
    // Merged tables live as long as the registry; a later declaration only clears the cache for
    // new look-ups, so references handed out stay valid.
    static std::vector<std::shared_ptr<const VTLContentElementTables>> keptAlive;
    // The registry lock guards this list as well. A reference obtained before a later declaration
    // keeps showing the old merge; only a new look-up sees the change.
    keptAlive.push_back(tables);
    r.merged.insert(&cls, tables);
    return *tables;
}
