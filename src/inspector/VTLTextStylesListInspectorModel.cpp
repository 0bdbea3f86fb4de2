/*
 * Presents the selected text style to the inspector as a key-value model but keeps no style data
 * itself: the undefined-key methods forward reads and writes to the list view. The binding maps
 * are built from one key list, so a key added there is offered, claimed exclusively and disabled
 * together. The sentinel is the one key answered here; the bound keys are declared dependent on
 * it, so a single flip covers them.
 */
#include "inspector/VTLTextStylesListInspectorModel.h"

#include "inspector/VTLTextStylesListView.h"
#include "model/VTLInspectorKeys.h"

const QString kVTLTextStylesListViewInspectorSentinelKey = QStringLiteral("__VTLTextStylesListView_Inspector_Sentinel");

namespace {

// Gives a key list the form of a set: the map's keys are the members and each value is just true.
QVariantMap stylesListKeysMap(const QStringList& keys)
{
    QVariantMap map;
    for (const QString& key : keys)
        map.insert(key, true);
    return map;
}

} // namespace

const VTLKeyValueClass& VTLTextStylesListInspectorModel::staticClass()
{
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLTextStylesListInspectorModel"), &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLTextStylesListInspectorModel>(); }, {}, {}});
    return cls;
}

VTLTextStylesListInspectorModel::VTLTextStylesListInspectorModel(const VTLKeyValueClass& cls) : VTLModelObject(cls) {}

void VTLTextStylesListInspectorModel::setListView(VTLTextStylesListView* view)
{
    m_view = view;
}

VTLTextStylesListView* VTLTextStylesListInspectorModel::listView() const
{
    return m_view.data();
}

const QStringList& VTLTextStylesListInspectorModel::boundKeys()
{
    static const QStringList keys{kVTLInspectorTextParagraphMarginTopKey,  kVTLInspectorTextParagraphMarginBottomKey,
                                  kVTLInspectorTextLineSpacingKey,         kVTLInspectorTextAlignmentKey,
                                  kVTLInspectorTextColorKey,               kVTLInspectorTextHyphenationKey,
                                  kVTLInspectorTextInitialKey,             kVTLInspectorTextBoxGrowthDirectionKey,
                                  kVTLInspectorTextContentLeftPaddingKey,  kVTLInspectorTextContentRightPaddingKey,
                                  kVTLInspectorTextContentTopPaddingKey,   kVTLInspectorTextContentBottomPaddingKey,
                                  kVTLInspectorTextContentPaddingKey};
    return keys;
}

QVariantMap VTLTextStylesListInspectorModel::possibleInspectorBindings() const
{
    return stylesListKeysMap(boundKeys());
}

QVariantMap VTLTextStylesListInspectorModel::requiresExclusiveAccessForInspectorKeys() const
{
    return possibleInspectorBindings();
}

QVariantMap VTLTextStylesListInspectorModel::exclusiveAccessKeysShouldDisableUI() const
{
    QVariantMap map = possibleInspectorBindings();
    // Colour stays claimed exclusively, but its control must remain usable because the list can
    // edit it; the other twelve of the thirteen keys are returned.
    map.remove(kVTLInspectorTextColorKey);
    return map;
}

QVariantMap VTLTextStylesListInspectorModel::possibleInspectorKeysForValueCoDependency() const
{
    return {{kVTLTextStylesListViewInspectorSentinelKey, true}};
}

QVariantMap VTLTextStylesListInspectorModel::possibleCurrentInspectorKeysForCoDependentKey(const QString& key) const
{
    return key == kVTLTextStylesListViewInspectorSentinelKey ? possibleInspectorBindings() : QVariantMap();
}

QVariant VTLTextStylesListInspectorModel::valueForUndefinedKey(const QString& key) const
{
    if (key == kVTLTextStylesListViewInspectorSentinelKey)
        return m_sentinel;
    // Once the view is gone the QPointer is null and a read gives an invalid variant.
    return m_view ? m_view->inspectorValueForKey(key) : QVariant();
}

void VTLTextStylesListInspectorModel::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    // Handled before the view is asked, so the sentinel never reaches the style's attributes.
    if (key == kVTLTextStylesListViewInspectorSentinelKey) {
        m_sentinel = value.toBool();
        return;
    }
    if (m_view)
        m_view->setInspectorValueForKey(key, value);
}

void VTLTextStylesListInspectorModel::toggleSentinel()
{
    // The flip has to sit between the two announcements, or observers would not see a change from
    // the old value to the new one.
    willChangeValueForKey(kVTLTextStylesListViewInspectorSentinelKey);
    m_sentinel = !m_sentinel;
    didChangeValueForKey(kVTLTextStylesListViewInspectorSentinelKey);
}
