#include "export/VTLHTMLExporterContentAttributes.h"

#include "export/VTLExportWebServices.h"
#include "foundation/VTLHash.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"

bool VTLHTMLExporterIsReleaseConfiguration(const QVariantMap& attributes)
{
    return VTLWebkitContentDeploymentConfiguration(attributes) == kVTLWebkitContentDeploymentConfigurationRelease;
}

bool VTLHTMLExporterIsThumbnailRecipe(const QVariantMap& attributes)
{
    return attributes.value(QLatin1String(kVTLWebkitContentCurrentRecipeKey)).toInt()
           == kVTLHTMLExporterRecipeTypeGenerateThumbnails;
}

bool VTLHTMLExporterShouldGenerateRelativeSizes(const QVariantMap& attributes)
{
    return attributes.value(QLatin1String(kVTLWebkitContentPlayoutUsesRelativeSizes)).toBool();
}

QString VTLHTMLExporterDOMIdentifierForIdentifier(const QString& identifier, const QVariantMap& attributes)
{
    if (identifier.isNull())
        return {};
    QString domIdentifier = identifier;
    const QString prefix = attributes.value(QLatin1String(kVTLWebkitContentDOMIdentifierPrefixKey)).toString();
    if (!prefix.isEmpty())
        domIdentifier.prepend(prefix);
    if (VTLHTMLExporterIsReleaseConfiguration(attributes)) {
        if (const VTLUUIDMapRef mapper = VTLWebkitContentUUIDMapper(attributes))
            domIdentifier = mapper->mappedUUIDForUUID(domIdentifier);
    }
    return domIdentifier;
}

void VTLHTMLChangeLinksToAnchorElements(const VTLDOMElement& element)
{
    if (element.isNull())
        return;
    for (const QString tagName : {QStringLiteral("autourllink"), QStringLiteral("urllink")}) {
        // Always the first remaining one, like walking a live list: a link copied into a new
        // anchor's content is found again and converted as well. Replacing never adds links of
        // the tag, so their first count bounds the loop even if the engine refused a replacement.
        int remaining = element.querySelectorAll(tagName).size();
        for (VTLDOMElement link = element.querySelector(tagName); !link.isNull() && remaining-- > 0;
             link = element.querySelector(tagName)) {
            const VTLDOMElement anchor = VTLDOMCreateElementInDocument(link.ownerDocument(), QStringLiteral("a"));
            if (anchor.isNull())
                return;
            anchor.setAttribute(QStringLiteral("class"), QStringLiteral("extLink"));
            const QString href = link.attribute(QStringLiteral("href"));
            if (!href.isNull())
                anchor.setAttribute(QStringLiteral("href"), href);
            anchor.setInnerHTML(link.innerHTML());
            VTLDOMReplaceNode(link, anchor);
        }
    }
}

QString VTLWebUUIDMap::mappedUUIDForUUID(const QString& uuid)
{
    // The name depends on nothing but the identifier, so it is computed each time: no table to
    // keep or guard, and every thread gets the same answer.
    QString mapped = VTLCryptoSHA1OfString(uuid);
    // DOM identifiers and CSS selectors must not begin with a digit.
    if (!mapped.isEmpty() && mapped.at(0).isDigit())
        mapped[0] = QLatin1Char("abcdef"[mapped.at(0).digitValue() % 6]);
    return mapped;
}

// The web layer reaches these functions through its services interface; registered when the
// program loads (VTLExportRegisterWebServices may also be called explicitly at start-up).
Q_CONSTRUCTOR_FUNCTION(VTLExportRegisterWebServices)
