/*
 * Keeps the styles panel in step with the project and text box in use. Boxes, base attributes and
 * styles come in through the setters, which pass them to the panel and store them under the
 * current project's identifier, so the project has to be switched before its values are set.
 * Switching replays the stored values through the same setters. Two notification observers act on
 * the same state: one forgets a closing project, the other refreshes the base attributes when the
 * target box changes. Applying a style goes its own way, through the box's settings or its editing
 * operation.
 */
#include "inspector/VTLStylesManager.h"

#include "foundation/VTLDictionaryAdditions.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "inspector/VTLStylesPanelController.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocument.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLPasteboard.h"
#include "content/VTLContentElement.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextEditingOperation.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatTextBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

const QString kVTLStylesManagerPanelIsVisibleKey = QStringLiteral("stylesPanelVisible");

namespace {

QPointer<VTLStylesManager>& stylesManagerInstance()
{
    // Turns null by itself when the manager is deleted, so the delete at quit leaves no dangling
    // pointer behind and sharedManager() can tell that there is none.
    static QPointer<VTLStylesManager> manager;
    return manager;
}

// The value each edit records: the traits content elements give their recorded changes.
constexpr quint64 kStylesManagerContentElementEditTraits = 2;

} // namespace

VTLStylesManager* VTLStylesManager::sharedManager()
{
    QPointer<VTLStylesManager>& manager = stylesManagerInstance();
    if (!manager) {
        // Its window must go while the application still runs: at quit, not with the
        // application object's children (a process without an event loop leaves it to the exit).
        manager = new VTLStylesManager;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, manager, [] { delete stylesManagerInstance().data(); });
        // Each hook set from here on is taken back in the destructor; a new one needs its
        // counterpart there, or it outlives the manager.
        VTLPageEditorSetStylesPanel(manager);
        VTLTextSetSharedStylesManager(manager);
        VTLTextEditingSetStylesTarget(manager);
        VTLTextSetStylesListDragSourceResolver([](const VTLContentElementDraggingInfo& info) -> VTLTextStylesListDragSource* {
            if (!info.pasteboard || !info.pasteboard->hasType(VTLTextStylesListView::kDragPasteboardType))
                return nullptr;
            return VTLTextStylesListView::listForDragToken(info.pasteboard->dataForType(VTLTextStylesListView::kDragPasteboardType));
        });
        VTLTextSetStylesPanelKeyWindowCheck([] {
            QWidget* key = QApplication::activeWindow();
            // The panel controller sets this property on its window. A window without it gives an
            // invalid QVariant, which reads as false.
            return key && key->property(kVTLStylesPanelWindowPanelIsStylesPanelAssocObjKey.toUtf8()).toBool();
        });
    }
    return manager;
}

VTLStylesManager::VTLStylesManager(QObject* parent) : QObject(parent), m_panel(std::make_unique<VTLStylesPanelController>())
{
    connect(m_panel.get(), &VTLStylesPanelController::stylesPanelVisibleChanged, this, [this](bool visible) {
        if (visible == m_visible)
            return;
        m_visible = visible;
        emit stylesPanelVisibleChanged(visible);
    });
    m_panel->listView()->setDocumentProvider([this] { return currentDocument(); });
    // A closed project's boxes and styles are let go of.
    m_closingObserver = std::make_shared<VTLObserverToken>(VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentWillCloseNotification, nullptr, [this](const VTLNotification& n) {
            const void* closing = n.object;
            if (QThread::currentThread() == thread())
                documentWillClose(closing);
            else
                QMetaObject::invokeMethod(this, [this, closing] { documentWillClose(closing); }, Qt::QueuedConnection);
        }));
}

VTLStylesManager::~VTLStylesManager()
{
    // The constructor is public, so a manager made directly can go while the shared one lives; it
    // must not take down the shared one's hooks. The QPointer still holds this object here, as Qt
    // clears it only in the QObject destructor, which runs after this body.
    if (stylesManagerInstance() == this) {
        VTLPageEditorSetStylesPanel(nullptr);
        VTLTextSetSharedStylesManager(nullptr);
        VTLTextEditingSetStylesTarget(nullptr);
        VTLTextSetStylesListDragSourceResolver(nullptr);
        VTLTextSetStylesPanelKeyWindowCheck(nullptr);
    }
}

void VTLStylesManager::documentWillClose(const void* document)
{
    const auto* closing = static_cast<const VTLDocument*>(document);
    if (!closing)
        return;
    m_remembered.remove(closing->identifier());
    const auto current = currentDocument();
    // The project is held as a VTLModelDocumentContext; the cast brings it to the type of the
    // closing pointer so that the two compare. Closing a project other than the current one ends
    // here, with the panel left as it is.
    if (!current || dynamic_cast<const VTLDocument*>(current.get()) != closing)
        return;
    // The panel lets go of the closing project's box and styles too.
    m_currentDocument.reset();
    m_changeObserver.reset();
    // Comes after the reset of m_currentDocument: with no current project the setters write to the
    // panel alone. Before it, they would put the entry just removed back into the hash, empty.
    clearStyles();
}

