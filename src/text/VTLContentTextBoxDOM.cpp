// The text box's DOM and CSS: the text element "<id>-text" with the editor playout (the release
// output writes the paragraphs straight into the box element), the box, paragraph and
// first-paragraph rules, the shared editor rules, the release classes and the live updates of the
// editor DOM (see VTLContentTextBox.h).
#include "text/VTLContentTextBox.h"

#include "content/VTLContentConstants.h"
#include "graphics/VTLColor.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionChangeTextOperation.h"
#include "model/VTLChangeStream.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextEditingOperation.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"
#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"

#include <cmath>
#include <limits>

// Turns a text box into markup and style rules for a new page, and patches the page already open
// in the editor when a value of the box changes. For a new page, contentNodesForDocument supplies
// the nodes and contentCssRulesForDocument the rules. Both switch on the release configuration,
// which decides whether the text has an element of its own and which selectors apply. For an open
// page, updateEditingWebView finds the text element by its suffixed identifier and changes inline
// styles, editing rules or content. The first-paragraph rule depends on font size, line spacing
// and the visible range, so changes to these also pass through updateFirstVisibleParagraphCSSRule.
const QString kVTLContentTextBoxIdentifierSuffix = QStringLiteral("-text");
const QString kVTLContentTextBoxExportedCSSClassName = QStringLiteral("VTLText");
const QString kVTLContentTextBoxInitialCSSClassName = QStringLiteral("initial");
// Attribute keys for a single rendering: this one suppresses the text even if the box holds some,
// the next replaces the box's own range and must carry a VTLRange.
const QString kVTLContentTextBoxTextForceEmptyKey = QStringLiteral("text-force-empty");
const QString kVTLContentTextBoxTextForceRangeKey = QStringLiteral("text-force-range");

namespace {

// Sizes at or below this count as zero wherever they would become a divisor.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

QString alignmentCSS(const QVariant& value)
{
    quint64 alignment = value.toULongLong();
    if (alignment == kVTLContentElementTextAlignmentNone)
        alignment = 0;  // a box always states its alignment
    return VTLContentElementTextAlignmentToCSSString(VTLContentElementTextAlignment(alignment));
}

QString colorCSS(const QVariant& value)
{
    return VTLColor::fromQColor(value.value<QColor>()).CSSRepresentation();
}

// With base "B" and pseudo ":first-child", release gives "B p:first-child", while the editor
// selects div elements carrying the paragraph attribute. Live updates look rules up by this same
// text, so rule creation and update must both build their selectors here.
QString paragraphSelector(const QString& base, bool release, const QString& pseudo = QString())
{
    if (release)
        return base + QStringLiteral(" p") + pseudo;
    return QStringLiteral("%1 div[%2]%3").arg(base, kVTLContentTextFormatHTMLEditorPlayoutBlockParagraphAttr, pseudo);
}

// A context that names no configuration renders for the editor.
bool describesEditorPage(const QVariantMap& attributes)
{
    // An empty map therefore counts as the editor, which the refill in updateEditingWebView relies
    // on.
    return !attributes.contains(QLatin1String(kVTLWebkitContentDeploymentConfigurationKey))
        || VTLWebkitContentDeploymentConfiguration(attributes) == kVTLWebkitContentDeploymentConfigurationEditor;
}

} // namespace

// Values other than 1 and 2, unknown ones included, pack the text at the start.
QString VTLContentTextBoxCSSStringForTextGrowthDirection(quint64 growth)
{
    if (growth == 2)
        return QStringLiteral("-webkit-box-pack:end;");
    if (growth == 1)
        return QStringLiteral("-webkit-box-pack:center;");
    return QStringLiteral("-webkit-box-pack:start;");
}

QString VTLContentTextBox::containerIdentifier() const
{
    return identifier() + kVTLContentTextBoxIdentifierSuffix;
}

// Start and end are both clamped to the text: with 10 characters and a range at 8 of length 5, the
// result is the last 2 characters. A range starting past the end yields an empty string.
QString VTLContentTextBox::currentTextContent() const
{
    const auto* asset = contentTextAsset();
    if (!asset || !containsText())
        return {};
    const QString text = asset->textContent();
    const qint64 start = std::min<qint64>(m_textRange.location, text.size());
    const qint64 end = std::min<qint64>(start + m_textRange.length, text.size());
    return text.mid(int(start), int(end - start));
}

