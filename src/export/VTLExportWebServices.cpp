/*
 * Gives the web layer access to export functions through the VTLHTMLExportServices interface. The
 * implementing class has no state: each override hands its arguments unchanged to a free function
 * of the export, and the registration function passes the web layer a pointer to the single
 * instance.
 */
#include "export/VTLExportWebServices.h"

#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "web/VTLHTMLExportServices.h"

namespace {

class ExportWebServices final : public VTLHTMLExportServices
{
public:
    bool isReleaseConfiguration(const QVariantMap& attributes) const override
    {
        return VTLHTMLExporterIsReleaseConfiguration(attributes);
    }
    bool isThumbnailRecipe(const QVariantMap& attributes) const override
    {
        return VTLHTMLExporterIsThumbnailRecipe(attributes);
    }
    bool shouldGenerateRelativeSizes(const QVariantMap& attributes) const override
    {
        return VTLHTMLExporterShouldGenerateRelativeSizes(attributes);
    }
    QString domIdentifierForIdentifier(const QString& identifier, const QVariantMap& attributes) const override
    {
        return VTLHTMLExporterDOMIdentifierForIdentifier(identifier, attributes);
    }
    QUrl urlForEditorCSSType(int type) const override { return VTLHTMLExporterConstantsURLForEditorCSSType(type); }
    void changeLinksToAnchorElements(const VTLDOMElement& element) const override
    {
        VTLHTMLChangeLinksToAnchorElements(element);
    }
};

} // namespace

void VTLExportRegisterWebServices()
{
    // Static because only its address is handed over, which must stay valid after the return;
    // repeated calls register the same object.
    static const ExportWebServices services;
    VTLHTMLExportServices::registerServices(&services);
}
