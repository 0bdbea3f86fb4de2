// What the issue-tree classes share of their keys: each level's "Untitled ..." title, the
// structure type of ressorts and articles (a key that is not stored), and what the inspector binds
// on them.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QVariantMap>

// The "title" key of an issue-tree class whose default is the localised `untitledKey`
// (table "ModelLocalizable").
VTLKeyInfo VTLDocumentStructureTitleKeyWithDefault(const QString& untitledKey);
// Gives a new or read object its structure type unless it has one.
void VTLDocumentStructureSetDefaultType(const VTLKeyValueObjectPtr& object, const QString& type);
// The inspector's keys on ressorts and articles: title, author, type and description (the type is
// shown, not recorded for undo).
QVariantMap VTLDocumentStructureInspectorBindings();
QVariantMap VTLDocumentStructureInspectorKeysForUndoTracking();