VTLStylesManager::Remembered* VTLStylesManager::rememberedForCurrentDocument()
{
    const auto document = currentDocument();
    // The [] makes an empty entry on a project's first use. The pointer leads into the hash, so
    // use it at once: a later insert or removal can leave it dangling. It is null without a
    // project, and the setters then skip the remembering.
    return document ? &m_remembered[document->identifier()] : nullptr;
}

void VTLStylesManager::setCurrentDocument(const std::shared_ptr<VTLModelDocumentContext>& document)
{
    if (document == currentDocument())
        return;
    m_changeObserver.reset();
    m_currentDocument = document;
    if (!document)
        return;
    // Copied out because the setters below write to this very entry. A project not seen before
    // yields an empty one, so the panel is handed a null box, no attributes and no styles instead
    // of keeping the former project's.
    const Remembered remembered = m_remembered.value(document->identifier());
    setTargetTextBox(remembered.targetTextBox.lock());
    setDynamicStylesBaseFormatAttributes(remembered.baseAttributes);
    setParsedCharacterStyles(remembered.styles);
    observeTargetChanges();
}

void VTLStylesManager::observeTargetChanges()
{
    const auto document = currentDocument();
    VTLNotificationCenter* center = document ? document->notificationCenter() : nullptr;
    if (!center)
        return;
    m_changeObserver = std::make_shared<VTLObserverToken>(center->addObserver(
        VTLModelObjectDidChangeValueForKeyPathNotification, nullptr, [this](const VTLNotification& n) {
            const void* object = n.object;
            auto check = [this, object] {
                const auto box = targetTextBox();
                // Both sides are raw addresses, so the box is taken to its VTLModelObject base
                // first; another base could lie at a different address. The posted object is only
                // compared here, not read, so a queued check may run after it is gone.
                if (box && static_cast<const void*>(static_cast<const VTLModelObject*>(box.get())) == object)
                    updateBaseStyleAttributesFromTextBox(*box);
            };
            if (QThread::currentThread() == thread())
                check();
            else
                QMetaObject::invokeMethod(this, check, Qt::QueuedConnection);
        }));
}

void VTLStylesManager::setTargetTextBox(const std::shared_ptr<VTLContentTextBox>& box)
{
    m_targetTextBox = box;
    m_panel->setTargetTextBox(box);
    if (Remembered* remembered = rememberedForCurrentDocument())
        remembered->targetTextBox = box;
}

void VTLStylesManager::setDynamicStylesBaseFormatAttributes(const QVariantMap& attributes)
{
    // Only the hand-over to the panel depends on a difference. The entry below is written
    // regardless: after a switch between two projects with equal attributes the panel is right
    // already, but the new project's entry must still get them.
    if (attributes != m_baseAttributes) {
        m_baseAttributes = attributes;
        m_panel->setDynamicStylesBaseFormatAttributes(attributes);
    }
    if (Remembered* remembered = rememberedForCurrentDocument())
        remembered->baseAttributes = attributes;
}

void VTLStylesManager::setParsedCharacterStyles(const VTLContentTextStyleArray& styles)
{
    if (styles != m_styles) {
        m_styles = styles;
        m_panel->setParsedCharacterStyles(styles);
    }
    if (Remembered* remembered = rememberedForCurrentDocument())
        remembered->styles = styles;
}

void VTLStylesManager::setParsedCharacterStyles(const VTLContentTextStyleArray& styles, const std::shared_ptr<VTLContentTextBox>& box)
{
    // The selection's project is the one the panel serves from now on.
    if (box && box->document())
        setCurrentDocument(box->document());
    // Must follow the switch, which has just replayed the project's old values. Done first, the
    // new box would go into the former project's entry and then be replaced by the remembered one.
    setTargetTextBox(box);
    if (box) {
        QVariantMap base;
        const QVariantMap all = VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get());
        for (const QString& key : VTLContentTextFormatAllCharacterFormatKeys())
            if (all.contains(key))
                base.insert(key, all.value(key));
        setDynamicStylesBaseFormatAttributes(base);
    }
    setParsedCharacterStyles(styles);
}

void VTLStylesManager::clearStyles()
{
    // While a project is current this empties its remembered entry too, so switching back later
    // does not bring the old styles back.
    setTargetTextBox(nullptr);
    setDynamicStylesBaseFormatAttributes({});
    setParsedCharacterStyles(VTLContentTextStyleArray());
}

void VTLStylesManager::showStylesPanel(QObject*)
{
    m_panel->showStylesPanel();
}

void VTLStylesManager::toggleStylesPanel(QObject*)
{
    m_panel->toggleStylesPanel();
}