// Builds the HTML from the asset's format list and the range. An empty result covers several cases
// alike: forced empty, no text, no asset, no format list, or a range that starts outside the text.
QString VTLContentTextBox::currentHTMLContentWithAttributes(const QVariantMap& attributes) const
{
    if (attributes.value(kVTLContentTextBoxTextForceEmptyKey).toBool() || !containsText())
        return {};
    const auto* asset = contentTextAsset();
    if (!asset || !asset->textFormatList())
        return {};
    VTLRange range = m_textRange;
    if (attributes.contains(kVTLContentTextBoxTextForceRangeKey))
        range = attributes.value(kVTLContentTextBoxTextForceRangeKey).value<VTLRange>();
    const QString text = asset->textContent();
    // A damaged range never reads outside the text.
    if (range.location == VTLNotFound || range.location > text.size())
        return {};
    // For a text of 100 characters, a range at 90 of length 20 is cut to 10. A start exactly at
    // the end passes the check above and ends with length 0.
    range.length = std::min<qint64>(range.length, text.size() - range.location);
    // Release text breaks its lines where the editor does: fixed breaks at the flow's positions.
    VTLContentTextFormatListPtr list = asset->textFormatList();
    // Only the local pointer is exchanged for the list with breaks; the asset goes on holding its
    // own list.
    if (VTLHTMLExportServices::shared().isReleaseConfiguration(attributes))
        list = formatListWithFixedLineBreaks(list, range);
    // The flag is added to a copy and only if absent, so a caller that sets it explicitly keeps
    // its choice.
    QVariantMap playout = attributes;
    if (!playout.contains(QStringLiteral("inlineStyleOnlyWithinBlockStyle")))
        playout.insert(QStringLiteral("inlineStyleOnlyWithinBlockStyle"), true);
    return list->HTMLForText(text, range, boxFont(), playout);
}

// Replaces the element's content with freshly built HTML. The short way is one runtime operation;
// the long way repeats its work in separate calls, where the order matters: read the selection,
// replace the nodes, add the hyphen, then restore the selection.
void VTLContentTextBox::fillDOMNodeWithTextContent(const VTLDOMNode& node, const QVariantMap& attributes) const
{
    if (!node.isElement())
        return;
    const VTLDOMElement element(node);
    const QString html = currentHTMLContentWithAttributes(attributes);
    const bool editorPage = describesEditorPage(attributes);
    // One page call fills, keeps the selection, adds the hyphen and redraws; the steps below are
    // taken only when it failed.
    const QVariant filled = VTLDOMRunOperation(
        element, "fillKeepingSelection", {html, editorPage ? QVariant(VTLContentTextBoxSynthesizedHyphenRequest(*this)) : QVariant()});
    // The type of the answer tells success from failure: a boolean or a list comes from a
    // completed operation and is handed on to finish the hyphen, while anything else falls through
    // to the separate steps.
    if (filled.userType() == QMetaType::Bool || filled.userType() == QMetaType::QVariantList) {
        VTLContentTextBoxFinishSynthesizedHyphen(filled);
        return;
    }
    // The user's selection inside an element being edited survives the fill at its text position.
    const VTLDOMDocument document = node.ownerDocument();
    // The selection is fetched only for editable content; otherwise the object stays empty and the
    // selection steps below do nothing.
    const VTLDOMObject selection = VTLDOMContentEditableForDomNode(node) && document
                                       ? document.invoke(QStringLiteral("getSelection")).value<VTLDOMObject>()
                                       : VTLDOMObject();
    VTLDOMRange selected;
    // getRangeAt raises an error for an index without a range, so the count is checked first.
    if (selection && selection.property(QStringLiteral("rangeCount")).toInt() > 0)
        selected = VTLDOMRange::fromVariant(selection.invoke(QStringLiteral("getRangeAt"), {0}));
    const bool keepSelection = !selected.isNull() && node.contains(selected.startContainer());
    // This has to be computed before the HTML is replaced, because the DOM range refers to nodes
    // that the fill removes. Text positions outlive them.
    const VTLDOMTextRange textRange = keepSelection ? VTLDOMTextRangeForDOMRangeWithinContainer(selected, node) : VTLDOMTextRange();

    VTLDOMSetInnerHTML(node, html);
    // An offset left over from the old content would show the new text shifted, so both the
    // element and its parent return to the top.
    element.setProperty(QStringLiteral("scrollTop"), 0);
    if (const VTLDOMElement box = element.parentElement())
        box.setProperty(QStringLiteral("scrollTop"), 0);
    // Needs the new content in place, since the hyphen goes in beside the last text node. Pages
    // other than the editor's get none.
    if (editorPage)
        VTLContentTextAddLastLineFakeHyphenToTextBoxElement(*this, element);

    if (keepSelection) {
        // The saved positions are mapped onto the new nodes. If no range can be made of them, the
        // old selection is still cleared and nothing takes its place.
        const VTLDOMRange restored = VTLDOMRangeForTextRangeWithinContainer(document, textRange, node);
        selection.invoke(QStringLiteral("removeAllRanges"));
        if (!restored.isNull())
            selection.invoke(QStringLiteral("addRange"), {QVariant::fromValue<VTLDOMObject>(restored)});
    }
    VTLDOMForceRedrawingOfNode(node);
}

