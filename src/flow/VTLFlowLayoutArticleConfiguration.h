// VTLFlowLayoutArticleConfiguration: the data of an article's flow form (its responsive single
// column, "strip" in the key names). Held by the article's data (VTLArticleData) under
// "flowLayoutConfiguration" and stored in the article's data file.
//
// It records the main text (`mainTextAssets`, and how many flow paragraphs each has), where every
// other box stands between those paragraphs (`boxesByPositionIndex`), the hidden boxes, one
// parameter object per box and per main-text paragraph (VTLFlowLayoutBoxParameters.h) and the
// column's margins and text size.
//
// Positions: the flow is a sequence of places 0, 1, 2, ...; a place with an entry in
// `boxesByPositionIndex` holds that box, the free places take the main texts' paragraphs in order
// (all of the first asset's, then the next). Positions are kept as their decimal text, which is
// also the stored member name. Walks over positions are bounded by the entries, never by the
// largest number.
//
// Reading is outside input: member names that are not whole numbers, positions far beyond the
// article's boxes and paragraphs, a box at two positions, objects of other classes among the
// parameters, values of the wrong type are mended while reading and reported together as one
// loading note (VTLStorageLoadingErrorScope). Numbers that are merely out of range are kept as
// stored; readers of values for use clamp them (usable...()).
//
// The operations (VTLFlowLayoutArticleConfigurationPositions.cpp, ...Updating.cpp, the default order
// in VTLFlowLayoutDefaultBoxOrder.cpp) change the dictionaries in place and record nothing;
// VTLFlowLayoutEditing.h offers the user's changes as undo steps. Main thread only.
#pragma once

#include "model/VTLInspectorBindableModel.h"
#include "foundation/VTLObservableDictionary.h"
#include "model/VTLModelObject.h"
#include "platform/VTLRange.h"
#include "web/VTLCSS.h"

#include <QHash>
#include <vector>

class VTLArticle;
class VTLContentTextAsset;
class VTLContentTextBox;
class VTLContentTextFormat;
class VTLFlowLayoutBoxParameters;

extern const QString kVTLFlowLayoutArticleConfigurationInitializedKey;                 // "initialized"
extern const QString kVTLFlowLayoutArticleConfigurationMainTextAssetsKey;              // "mainTextAssets"
extern const QString kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey;        // "boxesByPositionIndex"
extern const QString kVTLFlowLayoutArticleConfigurationParagraphsPerMainTextAssetKey;  // "paragraphsPerMainTextAsset"
extern const QString kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey;      // "hiddenBoxesIdentifiers"
extern const QString kVTLFlowLayoutArticleConfigurationBoxParametersByIdentifierKey;   // "boxParametersByIdentifier"
extern const QString kVTLFlowLayoutArticleConfigurationLastMovedIdentifierKey;         // "lastMovedIdentifier"
extern const QString kVTLFlowLayoutArticleConfigurationStripMarginKey;                 // "flowStripMargin"
extern const QString kVTLFlowLayoutArticleConfigurationStripMarginTopKey;              // "flowStripMarginTop"
extern const QString kVTLFlowLayoutArticleConfigurationStripMarginRightKey;            // "flowStripMarginRight"
extern const QString kVTLFlowLayoutArticleConfigurationStripMarginBottomKey;           // "flowStripMarginBottom"
extern const QString kVTLFlowLayoutArticleConfigurationStripMarginLeftKey;             // "flowStripMarginLeft"
extern const QString kVTLFlowLayoutArticleConfigurationStripTextSizeKey;               // "flowStripTextSize"

// No position (as the platform's "not found").
inline constexpr quint64 kVTLFlowPositionNotFound = quint64(INT64_MAX);

using VTLObservableDictionaryPtr = std::shared_ptr<VTLObservableDictionary>;

class VTLFlowLayoutArticleConfiguration : public VTLModelObject, public VTLInspectorBindableModel
{
public:
    using Ptr = std::shared_ptr<VTLFlowLayoutArticleConfiguration>;
    using ParagraphList = QList<std::shared_ptr<VTLContentTextFormat>>;
    static const VTLKeyValueClass& staticClass();
    explicit VTLFlowLayoutArticleConfiguration(const VTLKeyValueClass& cls = staticClass());

