/*
 * Sets inline style properties by two routes. The functions taking handles queue one "setStyle"
 * operation per element and property and send them to the page's runtime as a single batch; the
 * one taking an identifier finds the element and writes through QWebElement directly. The direct
 * route counts itself as a page change, so that what a drag keeps of an element between its
 * updates is not relied on afterwards.
 */
#include "web/VTLCSSStyleProperties.h"

#include "web/VTLCSSElementFrames_p.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

#include <QWebElement>

void VTLCSSSetStylePropertiesForElements(const QList<VTLDOMNode>& elements, const VTLCSSStyleProperties& properties)
{
    VTLWebScriptRuntime* runtime = nullptr;
    VTLWebScriptBatch batch;
    for (const VTLDOMNode& element : elements) {
        if (!element.isElement())
            continue;
        // The first element that has a runtime decides where the batch runs.
        if (!runtime)
            runtime = element.runtime();
        if (!runtime || element.runtime() != runtime)
            continue;
        for (const auto& property : properties)
            batch.op(QStringLiteral("setStyle"),
                     {QVariant::fromValue<VTLDOMObject>(element), property.first, property.second, QString()});
    }
    if (runtime && !batch.isEmpty())
        runtime->run(batch);
}

void VTLCSSSetStylePropertiesForElement(const VTLDOMNode& element, const VTLCSSStyleProperties& properties)
{
    VTLCSSSetStylePropertiesForElements({element}, properties);
}

bool VTLCSSSetStylePropertiesForIdentifier(const VTLWebView* view, const QString& identifier, const VTLCSSStyleProperties& properties)
{
    VTLWebScriptRuntime* runtime = view && !identifier.isEmpty() ? VTLWebScriptRuntime::forFrame(view->mainFrame()) : nullptr;
    QWebElement element = runtime ? runtime->elementById(identifier) : QWebElement();
    if (element.isNull())
        return false;
    VTLWebNotePageChange();
    for (const auto& property : properties)
        element.setStyleProperty(property.first, property.second);
    return true;
}