// Recomputes the format list with supplemental font faces noted and stores it as one undoable text
// change. Boxes without a document, replayed actions, default assets and lists that need no change
// are left alone.
void VTLContentTextBox::annotateSupplementalFontFacesForBoxFont()
{
    // Boxes being read have no document and keep their stored list; an undo or redo replays the
    // recorded asset change itself, and annotating again would record a step that drops the redo.
    if (!hasDocument())
        return;
    if (const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream(); stream && stream->isPlayingAnAction())
        return;
    const VTLModelObjectPtr assetObject = textAssetObject();
    VTLContentTextAsset* asset = VTLContentTextAssetFromObject(assetObject);
    if (!asset || !asset->textFormatList() || isDefaultTextAsset(assetObject))
        return;
    const VTLContentTextFormatListPtr annotated = asset->textFormatList()->formatListByAnnotatingSupplementalFontFacesForStyledFormats();
    // Comparing by content keeps a font change that needs no new annotation from adding an empty
    // undo step.
    if (*annotated == *asset->textFormatList())
        return;
    // The text changes in place or in a private copy the box takes: either way one text step, in
    // the step of the font change that asked for it.
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    const bool records = stream && stream->shouldRegisterUndo();
    // While registration is off, the stream does not record the asset change by itself; the
    // operation made below represents it instead. No path may leave between here and the matching
    // enable call, or later edits would go unrecorded.
    if (records)
        stream->disableUndoRegistration();
    const auto operation = VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(
        std::static_pointer_cast<VTLModelObject>(shared_from_this()), [&](const VTLModelObjectPtr&) {
            const VTLModelObjectPtr updated = asset->assetByUpdatingValue(VTLVariantFromObject(annotated), kVTLAssetTextFormatListKey);
            // A different object means the update produced a private copy that the box must adopt.
            // The same object was changed in place and needs no assignment.
            if (updated && updated != assetObject)
                assignAsset(updated);
        });
    // Without undo recording the change has still been applied above; only the bookkeeping is
    // skipped.
    if (!records)
        return;
    // Registration must be on again before the operation is appended to the default action.
    stream->enableUndoRegistration();
    if (operation) {
        stream->beginDefaultActionWithLabel(VTLLocalizedString(QStringLiteral("undoTextBoxEditingOperationChangedTextStyle"), QStringLiteral("UndoLocalizable")));
        stream->appendOperationToDefaultAction(operation);
    }
}