    QString readableClassName() const override { return QStringLiteral("Flow Layout"); }
    bool shouldRegisterWithModelManager(const VTLModelManager&) const override { return true; }
    void setDocument(const VTLModelDocumentContextPtr& document) override;
    // A side key ("flowStripMarginLeft") sets the whole margin box under "flowStripMargin".
    void setValue(const QString& key, const QVariant& value) override;
    void calculatePropertiesAfterJSONDeserialization() override;
    QVariant decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                         const VTLKeyInfo* declared) const override;

    // ---- values ----
    bool initialized() const { return m_initialized; }
    void setInitialized(bool initialized) { setValue(kVTLFlowLayoutArticleConfigurationInitializedKey, initialized); }
    VTLCSSBox flowStripMargin() const { return m_stripMargin; }
    double flowStripTextSize() const { return m_stripTextSize; }
    // As used: within the inspector's ranges, finite.
    VTLCSSBox usableFlowStripMargin() const;
    double usableFlowStripTextSize() const;
    QStringList mainTextAssets() const { return m_mainTextAssets; }
    void setMainTextAssets(const QStringList& identifiers) { setValue(kVTLFlowLayoutArticleConfigurationMainTextAssetsKey, identifiers); }
    const VTLObservableDictionaryPtr& boxesByPositionIndex() const { return m_boxesByPosition; }
    const VTLObservableDictionaryPtr& paragraphsPerMainTextAsset() const { return m_paragraphCounts; }
    const VTLObservableDictionaryPtr& hiddenBoxesIdentifiers() const { return m_hidden; }
    const VTLObservableDictionaryPtr& boxParametersByIdentifier() const { return m_parameters; }
    // New observable dictionaries with the given entries (values: identifiers, counts, YES,
    // parameter objects); the parameter objects get this configuration's document.
    void setBoxesByPositionIndex(const QVariantMap& entries);
    void setParagraphsPerMainTextAsset(const QVariantMap& entries);
    void setHiddenBoxesIdentifiers(const QVariantMap& entries);
    void setBoxParametersByIdentifier(const QVariantMap& entries);
    QString lastMovedIdentifier() const { return m_lastMovedIdentifier; }
    // Not stored.
    QHash<QString, QList<VTLModelObjectPtr>> mainTextAssetsBoxes() const { return m_mainTextAssetsBoxes; }
    QHash<QString, ParagraphList> paragraphFormatsByTextAssetIdentifier() const { return m_paragraphFormats; }

    // ---- positions (VTLFlowLayoutArticleConfigurationPositions.cpp) ----
    // The entries of `boxesByPositionIndex`, ascending by position.
    std::vector<std::pair<quint64, QString>> sortedBoxPositions() const;
    quint64 boxPositionForIdentifier(const QString& identifier) const;
    // The first place of a main text; the length runs to the place behind its last paragraph
    // (0 for a main text without paragraphs, which takes no place). Location VTLNotFound, length 0
    // for a text that is no main text.
    VTLRange boxPositionRangeForMainTextAssetIdentifier(const QString& identifier) const;
    VTLRange totalBoxPositionRange() const;
    void updateBoxPositionsByAddingIdentifier(const QString& identifier, quint64 position);
    void updateBoxPositionsByMovingIdentifier(const QString& identifier, quint64 position);
    void updateBoxPositionsByDeletingIdentifier(const QString& identifier);
    // Exchanges the boxes at two positions (the outline's drop of one box onto another).
    void swapBoxesAtPositions(quint64 a, quint64 b);
    // The sum of the paragraph counts (each clamped, see below).
    quint64 totalParagraphCount() const;
    // The flow in order, as the outline walks it: a box (its identifier at its place) or a stretch
    // of consecutive paragraphs of one main text (the asset identifier, the first paragraph's
    // index in it, how many, from `position` on). Its length follows the boxes and main texts,
    // never the counts or the numbers.
    struct FlowItem
    {
        quint64 position;
        QString identifier;
        bool isParagraph;
        quint64 paragraphIndex;
        quint64 paragraphCount;
    };
    std::vector<FlowItem> flowItems() const;

    void setBoxIsHidden(bool hidden, const QString& identifier);
    bool boxIsHiddenForIdentifier(const QString& identifier) const;

    std::shared_ptr<VTLFlowLayoutBoxParameters> parametersForBoxIdentifier(const QString& identifier) const;
    void setBoxParameters(const std::shared_ptr<VTLFlowLayoutBoxParameters>& parameters, const QString& identifier);

    // Observation of the hidden flags, swaps and moves, as the flow editor and the outline follow
    // each other's changes. The observations stop when the list is destroyed.
    struct KeyValueObservers
    {
        std::vector<VTLKeyValueObservation> observations;
    };
    KeyValueObservers registerObjectAsKeyValueObserver(const VTLKeyValueObserver& observer);

    static bool shouldTreatContentElementAsSupplementalBox(const VTLModelObjectPtr& element, const QStringList& mainTextAssetIdentifiers);
    static bool shouldSkipParagraphInMainTextAsset(const VTLContentTextAsset* asset, const VTLContentTextFormat& paragraph);
    // YES when the place before the paragraph's holds a box.
    bool paragraphFollowsAfterSupplementalBox(const std::shared_ptr<VTLContentTextFormat>& paragraph) const;

    // ---- following the article (VTLFlowLayoutArticleConfigurationUpdating.cpp) ----
    void initializeWithArticle(VTLArticle& article);
    void updateFromArticle(VTLArticle* article);
    // The configuration of the article's data, brought up to date with the article; when the data
    // holds none (or a dictionary of another class) a new one set up from the article, stored in
    // the data with `keep`, else only for the caller.
    static Ptr configurationForArticleData(VTLArticle& article, const std::shared_ptr<class VTLArticleData>& data, bool keep);
    QList<VTLModelObjectPtr> textBoxesForMainTextAssetWithIdentifier(const QString& asset, const QString& page) const;
    QList<VTLModelObjectPtr> textBoxesForAllMainTextAssetsForPageIdentifier(const QString& page) const;

    // ---- default order (VTLFlowLayoutDefaultBoxOrder.cpp) ----
    // Position (decimal text) -> box identifier, derived from the article's pages.
    static QVariantMap defaultBoxByPositionsDictionaryForArticle(VTLArticle& article, const QStringList& mainTextAssetIdentifiers);

    // ---- inspector ----
    QVariantMap possibleInspectorBindings() const override;
    QVariantMap inspectorKeysForUndoTracking() const override;
    QList<quint64> tabItems() const override;
    QString nameForTabItem(quint64 item) const override;
    VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const override;
    VTLInspectorFlowRole inspectorFlowRole() const override { return VTLInspectorFlowRole::ArticleConfiguration; }

    // Problems found while reading the stored form, reported as one loading note (kept for tests).
    QStringList readingProblems() const { return m_readingProblems; }
    void noteReadingProblem(const QString& problem) { m_readingProblems.append(problem); }
    // The largest paragraph count read or set for one main text.
    static constexpr quint64 kMaximumParagraphCount = quint64(1) << 31;