bool VTLStylesManager::checkIfPanelShouldRemainBoundAfterInteractionWithOtherWindow()
{
    return m_panel->checkIfPanelShouldRemainBoundAfterInteractionWithOtherWindow();
}

void VTLStylesManager::updateForSelectedTextRange(const VTLRange& range)
{
    m_panel->updateForSelectedTextRange(range);
}

void VTLStylesManager::updateBaseStyleAttributesFromTextBox(const VTLContentTextBox& box)
{
    m_panel->updateBaseStyleAttributesFromTextBox(box);
    m_baseAttributes = m_panel->listView()->baseAttributes();
    if (Remembered* remembered = rememberedForCurrentDocument())
        remembered->baseAttributes = m_baseAttributes;
}

void VTLStylesManager::applyTextStyle(const std::shared_ptr<VTLContentTextStyle>& style, VTLContentTextBox& box)
{
    VTLContentTextAsset* asset = box.contentTextAsset();
    if (!style || !asset)
        return;
    const QVariantMap base = VTLContentTextFormatDeriveFormatAttributesFromTextBox(&box);
    // Holds only what sets the style apart from the box: for a style of size 14 and bold on a box
    // of size 14, bold alone remains. The range gets these and takes the rest from the box.
    const QVariantMap differing = VTLDictionaryByStrippingEqualObjectsInDictionary(style->formatAttributes(), base);
    const VTLRange selected = box.selectedTextRange();
    if (selected.location == VTLNotFound) {
        if (box.isBeingEdited())
            return;
        const QVariantMap settings = VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes(style->formatAttributes(), &box);
        const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(box.document());
        const VTLChangeStreamPtr stream = project ? project->changeStream() : nullptr;
        const bool records = stream && stream->shouldRegisterUndo() && VTLChangeStream::isUndoRegistrationGloballyEnabled();
        const VTLModelObjectPathPtr path = box.modelObjectPath();
        // Opened once ahead of the loop, so the settings form one undo step. The path is needed
        // because each operation is built with it; without one the values are still set, just not
        // recorded.
        if (records && path)
            stream->beginDefaultActionWithLabel(
                VTLLocalizedString(QStringLiteral("undoApplyStyleToTextBox"), QStringLiteral("UndoLocalizable")));
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            const QVariant old = box.value(it.key());
            if (records && path) {
                auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*path, box.document(), it.key(), old, it.value());
                operation->setTraits(kStylesManagerContentElementEditTraits);
                stream->appendOperationToDefaultAction(operation);
            }
            box.setValue(it.key(), it.value());
        }
        return;
    }
    VTLContentTextEditingOperation* editing = box.textEditingOperation();
    if (!editing)
        return;
    const VTLContentTextFormatListPtr untouched = asset->textFormatList();
    editing->updateTextAssetAndWebViewWhileRecordingUndoActionWithName(
        VTLLocalizedString(QStringLiteral("undoApplyStyleToTextRange"), QStringLiteral("UndoLocalizable")),
        [&](VTLContentTextBox& target) {
            VTLContentTextAsset* targetAsset = target.contentTextAsset();
            const std::optional<qint64> start = target.absoluteSelectionStart();
            const qint64 length = target.selectedTextRange().length;
            if (!targetAsset || !start || length <= 0)
                return;
            const VTLRange range{*start, length};
            // Works on a copy and later gives the target a new asset, so the old asset keeps its
            // list as it was. Text without a list starts from an empty one.
            const VTLContentTextFormatListPtr edited =
                targetAsset->textFormatList() ? targetAsset->textFormatList()->copy() : VTLContentTextFormatList::create({});
            // Stripping has to come first because differing leaves out what equals the box. Text
            // of size 20 given a style of size 14 on a box of size 14 gets no size from the style;
            // unless the 20 is removed, it stays.
            const QVariantMap active = untouched ? untouched->allFormatAttributeNamesActiveWithinRange(range, false, false) : QVariantMap();
            if (!active.isEmpty()) {
                QVariantMap nulls;
                for (auto it = active.cbegin(); it != active.cend(); ++it)
                    nulls.insert(it.key(), QVariant());
                edited->stripFormat(VTLContentTextFormat::createFast(quint64(*start), quint64(*start + length), nulls), true);
            }
            edited->insertFormat(VTLContentTextFormat::createFast(quint64(*start), quint64(*start + length), differing));
            edited->collapsedList();
            if (const VTLModelObjectPtr updated = targetAsset->assetByUpdatingValue(VTLVariantFromObject(edited), kVTLAssetTextFormatListKey))
                target.assignAsset(updated);
            // The edited page shows the model's runs again (the operation reads its page back).
            if (VTLContentTextEditingOperation* running = target.textEditingOperation())
                running->updateWebViewWithChangedFormats();
        });
}