// Computes the transparent top border that stands for half the extra line spacing above the first
// visible paragraph. A null string means no rule is wanted, while an empty but non-null one still
// leads to a rule, so callers must test for null and not for emptiness.
QString VTLContentTextBox::firstVisibleParagraphCSSText(bool onlyIfAtLeastOnePoint, bool relative) const
{
    const auto* asset = contentTextAsset();
    if (!asset || !asset->textFormatList())
        return {};
    QVariantMap paragraph;
    const VTLRange range = m_textRange;
    // The paragraph at the range's start is among the runs meeting it (a long text's thousands of
    // others not copied); only a start no paragraph holds walks on to the next one.
    const VTLContentTextFormatList& list = *asset->textFormatList();
    const bool located = range.location != VTLNotFound && range.location >= 0;
    // Start and end are the same position, which asks only for the runs that touch the range's
    // start.
    const auto meeting = located ? list.formatsMeeting(quint64(range.location), quint64(range.location))
                                 : VTLContentTextFormatList::FormatArray();
    // The runs found here can include ones that aren't paragraphs; the wrapped-paragraph attribute
    // picks out the right one.
    for (const auto& format : meeting)
        if (format->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped)) {
            paragraph = format->formatAttributes();
            break;
        }
    // Loops over an empty array once a paragraph has been found, so the full list is walked only
    // as a fallback.
    for (const auto& format : paragraph.isEmpty() ? list.formats() : VTLContentTextFormatList::FormatArray()) {
        // Runs ending before the range belong to text not shown in this box. With a location of
        // VTLNotFound nothing is skipped and the first paragraph of the list is taken.
        if (range.location != VTLNotFound && format->endIdx() < quint64(range.location))
            continue;
        if (format->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped)) {
            paragraph = format->formatAttributes();
            break;
        }
    }
    const double fontSize = boxFontSize();
    // The paragraph's own line height takes precedence; the box's line spacing fills in when it
    // has none.
    const double lineHeight = paragraph.contains(kVTLContentTextFormatLineHeight)
                                  ? paragraph.value(kVTLContentTextFormatLineHeight).toDouble()
                                  : value(kVTLInspectorTextLineSpacingKey).toDouble();
    // A line height of 24 with a box font size of 16 gives (24 - 16) * 0.5 = 4. Lines tighter than
    // the font would give a negative width and are held at 0.
    const double halfLeading = std::max(0.0, (lineHeight - fontSize) * 0.5);
    // Set for release output, which then omits the rule for a border under one pixel. The editor
    // asks without it and gets a rule even for width 0.
    if (onlyIfAtLeastOnePoint && halfLeading < 1.0)
        return {};
    if (relative) {
        const double paragraphSize = paragraph.value(kVTLContentTextFormatFontSize).toDouble();
        // An em on the paragraph is measured in the paragraph's own font size, so that is the
        // divisor when known. A half-leading of 4 gives 0.25em at size 16 but 0.125em at size 32.
        const double size = paragraphSize > kEpsilon ? paragraphSize : fontSize;
        // No usable size to divide by: returns empty but not null, so the caller still creates a
        // rule, without declarations.
        if (size <= kEpsilon)
            return QStringLiteral("");
        return QString::asprintf("border-top: %.10fem solid transparent;", std::round(halfLeading) / size);
    }
    return QString::asprintf("border-top: %.0fpx solid transparent;", halfLeading);
}