private:
    friend struct VTLFlowConfigurationAccess;
    void watchDictionaries();
    void forgetSortedPositions() { m_sortedPositionsOf = nullptr; }
    void noteRefreshedParameters();
    void keyValueDidChange(const QString& key) override;
    void adoptParameters();
    void packPositionsBeyondBound();
    void setPositions(const std::vector<std::pair<quint64, QString>>& entries);
    std::vector<std::pair<QString, quint64>> paragraphCountsInOrder() const;
    quint64 placeLimit(const std::vector<std::pair<quint64, QString>>& entries) const;
    void reportReadingProblems();
    QList<VTLModelObjectPtr> mainTextAssetsForContentElements(const QList<VTLModelObjectPtr>& elements);
    QHash<QString, ParagraphList> paragraphsForMainTextAssets(const QStringList& identifiers,
                                                              const QList<VTLModelObjectPtr>& elements) const;
    void createBoxParameters(const QList<VTLModelObjectPtr>& elements, const ParagraphList& paragraphs);
    void updateEverything(const QList<VTLModelObjectPtr>& elements, const ParagraphList& paragraphs);
    void setParagraphLists(const QHash<QString, ParagraphList>& lists);

    bool m_initialized = false;
    VTLCSSBox m_stripMargin;
    double m_stripTextSize = 1.0;
    QStringList m_mainTextAssets;
    VTLObservableDictionaryPtr m_boxesByPosition;
    VTLObservableDictionaryPtr m_paragraphCounts;
    VTLObservableDictionaryPtr m_hidden;
    VTLObservableDictionaryPtr m_parameters;
    QString m_lastMovedIdentifier;
    QHash<QString, QList<VTLModelObjectPtr>> m_mainTextAssetsBoxes;
    QHash<QString, ParagraphList> m_paragraphFormats;
    std::vector<VTLKeyValueObservation> m_dictionaryWatches;
    // The sorted positions, made again after any change of the positions' dictionary.
    mutable std::vector<std::pair<quint64, QString>> m_sortedPositions;
    mutable const VTLObservableDictionary* m_sortedPositionsOf = nullptr;
    QStringList m_readingProblems;
};

// The position's member name ("%lu").
inline QString VTLFlowPositionKey(quint64 position)
{
    return QString::number(position);
}
// The position of a member name made of decimal digits only (at most 19); nullopt otherwise.
std::optional<quint64> VTLFlowPositionFromKey(const QString& key);
