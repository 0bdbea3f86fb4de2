// The configuration following its article: set up from the pages the first time, brought up to
// date after the pages changed (main text, paragraph counts, parameter objects, positions of new
// and removed boxes), keeping what the user set for boxes that still exist.
#include "flow/VTLFlowLayoutArticleConfiguration.h"

#include "content/VTLArticleData.h"

#include "content/VTLArticle.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentServices.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "foundation/VTLError.h"
#include "model/VTLModelStorage.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"

#include <QSet>

namespace {

// Builds a flow configuration from the elements of an article's pages and later brings it up to
// date. Both ways pick the longest text as main text, collect its visible paragraphs, and then
// give boxes and paragraphs their parameter objects. The first setup takes the default positions;
// an update keeps the existing ones unless the main text is another, then drops what is gone and
// places what is new. The page content managers are referenced before the elements are read and
// released once the work on them is done.
QString blockIdentifierOf(const std::shared_ptr<VTLContentTextFormat>& run)
{
    return run ? run->blockIdentifier() : QString();
}

// The parameter object a flow element gets when it is made; nullptr for anything else.
std::shared_ptr<VTLFlowLayoutBoxParameters> newParametersForElement(const VTLModelObjectPtr& element)
{
    if (std::dynamic_pointer_cast<VTLContentTextFormat>(element))
        return VTLModelObject::create<VTLFlowLayoutMainParagraphBoxParameters>();
    // This test has to come before the one for content elements: a text box is one too and would
    // get the plain parameter object without range and formats.
    if (const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(element)) {
        auto parameters = VTLModelObject::create<VTLFlowLayoutTextBoxParameters>();
        parameters->updateOverrideRangeFromTextBox(text.get());
        parameters->updateBaseFormatListFromTextBox(text.get());
        return parameters;
    }
    if (!std::dynamic_pointer_cast<VTLContentElement>(element))
        return nullptr;
    auto parameters = VTLModelObject::create<VTLFlowLayoutBoxParameters>();
    // Such a box is never shown wider than in the page layout.
    static const QSet<QString> widthLimited{QStringLiteral("VTLContentImageBox"), QStringLiteral("VTLContentSlideShowBox"),
                                            QStringLiteral("VTLContentShapeBox"), QStringLiteral("VTLContentWidgetBox")};
    if (const auto box = std::dynamic_pointer_cast<VTLContentBox>(element); box && widthLimited.contains(element->className()))
        parameters->setFlowBoxMaxWidth(box->frame().width());
    return parameters;
}

// Range and base formats are derived from the page, so they are written anew at each update, while
// margins, sizes and the other settings stay. It does nothing if either side is not of a text
// kind.
void refreshTextParameters(const std::shared_ptr<VTLFlowLayoutBoxParameters>& parameters, const VTLModelObjectPtr& element)
{
    const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(element);
    const auto textParameters = std::dynamic_pointer_cast<VTLFlowLayoutIntermediateTextBoxParameters>(parameters);
    if (!text || !textParameters)
        return;
    textParameters->updateOverrideRangeFromTextBox(text.get());
    textParameters->updateBaseFormatListFromTextBox(text.get());
}

} // namespace

// Besides returning the boxes of the chosen text, this replaces m_mainTextAssetsBoxes, from which
// the callers then read the identifier. That hash holds one entry afterwards, or none if no text
// has any length.
QList<VTLModelObjectPtr> VTLFlowLayoutArticleConfiguration::mainTextAssetsForContentElements(const QList<VTLModelObjectPtr>& elements)
{
    // The single longest text of the article; the first one met on a tie.
    QString candidate;
    QList<VTLModelObjectPtr> boxes;
    int64_t longest = 0;
    for (const VTLModelObjectPtr& element : elements) {
        const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(element);
        const VTLModelObjectPtr asset = text ? text->textAssetObject() : nullptr;
        const VTLContentTextAsset* textAsset = VTLContentTextAssetFromObject(asset);
        if (!textAsset)
            continue;
        const int64_t length = textAsset->textLength();
        // The strict comparison keeps the first of two equal texts. A text becomes the candidate
        // at its first box, so the list started here misses none of its boxes; later ones are
        // appended in the other branch.
        if (length > longest) {
            longest = length;
            candidate = asset->identifier();
            boxes = {element};
        } else if (!candidate.isNull() && asset->identifier() == candidate) {
            boxes.append(element);
        }
    }
    m_mainTextAssetsBoxes.clear();
    if (candidate.isNull())
        return {};
    m_mainTextAssetsBoxes.insert(candidate, boxes);
    return boxes;
}