// Returns the box rule, the paragraph rule and, when there is one, the first-paragraph rule, in
// that order. The first-paragraph rule has the more specific selector.
QList<VTLCSSRuleRef> VTLContentTextBox::textSpecificCssRulesWithAttributes(const QVariantMap& attributes,
                                                                         const QString& baseSelector) const
{
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const bool release = exporter.isReleaseConfiguration(attributes);
    const bool relative = exporter.shouldGenerateRelativeSizes(attributes);
    const VTLFont font = boxFont();
    const double fontSize = boxFontSize();

    // In the editor the text element lies inside the box element and has to fill it. Release text
    // sits directly in the box, whose geometry must not be overridden here.
    const VTLCSSRuleRef box = VTLCSSRuleMake(baseSelector, release ? QString() : VTLCSSStyleTextToFillParentElement());
    VTLCSSRuleAppendStyle(box, QStringLiteral("word-wrap: break-word;"));
    VTLCSSRuleAppendStyle(box, QStringLiteral("-webkit-nbsp-mode: space;"));
    VTLCSSRuleAppendStyle(box, QStringLiteral("color: %1;").arg(colorCSS(value(kVTLInspectorTextColorKey))));
    // Fractions are dropped and negative values become 0, so 18.7 is written as 18.
    const auto spacing = quint64(std::max(0.0, value(kVTLInspectorTextLineSpacingKey).toDouble()));
    // A spacing of 24 at font size 16 becomes the unitless 1.5, which each descendant multiplies
    // by its own font size. Without a spacing or a font size there is no ratio, and the pixel form
    // is used.
    if (relative && spacing > 0 && fontSize > kEpsilon)
        VTLCSSRuleAppendStyle(box, QString::asprintf("line-height: %.10f;", double(spacing) / fontSize));
    else
        VTLCSSRuleAppendStyle(box, QString::asprintf("line-height: %llupx;", static_cast<unsigned long long>(spacing)));
    if (release)
        VTLCSSRuleAppendStyle(box, VTLContentTextHTMLReleaseAlignmentCSS(alignmentCSS(value(kVTLInspectorTextAlignmentKey))));
    else
        VTLCSSRuleAppendStyle(box, QStringLiteral("text-align: %1;").arg(alignmentCSS(value(kVTLInspectorTextAlignmentKey))));
    // Two independent choices: relative output expresses the size against a base of 16, and
    // release output names the font by its PostScript name.
    if (relative && release)
        VTLCSSRuleAppendStyle(box, font.cssStyleStringWithPostscriptNameWithRelativeSizeBasedOnSize(16.0));
    else if (relative)
        VTLCSSRuleAppendStyle(box, font.cssStyleStringWithRelativeSizeBasedOnSize(16.0));
    else if (release)
        VTLCSSRuleAppendStyle(box, font.cssStyleStringWithPostscriptName());
    else
        VTLCSSRuleAppendStyle(box, font.cssStyleString());
    // Automatic hyphenation is left to the editor page; release text already carries fixed line
    // breaks, and hyphenating again could split lines differently.
    if (!release && value(kVTLInspectorTextHyphenationKey).toBool())
        VTLCSSRuleAppendStyle(box, QStringLiteral("-webkit-hyphens: auto;"));
    VTLCSSRuleAppendStyle(box, VTLContentTextBoxCSSStringForTextGrowthDirection(value(kVTLInspectorTextBoxGrowthDirectionKey).toULongLong()));

    const double top = value(kVTLInspectorTextParagraphMarginTopKey).toDouble();
    const double bottom = value(kVTLInspectorTextParagraphMarginBottomKey).toDouble();
    const VTLCSSRuleRef paragraph = VTLCSSRuleMake(paragraphSelector(baseSelector, release), QString());
    // Relative margins are in em of the box's font size, so 8 at size 16 gives 0.5em. If the frame
    // has no height or the font no size, the paragraph rule stays in the list without a margin.
    if (!relative)
        VTLCSSRuleAppendStyle(paragraph, QString::asprintf("margin: %.0fpx 0 %.0fpx 0;", top, bottom));
    else if (frame().height() > kEpsilon && fontSize > kEpsilon)
        VTLCSSRuleAppendStyle(paragraph, QString::asprintf("margin: %.10fem 0 %.10fem 0;", top / fontSize, bottom / fontSize));

    QList<VTLCSSRuleRef> rules{box, paragraph};
    const QString first = firstVisibleParagraphCSSText(release, relative);
    // Tests for null on purpose: see firstVisibleParagraphCSSText for the difference from an empty
    // string.
    if (!first.isNull())
        rules.append(VTLCSSRuleMake(paragraphSelector(baseSelector, release, QStringLiteral(":first-child")), first));
    return rules;
}

// Release output returns a bare fragment and puts the classes on the container, as the text has no
// element of its own there. The editor gets a separate div, which carries the identifier and the
// class itself.
QList<VTLDOMNode> VTLContentTextBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                             const QVariantMap& attributes)
{
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const bool initial = value(kVTLInspectorTextInitialKey).toBool();
    if (exporter.isReleaseConfiguration(attributes)) {
        const VTLDOMNode fragment = VTLDOMCreateFragmentInDocumentWithHTMLString(
            document, QUrl(), currentHTMLContentWithAttributes(attributes));
        // Release rendering works without a container too; only the class marking is then skipped.
        if (!containerNode.isNull()) {
            VTLDOMElementAddClass(containerNode, kVTLContentTextBoxExportedCSSClassName);
            if (initial)
                VTLDOMElementAddClass(containerNode, kVTLContentTextBoxInitialCSSClassName);
            else
                VTLDOMElementRemoveClass(containerNode, kVTLContentTextBoxInitialCSSClassName);
        }
        return {fragment};
    }
    // Made with its attributes together with the box's element (no call into the page of its own).
    VTLDOMElementAttributes textAttributes;
    // The identifier must be derived exactly as in contentCssRulesForDocument, or the rules would
    // not match this element.
    textAttributes.set(QStringLiteral("id"), exporter.domIdentifierForIdentifier(containerIdentifier(), attributes));
    if (initial)
        textAttributes.addClass(kVTLContentTextBoxInitialCSSClassName);
    const VTLDOMElement text = VTLDOMCreateElementWithAttributesInDocument(document, QStringLiteral("div"), textAttributes);
    if (text.isNull())
        return {};
    VTLDOMSetAttributeForDomElement(containerNode, QLatin1String(kVTLEditingVantoloTypeAttributeName),
                                    QLatin1String(kVTLEditingVantoloTypeAttributeTextValue));
    // A new element is empty: filling it with nothing would only cost calls into the page (the
    // text flow pours the text itself).
    if (!attributes.value(kVTLContentTextBoxTextForceEmptyKey).toBool())
        fillDOMNodeWithTextContent(text, attributes);
    return {text};
}

