/*
 * Keeps one process-wide atomic pointer to the export's services and hands out either that object
 * or a built-in fallback. The pointer is read afresh on each shared() call, so a reference taken
 * before registration goes on answering as the fallback. The identifier map lookup depends on
 * neither.
 */
#include "web/VTLHTMLExportServices.h"

#include "foundation/VTLLog.h"

#include <atomic>

namespace {

// Answers the editor's view of every question; says once that the export is missing, since a
// release rendering without it would silently keep editor markup.
class StandInServices final : public VTLHTMLExportServices
{
public:
    bool isReleaseConfiguration(const QVariantMap&) const override { return missing(false); }
    bool isThumbnailRecipe(const QVariantMap&) const override { return missing(false); }
    bool shouldGenerateRelativeSizes(const QVariantMap&) const override { return missing(false); }
    QString domIdentifierForIdentifier(const QString& identifier, const QVariantMap&) const override
    {
        missing(false);
        return identifier;
    }
    QUrl urlForEditorCSSType(int) const override
    {
        missing(false);
        return {};
    }
    void changeLinksToAnchorElements(const VTLDOMElement&) const override { missing(false); }

private:
    static bool missing(bool answer)
    {
        // test_and_set returns the earlier value, so when several threads ask at once just the
        // first one logs.
        static std::atomic_flag logged = ATOMIC_FLAG_INIT;
        if (!logged.test_and_set())
            VTLLog(QStringLiteral("HTML export services are not registered; answering for the editor"));
        return answer;
    }
};

const StandInServices& standIn()
{
    static const StandInServices services;
    return services;
}

std::atomic<const VTLHTMLExportServices*>& registered()
{
    // Being a local static, it is ready on first use, even from another file's static initialiser.
    static std::atomic<const VTLHTMLExportServices*> services{nullptr};
    return services;
}

} // namespace

VTLUUIDMapRef VTLWebkitContentUUIDMapper(const QVariantMap& attributes)
{
    const QVariant value = attributes.value(QLatin1String(kVTLWebkitContentUUIDMapperKey));
    // An absent key gives an invalid variant, which cannot convert and so ends as null too.
    return value.canConvert<VTLUUIDMapRef>() ? value.value<VTLUUIDMapRef>() : VTLUUIDMapRef();
}

const VTLHTMLExportServices& VTLHTMLExportServices::shared()
{
    // Loaded once, so a concurrent reset to null cannot fall between test and dereference; acquire
    // makes the object's construction before registerServices visible here.
    const VTLHTMLExportServices* services = registered().load(std::memory_order_acquire);
    return services ? *services : standIn();
}

void VTLHTMLExportServices::registerServices(const VTLHTMLExportServices* services)
{
    registered().store(services, std::memory_order_release);
}

bool VTLHTMLExportServices::isRegistered()
{
    return registered().load(std::memory_order_acquire) != nullptr;
}
