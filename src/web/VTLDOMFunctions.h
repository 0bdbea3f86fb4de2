// Small stateless DOM functions through which editors, renderers and models read and change
// the DOM of their web views: lookup, attributes, classes, creation, children, tree edits,
// index paths, splitting at range edges, normalising with a range and removing empty nodes.
//
// Guarded functions treat a null or wrongly typed argument as nothing to do and answer a null
// node, false or 0. Loops and multi-step edits run inside the page as one runtime operation.
// Main thread only.
#pragma once

#include "web/VTLDOMObject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class VTLWebView;

// A runtime operation (resources/web/vtl-runtime.js) with `object` as its first argument; an
// invalid value for a null object. Shared by the DOM, CSS and text function families.
QVariant VTLDOMRunOperation(const VTLDOMObject& object, const char* operation, QVariantList args = {});
// The same for an operation that only reads the page: the selection's facts kept stand after it
// (VTLWebScriptRuntime::readingOp).
QVariant VTLDOMRunReadingOperation(const VTLDOMObject& object, const char* operation, QVariantList args = {});

// ---- lookup and attributes ---------------------------------------------------------------

VTLDOMElement VTLDOMElementForIdentifier(const VTLDOMDocument& document, const QString& identifier);
// The element only when it is an instance of the engine's DOM class `className` ("HTMLDivElement").
VTLDOMElement VTLDOMElementForIdentifierCheckingClass(const VTLDOMDocument& document, const QString& identifier,
                                                      const QString& className);
// For each id whose element holds (as a proper descendant) the element named id + suffix:
// id + suffix -> that inner element.
QHash<QString, VTLDOMElement> VTLDOMDescendantsWithIdentifierSuffixFromIdentifiers(const VTLDOMDocument& document,
                                                                                    const QStringList& identifiers,
                                                                                    const QString& suffix);
bool VTLDOMAttributeExistsForDomElement(const VTLDOMNode& node, const QString& name);
// Null string for a missing attribute or a non-element.
QString VTLDOMAttributeForDomElement(const VTLDOMNode& node, const QString& name);
// A null value removes the attribute.
void VTLDOMSetAttributeForDomElement(const VTLDOMNode& node, const QString& name, const QString& value);
void VTLDOMRemoveAttributeFromDomElement(const VTLDOMNode& node, const QString& name);
QString VTLDOMIdentifierForDomElement(const VTLDOMNode& node);
void VTLDOMSetIdentifierForDomElement(const VTLDOMNode& node, const QString& identifier);
// Lower case; null for a non-element.
QString VTLDOMTagNameForElement(const VTLDOMNode& node);
VTLDOMDocument VTLDOMDocumentForElement(const VTLDOMNode& node);
// The web view showing the node's document (null when the frame is not in a VTLWebView).
VTLWebView* VTLDOMWebViewForElement(const VTLDOMNode& node);
bool VTLDOMNodeIsDivNode(const VTLDOMNode& node);
bool VTLDOMNodeFirstChildIsBRTag(const VTLDOMNode& node);

// ---- classes and element state -----------------------------------------------------------

// A class name that is empty or holds white space (from a project file) is not added.
void VTLDOMElementAddClass(const VTLDOMNode& element, const QString& className);
void VTLDOMElementRemoveClass(const VTLDOMNode& element, const QString& className);
bool VTLDOMElementHasClass(const VTLDOMNode& element, const QString& className);
bool VTLDOMContentEditableForDomNode(const VTLDOMNode& node);
void VTLDOMSetContentEditableForDomElement(const VTLDOMNode& element, bool editable);
void VTLDOMFocusDomElement(const VTLDOMNode& element);
void VTLDOMBlurDomElement(const VTLDOMNode& element);
void VTLDOMDisableUserSelect(const VTLDOMNode& element);
void VTLDOMEnableUserSelect(const VTLDOMNode& element);
void VTLDOMSetInnerHTML(const VTLDOMNode& element, const QString& html);
// Toggles the inline display and reads the height so that layout runs, then restores it.
void VTLDOMForceRedrawingOfNode(const VTLDOMNode& element);
int VTLDOMScrollHeightForElement(const VTLDOMNode& element);
int VTLDOMOffsetHeightForElement(const VTLDOMNode& element);
QList<QRectF> VTLDOMLineBoxRectsForElement(const VTLDOMNode& element);

// ---- creation ----------------------------------------------------------------------------

VTLDOMElement VTLDOMCreateElementInDocument(const VTLDOMDocument& document, const QString& tagName);
// Attributes of an element about to be made, in the order they are first set: what
// VTLDOMSetAttributeForDomElement and VTLDOMElementAddClass would leave on a new element.
class VTLDOMElementAttributes
{
public:
    // A null value removes the attribute.
    void set(const QString& name, const QString& value);
    void addClass(const QString& className);
    const QList<QPair<QString, QString>>& list() const { return m_list; }

private:
    QList<QPair<QString, QString>> m_list;
};
// A new element with its attributes, made in the page at the start of the next runtime call (a
// page's boxes are made together with the emitter's batch). Null without a document.
VTLDOMElement VTLDOMCreateElementWithAttributesInDocument(const VTLDOMDocument& document, const QString& tagName,
                                                          const VTLDOMElementAttributes& attributes);
// The same with only its id (an empty one when `identifier` is null, as the id setter does).
VTLDOMElement VTLDOMCreateElementWithIdentifierInDocument(const VTLDOMDocument& document, const QString& tagName,
                                                          const QString& identifier);