QList<VTLCSSRuleRef> VTLContentTextBox::contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    // Release has no suffixed element, so its rules address the box itself.
    const QString id = exporter.isReleaseConfiguration(attributes) ? identifier() : containerIdentifier();
    return textSpecificCssRulesWithAttributes(
        attributes, VTLCSSSelectorForTagNameAndIdentifier(QStringLiteral("div"), exporter.domIdentifierForIdentifier(id, attributes)));
}

QString VTLContentTextBox::contentPaddingStyleString() const
{
    const VTLCSSBox padding = textContentPadding();
    return QString::asprintf("padding-left: %.0fpx;padding-right: %.0fpx;padding-top: %.0fpx;padding-bottom: %.0fpx;",
                             padding.left, padding.right, padding.top, padding.bottom);
}

// Gives the editor's box children the content padding and fixes the text element's bottom inset.
// Release output gets no shared rules from here.
QList<VTLCSSRuleRef> VTLContentTextBox::contentCssSharedRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    if (exporter.isReleaseConfiguration(attributes))
        return {};
    const QString boxSelector = boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes));
    const VTLCSSRuleRef children = VTLCSSRuleMake(VTLCSSSelectorForChildrenWithSelector(boxSelector, QStringLiteral("div")), QString());
    VTLCSSRuleAppendStyle(children, contentPaddingStyleString());
    VTLCSSRuleAppendStyle(children, QStringLiteral("background-repeat: no-repeat;"));
    // Being important, this bottom value wins over ordinary declarations of the property, inline
    // ones included.
    const VTLCSSRuleRef text = VTLCSSRuleMake(
        VTLCSSSelectorForTagNameAndIdentifier(QStringLiteral("div"), exporter.domIdentifierForIdentifier(containerIdentifier(), attributes)),
        QString::asprintf("bottom: %.0fpx !important;", textContentPadding().bottom));
    return {children, text};
}

// An inactive info box adds no classes. An active one gets the show/hide class and exactly one of
// "visible" and "hidden" for its state on load.
QStringList VTLContentTextBox::extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    if (!value(kVTLInspectorTextBoxInfoBoxActiveKey).toBool())
        return {};
    return {QStringLiteral("velk_showhide"),
            value(kVTLInspectorTextBoxInfoBoxShowOnLoadKey).toBool() ? QStringLiteral("visible") : QStringLiteral("hidden")};
}

