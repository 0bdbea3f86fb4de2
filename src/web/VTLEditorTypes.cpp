/*
 * Translates between an element's type attribute and its type number, and finds elements by that
 * attribute. One constant table serves both directions, and the lookups by element, by identifier
 * and among children all read the attribute through the same string parse. No state is kept: the
 * DOM is asked afresh on each call.
 */
#include "web/VTLEditorTypes.h"

#include "web/VTLWebScriptRuntime.h"

namespace {

// The index is the enum's number, cast without a check in one direction and used as a subscript in
// the other, so the order here must follow VTLEditorVantoloType.
const char* const kTypeStrings[] = {
    "any",
    kVTLEditingVantoloTypeAttributeBoxValue,
    kVTLEditingVantoloTypeAttributeTextValue,
    kVTLEditingVantoloTypeAttributeImageValue,
    kVTLEditingVantoloTypeAttributeSlideShowValue,
    kVTLEditingVantoloTypeAttributeSubarticleValue,
    kVTLEditingVantoloTypeAttributeLineValue,
    kVTLEditingVantoloTypeAttributeShapeValue,
    kVTLEditingVantoloTypeAttributeWidgetValue,
    kVTLEditingVantoloTypeAttributeIndicatorValue,
};

} // namespace

VTLEditorVantoloType VTLEditorVantoloTypeFromString(const QString& string)
{
    if (string.isNull())
        return VTLEditorVantoloTypeUnknown;
    // " SlideShow " becomes "slideshow", found at index 4, the slide show type.
    const QString normalized = string.trimmed().toLower();
    for (int i = 0; i < int(std::size(kTypeStrings)); ++i)
        if (normalized == QLatin1String(kTypeStrings[i]))
            return VTLEditorVantoloType(i);
    return VTLEditorVantoloTypeUnknown;
}

QString VTLEditorStringFromVantoloType(int type)
{
    if (type < 0 || type >= int(std::size(kTypeStrings)))
        return QStringLiteral("unknown");
    return QLatin1String(kTypeStrings[type]);
}

QList<VTLDOMElement> VTLEditorAllVantoloTypedElementsInDocument(const VTLDOMDocument& document)
{
    if (document.isNull())
        return {};
    // Matches on the attribute's presence alone, so elements whose value parses to Unknown are
    // listed too.
    return document.querySelectorAll(QStringLiteral("[%1]").arg(QLatin1String(kVTLEditingVantoloTypeAttributeName)));
}

VTLEditorVantoloType VTLEditorVantoloTypeForElement(const VTLDOMElement& element)
{
    if (element.isNull())
        return VTLEditorVantoloTypeUnknown;
    return VTLEditorVantoloTypeFromString(element.attribute(QLatin1String(kVTLEditingVantoloTypeAttributeName)));
}

VTLEditorVantoloType VTLEditorVantoloTypeForElementWithIdentifier(const VTLDOMDocument& document, const QString& identifier)
{
    return VTLEditorVantoloTypeForElement(document.elementById(identifier));
}

VTLDOMElement VTLEditorElementChildWithVantoloType(const VTLDOMElement& element, VTLEditorVantoloType type)
{
    VTLWebScriptRuntime* runtime = element.runtime();
    if (!runtime)
        return {};
    // One evaluation: the child elements with their type attributes.
    VTLWebScriptBatch batch;
    const QVariant children = batch.get(QVariant::fromValue<VTLDOMObject>(element), QStringLiteral("children"));
    const QVariantList results = runtime->run(batch);
    const QList<VTLDOMNode> nodes = VTLDOMNode::listFromVariant(results.value(0));
    Q_UNUSED(children)
    if (nodes.isEmpty())
        return {};
    // A second run, since these calls need the nodes the first one returned. One call per child,
    // in order, keeps values[i] paired with nodes[i].
    VTLWebScriptBatch attributes;
    for (const VTLDOMNode& node : nodes)
        attributes.call(QVariant::fromValue<VTLDOMObject>(node), QStringLiteral("getAttribute"),
                        {QLatin1String(kVTLEditingVantoloTypeAttributeName)});
    const QVariantList values = runtime->run(attributes);
    for (int i = 0; i < nodes.size() && i < values.size(); ++i) {
        const QVariant value = values.at(i);
        const VTLEditorVantoloType childType =
            value.isNull() ? VTLEditorVantoloTypeUnknown : VTLEditorVantoloTypeFromString(value.toString());
        // An exact comparison: Any is no wildcard and matches only the value "any", while Unknown
        // finds the first child with a missing or unrecognised type.
        if (childType == type)
            return VTLDOMElement(nodes.at(i));
    }
    return {};
}