QHash<QString, VTLFlowLayoutArticleConfiguration::ParagraphList>
VTLFlowLayoutArticleConfiguration::paragraphsForMainTextAssets(const QStringList& identifiers,
                                                               const QList<VTLModelObjectPtr>& elements) const
{
    QHash<QString, ParagraphList> lists;
    VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(document());
    for (const QString& identifier : identifiers) {
        VTLModelObjectPtr assetObject = library ? library->assetForIdentifier(identifier) : nullptr;
        // Without a library (a configuration not yet given its document) the boxes know the asset.
        for (int i = 0; !assetObject && i < elements.size(); ++i)
            if (const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(elements[i]))
                if (const VTLModelObjectPtr asset = text->textAssetObject(); asset && asset->identifier() == identifier)
                    assetObject = asset;
        const VTLContentTextAsset* asset = VTLContentTextAssetFromObject(assetObject);
        if (!asset)
            continue;
        // Paragraphs that start in text no box shows (overflow) are not counted.
        int64_t maximum = 0;
        // Finds where the shown text ends. Boxes showing 0 to 400 and 400 to 900 give 900: a
        // paragraph starting at 880 counts even if it runs on, one starting at 900 does not.
        // Without a valid range the maximum stays 0 and no paragraph is counted.
        for (const VTLModelObjectPtr& element : elements) {
            const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(element);
            const VTLModelObjectPtr assigned = box ? box->anyAssignedAsset() : nullptr;
            if (!assigned || assigned->identifier() != identifier)
                continue;
            const VTLRange range = box->textRange();
            if (range.location != VTLNotFound && range.location >= 0 && range.length >= 0)
                maximum = std::max(maximum, range.end());
        }
        ParagraphList list;
        const VTLContentTextFormatListPtr formats = asset->textFormatList();
        for (const VTLContentTextFormatPtr& run : formats ? formats->formats() : VTLContentTextFormatList::FormatArray())
            if (run->formatIsBlockElement() && int64_t(run->startIdx()) < maximum && !shouldSkipParagraphInMainTextAsset(asset, *run))
                list.append(run);
        lists.insert(identifier, list);
    }
    return lists;
}

// Keeps the paragraph lists and the stored counts in step; places are computed from the counts,
// while paragraphFollowsAfterSupplementalBox() also searches the lists. The counts are replaced as
// a whole, so a text missing from the lists loses its count.
void VTLFlowLayoutArticleConfiguration::setParagraphLists(const QHash<QString, ParagraphList>& lists)
{
    m_paragraphFormats = lists;
    QVariantMap counts;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it)
        counts.insert(it.key(), quint64(it.value().size()));
    setValue(kVTLFlowLayoutArticleConfigurationParagraphsPerMainTextAssetKey, counts);
}

// Replaces any parameters already held under the same identifier, so an update passes in only what
// is new. m_mainTextAssets must be set by then, as it decides which elements count as boxes.
void VTLFlowLayoutArticleConfiguration::createBoxParameters(const QList<VTLModelObjectPtr>& elements, const ParagraphList& paragraphs)
{
    for (const VTLModelObjectPtr& element : elements)
        if (shouldTreatContentElementAsSupplementalBox(element, m_mainTextAssets))
            if (auto parameters = newParametersForElement(element))
                setBoxParameters(parameters, element->identifier());
    for (const auto& paragraph : paragraphs)
        if (const QString identifier = blockIdentifierOf(paragraph); !identifier.isEmpty())
            setBoxParameters(newParametersForElement(paragraph), identifier);
}

void VTLFlowLayoutArticleConfiguration::initializeWithArticle(VTLArticle& article)
{
    const QList<VTLModelObjectPtr> elements = article.referenceAllPageContentElementManagersAndReturnAllContentElements();
    setValue(kVTLFlowLayoutArticleConfigurationInitializedKey, true);
    QStringList main;
    if (const QList<VTLModelObjectPtr> boxes = mainTextAssetsForContentElements(elements); !boxes.isEmpty())
        main << m_mainTextAssetsBoxes.cbegin().key();
    // Set before the parameter objects are made, because createBoxParameters() reads the member to
    // tell main text boxes from the others.
    setValue(kVTLFlowLayoutArticleConfigurationMainTextAssetsKey, main);
    const QHash<QString, ParagraphList> lists = paragraphsForMainTextAssets(main, elements);
    setParagraphLists(lists);
    setValue(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, defaultBoxByPositionsDictionaryForArticle(article, main));
    ParagraphList paragraphs;
    for (const QString& identifier : main)
        paragraphs << lists.value(identifier);
    createBoxParameters(elements, paragraphs);
    article.unreferenceAllPageContentElementManagers();
    noteRefreshedParameters();
}

