// VTLTemplatePage: a page kept in a template pack. Both directions between pages and templates are
// a pasteboard round trip in memory ("vtlMagazineItemsPBoard"), so that content elements, their
// text chains and the assets they use travel as in copy and paste of pages. Nothing reaches a
// system pasteboard. Main thread.
#pragma once

#include "content/VTLPage.h"

class VTLModelObjectsPBoardContext;
class VTLTemplatePackDocument;

class VTLTemplatePage : public VTLPage
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLTemplatePage(const VTLKeyValueClass& cls = staticClass()) : VTLPage(cls) {}

    // Every template can hold subarticles, whatever was stored.
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Template"); }

    // A new template made from `page`; with a pack, added to it through the template manager
    // (the paste hooks copy the assets its elements use into the pack, and the pack is stored).
    // Null when the page gives no pasteboard form. The page and its document are left unchanged.
    static std::shared_ptr<VTLTemplatePage> templateFromPage(const VTLModelObjectPtr& page,
                                                             const std::shared_ptr<VTLTemplatePackDocument>& pack);
    // Files of a template made for the pack are still being copied into it (its store follows them).
    static bool isCopyingIntoPack(const QString& packIdentifier);
    // Any paste into a pack: first waits for the files of an earlier one (an asset pasted again
    // meanwhile, by its global identifier, would lose its file); after the paste, its context's file
    // copies are followed: stores of the pack wait for them, and the pack is stored once they end.
    static void waitForCopiesIntoPack(const std::shared_ptr<VTLTemplatePackDocument>& pack);
    static void storePackWhenCopiesEnd(const std::shared_ptr<VTLModelObjectsPBoardContext>& context,
                                       const std::shared_ptr<VTLTemplatePackDocument>& pack);
    // An ordinary page made from the template, still to be pasted (its paste hooks give it new
    // identifiers and copy its assets into the target project); null when none can be made.
    std::shared_ptr<VTLPage> instantiateAsPage() const;
};

using VTLTemplatePagePtr = std::shared_ptr<VTLTemplatePage>;
