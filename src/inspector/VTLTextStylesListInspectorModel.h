// The styles list as a model of the inspector: while a style is selected and the styles panel is
// key, the list binds this model to its project's inspector. It holds the text keys alone, all
// of them disabled but "textColor", whose reads and writes go to the selected style. Flipping the
// sentinel key makes the inspector read every key again (a new style was selected).
#pragma once

#include "model/VTLInspectorBindableModel.h"
#include "model/VTLModelObject.h"

#include <QPointer>

class VTLTextStylesListView;

extern const QString kVTLTextStylesListViewInspectorSentinelKey;  // "__VTLTextStylesListView_Inspector_Sentinel"

class VTLTextStylesListInspectorModel : public VTLModelObject, public VTLInspectorBindableModel
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLTextStylesListInspectorModel(const VTLKeyValueClass& cls = staticClass());

    void setListView(VTLTextStylesListView* view);
    VTLTextStylesListView* listView() const;

    // The thirteen text keys the list holds while bound.
    static const QStringList& boundKeys();

    QVariantMap possibleInspectorBindings() const override;
    QVariantMap requiresExclusiveAccessForInspectorKeys() const override;
    QVariantMap exclusiveAccessKeysShouldDisableUI() const override;
    QVariantMap possibleInspectorKeysForValueCoDependency() const override;
    QVariantMap possibleCurrentInspectorKeysForCoDependentKey(const QString& key) const override;

    QVariant valueForUndefinedKey(const QString& key) const override;
    void setValueForUndefinedKey(const QString& key, const QVariant& value) override;

    bool sentinel() const { return m_sentinel; }
    // Announced before and after, so that the inspector reads the dependent keys again.
    void toggleSentinel();

private:
    QPointer<VTLTextStylesListView> m_view;
    bool m_sentinel = false;
};
