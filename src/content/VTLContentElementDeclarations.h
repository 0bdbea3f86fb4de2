// The declarations a content element class makes to the inspector and the change stream, beside
// the stored keys, defaults and announced keys of its key table (platform/VTLKeyValue.h): whether
// it takes element tags, its inspector bindings with their significance flags, the keys whose
// inspector edits are undoable, the keys whose changes make the inspector read co-dependent keys
// again, the values an asset assignment changes (restored by the
// assign-asset operation on undo), and its inspector tabs.
//
// Each class declares only its own entries, as a function that adds to (or replaces in) the
// tables accumulated over its superclasses; the tables are merged along the class hierarchy once,
// from the content element down to the class, so a subclass's entry wins. The declaring function
// already sees the class's final acceptsElementTags (a subclass may switch tags off for the
// entries its superclasses declare). Declare a class right after making its VTLKeyValueClass.
// Merged tables are thread-safe to read; declarations happen before first use.
#pragma once

#include "model/VTLInspectorBindableModel.h"
#include "platform/VTLKeyValue.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

struct VTLContentElementTables
{
    bool acceptsElementTags = true;
    QVariantMap possibleInspectorBindings;        // key -> significance flag (bool)
    QVariantMap inspectorKeysForUndoTracking;     // key -> YES
    QVariantMap assetAssignmentUndoAffectedKeys;  // key path -> YES
    QVariantMap possibleInspectorKeysForValueCoDependency;  // key whose changes re-read other keys -> YES
    QList<quint64> tabItems;                      // replaced, not merged, by a class that has tabs
    QMap<quint64, QString> tabItemNames;
    QMap<quint64, VTLInspectorViewElementList> tabItemViewElements;

    // The class's own inspector tab, before its superclasses' tabs: its name (a key of the
    // inspector's texts) and its view elements.
    void prependTabItem(quint64 item, const QString& nameKey, const VTLInspectorViewElementList& elements);
};

// The boxes' Fill pop-up button, bound to `typeKey`: "No Fill", "Color" (bound to `colorKey`)
// and, with `gradient`, "Gradient" (the two background gradient colours). Its entries are keyed
// by the menu value.
VTLInspectorViewElement VTLContentBoxFillViewElement(const QString& typeKey, const QString& colorKey, bool gradient);
// The boxes' Stroke pop-up button: "No Stroke" and "Color" (stroke colour and width).
VTLInspectorViewElement VTLContentBoxStrokeViewElement();

struct VTLContentElementClassDeclaration
{
    std::optional<bool> acceptsElementTags;  // unset: as the superclass
    std::function<void(VTLContentElementTables& tables)> declare;
};

void VTLContentElementDeclareClass(const VTLKeyValueClass& cls, VTLContentElementClassDeclaration declaration);

// The tables of the class merged over its declared superclasses (empty tables for a class nobody
// declared, with acceptsElementTags YES).
const VTLContentElementTables& VTLContentElementTablesForClass(const VTLKeyValueClass& cls);
