#include "web/VTLCSSStyleProperties.h"

#include "web/VTLWebScriptRuntime.h"

void VTLCSSSetStylePropertiesForElements(const QList<VTLDOMNode>& elements, const VTLCSSStyleProperties& properties)
{
    VTLWebScriptRuntime* runtime = nullptr;
    VTLWebScriptBatch batch;
    for (const VTLDOMNode& element : elements) {
        if (!element.isElement())
            continue;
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