// Patches the open page after the value at keyPath has changed. If the view is of another kind or
// the text element isn't on the page, the base class takes over. Branches whose change can move
// line breaks also ask for a re-flow.
void VTLContentTextBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    const VTLDOMElement text = view ? VTLDOMElementForIdentifier(view->domDocument(), containerIdentifier()) : VTLDOMElement();
    if (text.isNull()) {
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    auto setStyle = [&](const QString& property, const QString& styleValue) {
        VTLCSSSetStylePropertiesForElement(text, {{property, styleValue}});
    };
    // For texts with several declarations. Within a style attribute the later declaration of a
    // property wins, so the appended values replace earlier ones without parsing them out.
    auto appendStyle = [&](const QString& declarations) {
        text.setAttribute(QStringLiteral("style"), text.attribute(QStringLiteral("style")) + declarations);
    };
    const QVariant oldValue = userInfo.value(QStringLiteral("oldValue"));
    const QVariant newValue = userInfo.value(QStringLiteral("newValue"));
    const bool changed = oldValue != newValue;
    // Intermediate values of a live change are left to the live re-flow timer.
    const bool settled = !userInfo.value(QStringLiteral("isLiveUpdate")).toBool() || userInfo.value(QStringLiteral("wasLiveUpdate")).toBool();
    const QString textSelector = VTLCSSSelectorForTagNameAndIdentifier(QStringLiteral("div"), containerIdentifier());
    // Read from the box and not from userInfo, so the model must already hold the new value when
    // this runs.
    const bool newBool = value(keyPath).toBool();
    if (keyPath == kVTLInspectorTextContentPaddingKey) {
        const VTLCSSBox padding = textContentPadding();
        const VTLDOMElement boxElement = VTLDOMElementForIdentifier(view->domDocument(), identifier());
        // The same declarations as the shared rule, so the page shows what a new rendering (and
        // the flow's) would: insets would not move the unpositioned text element.
        for (const VTLDOMNode& child : boxElement.childNodes())
            if (child.nodeType() == kVTLDOMElementNode)
                VTLCSSSetStylePropertiesForElement(child, {{QStringLiteral("padding-left"), QString::asprintf("%.0fpx", padding.left)},
                                                       {QStringLiteral("padding-right"), QString::asprintf("%.0fpx", padding.right)},
                                                       {QStringLiteral("padding-bottom"), QString::asprintf("%.0fpx", padding.bottom)},
                                                       {QStringLiteral("padding-top"), QString::asprintf("%.0fpx", padding.top)}});
        // The engine's vertical box keeps its children's old line widths until it is laid out anew.
        VTLDOMForceRedrawingOfNode(text);
        if (settled && changed)
            reflowTextAfterEditing();
    } else if (keyPath == kVTLInspectorTextParagraphMarginTopKey || keyPath == kVTLInspectorTextParagraphMarginBottomKey) {
        // Editing the rule instead of inline styles reaches every paragraph at once, and
        // paragraphs put in by a later fill follow it as well.
        VTLCSSSetPropertyInCSSRulesMatchingIdentifierInSheet(
            paragraphSelector(textSelector, false), view->editingStyleSheet(),
            keyPath == kVTLInspectorTextParagraphMarginTopKey ? QStringLiteral("margin-top") : QStringLiteral("margin-bottom"),
            QString::asprintf("%.0fpx", value(keyPath).toDouble()));
        if (settled && changed)
            reflowTextAfterEditing();
    } else if (keyPath == kVTLInspectorMetricsFrameKey) {
        // The base class applies the frame before any re-flow. Going from (10, 10, 200, 100) to
        // (50, 10, 200, 100) leaves the size equal, so no re-flow follows.
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        // Moving alone keeps every line where it is.
        if (settled && oldValue.toRectF().size() != newValue.toRectF().size())
            reflowTextAfterEditing();
    } else if (keyPath == kVTLInspectorTextFontKey) {
        appendStyle(boxFont().cssStyleString());
        if (changed) {
            // The half-leading is computed from the font size, so the top border has to follow a
            // new font.
            updateFirstVisibleParagraphCSSRule(text, *view);
            reflowTextAfterEditing();
        }
    } else if (keyPath == kVTLInspectorTextBoxGrowthDirectionKey) {
        // Packing, alignment and colour, handled here and in the next two branches, don't alter
        // where lines break, so none of them re-flows.
        appendStyle(VTLContentTextBoxCSSStringForTextGrowthDirection(value(keyPath).toULongLong()));
    } else if (keyPath == kVTLInspectorTextAlignmentKey) {
        setStyle(QStringLiteral("text-align"), alignmentCSS(value(keyPath)));
    } else if (keyPath == kVTLInspectorTextColorKey) {
        setStyle(QStringLiteral("color"), colorCSS(value(keyPath)));
    } else if (keyPath == kVTLInspectorTextLineSpacingKey) {
        setStyle(QStringLiteral("line-height"),
                 QString::asprintf("%llupx", static_cast<unsigned long long>(std::max(0.0, value(keyPath).toDouble()))));
        // Line spacing is the other input of the half-leading, for paragraphs without a line
        // height of their own.
        updateFirstVisibleParagraphCSSRule(text, *view);
        if (settled && changed)
            reflowTextAfterEditing();
    } else if (keyPath == kVTLInspectorTextHyphenationKey) {
        // Switching off needs an explicit "none", because the page's box rule may still say "auto"
        // from when it was rendered.
        setStyle(QStringLiteral("-webkit-hyphens"), newBool ? QStringLiteral("auto") : QStringLiteral("none"));
    } else if (keyPath == kVTLInspectorTextInitialKey) {
        if (newBool)
            VTLDOMElementAddClass(text, kVTLContentTextBoxInitialCSSClassName);
        else
            VTLDOMElementRemoveClass(text, kVTLContentTextBoxInitialCSSClassName);
        if (changed)
            reflowTextAfterEditing();
    } else if (keyPath == kVTLInspectorTextBoxInfoBoxActiveKey) {
        // A box that is no info box is always visible; an active one only if it is set to show in
        // the editor. Opacity hides the text without taking it out of the layout.
        const bool visible = !newBool || value(kVTLInspectorTextBoxInfoBoxShowInEditorKey).toBool();
        setStyle(QStringLiteral("opacity"), visible ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (keyPath == kVTLInspectorTextBoxInfoBoxShowInEditorKey) {
        setStyle(QStringLiteral("opacity"), newBool ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (keyPath == kVTLContentTextBoxTextRange || keyPath == kVTLContentElementAssignedAssetIdentifiersKey) {
        // While the box is edited the editing operation owns the element's content.
        if (!isBeingEdited() && m_selectedTextRange.location == VTLNotFound) {
            // The empty attributes mean editor output over the box's own range. The first visible
            // paragraph may be another one now, so its rule is renewed after the fill.
            fillDOMNodeWithTextContent(text, {});
            updateFirstVisibleParagraphCSSRule(text, *view);
        }
    } else if (keyPath == kVTLInspectorBoxContentBorderWidthKey) {
        // The base class draws the new border first; its width affects the room left for the text,
        // hence the re-flow.
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        if (changed)
            reflowTextAfterEditing();
    } else {
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
    }
}

// Runs after a change action has touched the box, and matters only while an editing operation with
// a web view exists. The selection and paragraphs are refreshed from the changed text, then the
// first-paragraph rule.
void VTLContentTextBox::wasTargetOfChangeAction(VTLChangeAction& action, VTLChangeActionOperation& operation, bool isRedo)
{
    (void)action, (void)operation, (void)isRedo;
    VTLContentTextEditingOperation* editing = textEditingOperation();
    VTLEditingWebView* view = editing ? editing->editingWebView() : nullptr;
    if (!view)
        return;
    const VTLDOMElement text = VTLDOMElementForIdentifier(view->domDocument(), containerIdentifier());
    editing->refreshSelectedTextRangeAndParagraphs();
    updateFirstVisibleParagraphCSSRule(text, *view);
}

// Rewrites the existing first-paragraph rule in the editing style sheet, leaving the element's
// inline style alone.
void VTLContentTextBox::updateFirstVisibleParagraphCSSRule(const VTLDOMElement& textElement, VTLEditingWebView& view) const
{
    if (textElement.isNull())
        return;
    // Asks without the one-point minimum, so a vanished half-leading comes back as a 0px border
    // and overwrites the earlier width instead of leaving it in the sheet.
    const QString declaration = firstVisibleParagraphCSSText(false, false);
    // Splits the declaration at its first colon: "border-top: 4px solid transparent;" becomes the
    // property "border-top" and the value "4px solid transparent". A null declaration has no colon
    // and ends the update here.
    const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    QString styleValue = declaration.mid(colon + 1);
    if (styleValue.endsWith(QLatin1Char(';')))
        styleValue.chop(1);
    // Has to equal the selector that textSpecificCssRulesWithAttributes used for the editor, since
    // the rule is found by its text.
    const QString selector = paragraphSelector(
        VTLCSSSelectorForTagNameAndIdentifier(QStringLiteral("div"), textElement.identifier()), false, QStringLiteral(":first-child"));
    VTLCSSSetPropertyInCSSRulesMatchingIdentifierInSheet(selector, view.editingStyleSheet(), declaration.left(colon), styleValue.trimmed());
}