void VTLFlowLayoutArticleConfiguration::updateFromArticle(VTLArticle* article)
{
    if (!article)
        return;
    if (!m_initialized) {
        initializeWithArticle(*article);
        return;
    }
    const QList<VTLModelObjectPtr> elements = article->referenceAllPageContentElementManagersAndReturnAllContentElements();
    QStringList main;
    if (!mainTextAssetsForContentElements(elements).isEmpty())
        main << m_mainTextAssetsBoxes.cbegin().key();
    const QHash<QString, ParagraphList> lists = paragraphsForMainTextAssets(main, elements);
    const bool sameMain = main.size() == m_mainTextAssets.size()
        && std::all_of(main.cbegin(), main.cend(), [this](const QString& id) { return m_mainTextAssets.contains(id); });
    if (!sameMain) {
        // Another main text: the order is derived from the pages again.
        setValue(kVTLFlowLayoutArticleConfigurationMainTextAssetsKey, main);
        setParagraphLists(lists);
        setValue(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, defaultBoxByPositionsDictionaryForArticle(*article, main));
    } else {
        // The boxes keep their place numbers; with a changed count the paragraphs simply fill more
        // or fewer of the free places around them.
        setParagraphLists(lists);
    }
    ParagraphList paragraphs;
    for (const QString& identifier : m_mainTextAssets)
        paragraphs << lists.value(identifier);
    updateEverything(elements, paragraphs);
    article->unreferenceAllPageContentElementManagers();
    noteRefreshedParameters();
}

void VTLFlowLayoutArticleConfiguration::noteRefreshedParameters()
{
    // The text parameters were set directly (nothing announced): the stored form changed anyway.
    noteOwnStoredFormChange();
    noteStoredFormChange();
}

// Works in a fixed order: remove what the article no longer has, close the gaps, then add
// parameters and places for what is new, and last refresh the text boxes that stayed. New places
// are taken from the positions left after the removal.
void VTLFlowLayoutArticleConfiguration::updateEverything(const QList<VTLModelObjectPtr>& elements, const ParagraphList& paragraphs)
{
    QSet<QString> current;
    for (const VTLModelObjectPtr& element : elements)
        current.insert(element->identifier());
    for (const auto& paragraph : paragraphs)
        if (const QString identifier = blockIdentifierOf(paragraph); !identifier.isNull())
            current.insert(identifier);
    // Taken before anything is removed or created. The set later tells new elements from kept
    // ones, and a box that was deleted from one the configuration never had parameters for.
    const QStringList registered = m_parameters->allKeys();
    const QSet<QString> registeredSet(registered.cbegin(), registered.cend());

    for (const QString& identifier : registered) {
        if (current.contains(identifier))
            continue;
        m_parameters->removeObjectForKey(identifier);
        m_hidden->removeObjectForKey(identifier);
    }
    // The places of removed boxes are closed as deleting each would, in one pass. Positions,
    // hidden flags and counts naming nothing of the article (a damaged file, an older version)
    // would stay for ever and show as rows without a box: they go too, with one note.
    int unknown = 0;
    std::vector<std::pair<quint64, QString>> kept;
    quint64 removed = 0;
    // Each kept box moves down by the number of dropped boxes below it: of 1, 4 and 6 with the box
    // at 1 gone, 3 and 5 remain.
    for (const auto& [position, identifier] : sortedBoxPositions()) {
        if (current.contains(identifier)) {
            kept.emplace_back(position - removed, identifier);
            continue;
        }
        ++removed;
        // A box deleted in the ordinary way had parameters and is not counted; only an identifier
        // without them adds to the note.
        if (!registeredSet.contains(identifier))
            ++unknown;
    }
    if (removed) {
        QVariantMap map;
        for (const auto& [position, identifier] : kept)
            map.insert(VTLFlowPositionKey(position), identifier);
        setValue(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, map);
    }
    // The flags of boxes that had parameters were removed with them above, so what turns up here
    // belongs to nothing known.
    for (const QString& identifier : m_hidden->allKeys()) {
        if (!current.contains(identifier)) {
            m_hidden->removeObjectForKey(identifier);
            ++unknown;
        }
    }
    for (const QString& asset : m_paragraphCounts->allKeys()) {
        if (!m_mainTextAssets.contains(asset)) {
            m_paragraphCounts->removeObjectForKey(asset);
            ++unknown;
        }
    }
    if (unknown) {
        const VTLError note = VTLError::genericErrorWithDescription(
            QStringLiteral("The flow layout named %1 boxes or texts that are no longer in its article; they were removed.").arg(unknown),
            QString());
        // Without a document, or if its collection does not take the note, it goes to the loading
        // error scope instead.
        const VTLModelDocumentContextPtr project = document();
        if (!project || !project->addErrorToCollection(kVTLDocumentLoadingErrorCollectionName, note))
            VTLStorageLoadingErrorScope::report(note);
    }

    // A main text box has no parameters, so it lands among the new elements at each update; the
    // two uses of that list filter it out through shouldTreatContentElementAsSupplementalBox().
    QList<VTLModelObjectPtr> newElements, keptElements;
    for (const VTLModelObjectPtr& element : elements)
        (registeredSet.contains(element->identifier()) ? keptElements : newElements).append(element);
    ParagraphList newParagraphs;
    for (const auto& paragraph : paragraphs)
        if (const QString identifier = blockIdentifierOf(paragraph); !identifier.isEmpty() && !registeredSet.contains(identifier))
            newParagraphs.append(paragraph);
    createBoxParameters(newElements, newParagraphs);

    // New boxes of the flow are appended behind the last paragraph and the last placed box.
    const auto entries = sortedBoxPositions();
    quint64 next = std::max(totalParagraphCount(), entries.empty() ? quint64(1) : entries.back().first + 1);
    // After a change of main text the default positions may already hold the new boxes; these must
    // not get a second place.
    QSet<QString> held;
    for (const auto& entry : entries)
        held.insert(entry.second);
    for (const VTLModelObjectPtr& element : newElements) {
        if (held.contains(element->identifier()) || !shouldTreatContentElementAsSupplementalBox(element, m_mainTextAssets))
            continue;
        m_boxesByPosition->setObject(element->identifier(), VTLFlowPositionKey(next++));
    }
    for (const VTLModelObjectPtr& element : keptElements)
        refreshTextParameters(parametersForBoxIdentifier(element->identifier()), element);
}

