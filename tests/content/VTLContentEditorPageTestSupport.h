// A page of boxes rendered into an offscreen editing web view that follows the project's changes
// (the live updates arrive through the view's relay), and the page in release output.
#pragma once

#include "VTLContentDOMTestSupport.h"
#include "VTLContentTestSupport.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <gtest/gtest.h>

namespace VTLContentTest {

struct EditorPageFixture : ::testing::Test
{
    ExportServices exportServices;
    Services services;
    Project project;
    std::shared_ptr<VTLContentElementsManager> manager;
    VTLEditingWebView view{QRect(0, 0, 400, 300)};

    void SetUp() override
    {
        registerClasses();
        VTLHTMLExportServices::registerServices(&exportServices);
        services.add(project);
        manager = VTLModelObject::create<VTLContentElementsManager>();
        manager->setDocument(project.document);
    }
    void TearDown() override { VTLHTMLExportServices::registerServices(nullptr); }

    template <class T>
    std::shared_ptr<T> add(const QRectF& frame)
    {
        auto box = VTLModelObject::create<T>();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        manager->appendChild(box);
        return box;
    }
    // The page under the attributes loaded into the view; the editor's follows the project.
    bool render(const QVariantMap& a = attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}}))
    {
        const QByteArray html = emitPage(manager, a);
        if (html.isEmpty() || !load(view, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)))
            return false;
        VTLCSSSetStylePropertiesForElement(element(QStringLiteral("vantolo-content-root")),
                                           {{QStringLiteral("width"), QStringLiteral("400px")}, {QStringLiteral("height"), QStringLiteral("300px")}});
        view.associateWithProject(project.document);
        return true;
    }
    VTLDOMElement element(const QString& identifier) const { return VTLDOMElementForIdentifier(view.domDocument(), identifier); }
};

} // namespace VTLContentTest