VTLDOMNode VTLDOMCreateTextElementInDocument(const VTLDOMDocument& document, const QString& text);
VTLDOMNode VTLDOMCreateFragmentInDocument(const VTLDOMDocument& document);
// Parsed from markup; HTML documents only. The base URL is the document's when empty.
VTLDOMNode VTLDOMCreateFragmentInDocumentWithHTMLString(const VTLDOMDocument& document, const QUrl& baseURL,
                                                        const QString& html);

// ---- children and finders ----------------------------------------------------------------

int VTLDOMNumberOfChildNodes(const VTLDOMNode& node);
VTLDOMNode VTLDOMChildAtIndex(const VTLDOMNode& node, int index);
VTLDOMNode VTLDOMFirstChild(const VTLDOMNode& node);
VTLDOMNode VTLDOMLastChild(const VTLDOMNode& node);
// -1 when `child` is not a child of `parent`.
qint64 VTLDOMIndexOfChild(const VTLDOMNode& parent, const VTLDOMNode& child);
VTLDOMElement VTLDOMParentElement(const VTLDOMNode& node);
// Element nodes with a parent element only.
VTLDOMNode VTLDOMFindPreviousSiblingOfNode(const VTLDOMNode& node);
VTLDOMNode VTLDOMFindNextSiblingOfNode(const VTLDOMNode& node);
VTLDOMNode VTLDOMFindInnermostNodeWithinNode(const VTLDOMNode& node);
VTLDOMNode VTLDOMFindOutermostNodeWithMultipleChildrenFromNode(const VTLDOMNode& node);
VTLDOMElement VTLDOMFindParentElementMatchingBlock(const VTLDOMNode& node,
                                                   const std::function<bool(const VTLDOMElement&)>& block);
VTLDOMElement VTLDOMFindSurroundingDivFromNode(const VTLDOMNode& node);
// Empty when nothing matches.
QList<VTLDOMElement> VTLDOMNodesMatchingSelector(const VTLDOMNode& node, const QString& selector);

using VTLDOMNodeBlock = std::function<void(const VTLDOMNode& node, bool* stop)>;
void VTLDOMPerformBlockOnElementsMatchingSelector(const VTLDOMNode& node, const QString& selector,
                                                  const VTLDOMNodeBlock& block);
// Pre-order when recursive; ends as soon as the block sets the stop flag, at any depth.
void VTLDOMPerformBlockOnChildrenWithRecursion(const VTLDOMNode& node, bool recursive, const VTLDOMNodeBlock& block);
void VTLDOMPerformBlockOnChildren(const VTLDOMNode& node, const VTLDOMNodeBlock& block);

// ---- tree edits --------------------------------------------------------------------------

void VTLDOMAppendNode(const VTLDOMNode& parent, const VTLDOMNode& child);
// Appends when `index` is not below the child count.
void VTLDOMInsertNodeAtPosition(const VTLDOMNode& parent, const VTLDOMNode& node, int index);
void VTLDOMReplaceNode(const VTLDOMNode& oldNode, const VTLDOMNode& newNode);
// Parses `html` in place of the first child element of the element with `identifier` in the view's
// main-frame document (appended when it has none) through the engine's element API: no handle and
// no call into the page, for updates that run once per box of a large selection. A child that
// already has the markup's elements and attribute names only takes its attribute values. False
// (nothing changed) when no element has the identifier.
bool VTLDOMReplaceFirstChildOfElementWithIdentifier(const VTLWebView* view, const QString& identifier, const QString& html);
void VTLDOMRemoveNode(const VTLDOMNode& node);
// Siblings only: the later node takes the earlier one's place and the other way round.
void VTLDOMSwapNodes(const VTLDOMNode& a, const VTLDOMNode& b);
// Moves a node to a child index of its parent, the index counted before the move.
void VTLDOMMoveNodeToPosition(const VTLDOMNode& node, int index);
void VTLDOMElementRemoveAllChildren(const VTLDOMNode& node);
void VTLDOMRemoveAllNodes(const VTLDOMNode& node);
// Everything inside `stopAncestor` that precedes (follows) the node in document order.
void VTLDOMRemoveNodesBeforeNode(const VTLDOMNode& node, const VTLDOMNode& stopAncestor);
void VTLDOMRemoveNodesAfterNode(const VTLDOMNode& node, const VTLDOMNode& stopAncestor);
void VTLDOMAppendAllChildrenOfNodeToNode(const VTLDOMNode& target, const VTLDOMNode& source);
VTLDOMNode VTLDOMCloneNode(const VTLDOMNode& node);
VTLDOMNode VTLDOMCloneNodeDeep(const VTLDOMNode& node, bool deep);
void VTLDOMTextReplaceText(const VTLDOMNode& textNode, const QString& text);
void VTLDOMAppendStringToTextNode(const VTLDOMNode& textNode, const QString& text);
void VTLDOMChopTextNode(const VTLDOMNode& textNode, int count);
void VTLDOMInjectCSSFileFromURL(const VTLDOMDocument& document, const QUrl& url);

// ---- index paths, splitting and clean-up -------------------------------------------------

// [0] for the root itself; each further index is a child index one level down.
QList<int> VTLDOMIndexPathForNode(const VTLDOMNode& root, const VTLDOMNode& node);
// The root when the first index is not 0; null when an index is out of range.
VTLDOMNode VTLDOMNodeAtIndexPath(const VTLDOMNode& root, const QList<int>& path);
// [part before the range, part after the range]: two trimmed deep clones of `node`.
QList<VTLDOMNode> VTLDOMSplitNodeAtRangeEdges(const VTLDOMNode& node, const VTLDOMRange& range);
// Merges adjacent text nodes; a range inside keeps covering the same text.
void VTLDOMNormalize(const VTLDOMNode& container, const VTLDOMRange& range = {});
// Removes childless nodes other than text and line breaks, in one pass.
void VTLDOMStripEmptyNodes(const VTLDOMNode& root);