// A null page means all pages. With a page given, a box that has no container page is left out.
// The boxes come from the last run of mainTextAssetsForContentElements(), so the result is empty
// before the first one.
QList<VTLModelObjectPtr> VTLFlowLayoutArticleConfiguration::textBoxesForMainTextAssetWithIdentifier(const QString& asset,
                                                                                                 const QString& page) const
{
    if (asset.isNull())
        return {};
    QList<VTLModelObjectPtr> boxes;
    for (const VTLModelObjectPtr& box : m_mainTextAssetsBoxes.value(asset)) {
        const auto element = std::dynamic_pointer_cast<VTLContentElement>(box);
        const VTLModelObjectPtr container = element ? element->containerPage() : nullptr;
        if (page.isNull() || (container && container->identifier() == page))
            boxes.append(box);
    }
    return boxes;
}

QList<VTLModelObjectPtr> VTLFlowLayoutArticleConfiguration::textBoxesForAllMainTextAssetsForPageIdentifier(const QString& page) const
{
    QList<VTLModelObjectPtr> boxes;
    for (const QString& asset : m_mainTextAssets)
        boxes << textBoxesForMainTextAssetWithIdentifier(asset, page);
    return boxes;
}

// A configuration already held by the data is updated and returned whatever keep says. A new one
// is put into the data only with keep, and only once it is fully set up; otherwise the data stays
// unchanged.
VTLFlowLayoutArticleConfiguration::Ptr VTLFlowLayoutArticleConfiguration::configurationForArticleData(VTLArticle& article,
                                                                                                   const std::shared_ptr<VTLArticleData>& data,
                                                                                                   bool keep)
{
    if (!data)
        return nullptr;
    if (auto configuration = std::dynamic_pointer_cast<VTLFlowLayoutArticleConfiguration>(data->flowLayoutArticleConfiguration())) {
        configuration->updateFromArticle(&article);
        return configuration;
    }
    auto configuration = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
    // The document has to be known before the setup: it leads to the asset library and is handed
    // on to the parameter objects.
    configuration->setDocument(article.document());
    configuration->initializeWithArticle(article);
    if (keep)
        data->setValue(kVTLArticleDataFlowLayoutConfigurationKey, VTLVariantFromObject(configuration));
    return configuration;
}
