// Several inline style properties of several elements set in one evaluation in the page: live
// updates of the editor change a handful of properties at once, and each crossing into the page
// costs far more than the property itself.
#pragma once

#include "web/VTLDOMObject.h"

class VTLWebView;

#include <QList>
#include <QPair>
#include <QString>

// (property, value) in the order they are set.
using VTLCSSStyleProperties = QList<QPair<QString, QString>>;

// Sets every property on every element, in order, as one runtime evaluation. Nodes that are not
// elements, or belong to another document than the first element, are passed over.
void VTLCSSSetStylePropertiesForElements(const QList<VTLDOMNode>& elements, const VTLCSSStyleProperties& properties);
void VTLCSSSetStylePropertiesForElement(const VTLDOMNode& element, const VTLCSSStyleProperties& properties);
// Sets every property on the element with `identifier` in the view's main-frame document through
// the engine's element API: no evaluation and no handle, for updates that run once per box of a
// large selection. False (nothing set) when no element has the identifier.
bool VTLCSSSetStylePropertiesForIdentifier(const VTLWebView* view, const QString& identifier, const VTLCSSStyleProperties& properties);
