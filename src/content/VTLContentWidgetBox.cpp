/*
 * Implements an image box that holds a YouTube or Vimeo video or custom HTML code. Property writes
 * go through setValue, which keeps type, URL, video id, preview asset and frame in step; a video
 * URL is resolved on a worker and its results return to the main queue. Custom code is not run in
 * the editing page: the helper renders it, the outcome lands in m_snapshot, and a change
 * notification makes updateEditingWebView fill the container from it. Late results are dropped,
 * for videos by comparing the URL, for snapshots by a generation number.
 */
#include "content/VTLContentWidgetBox.h"

#include "content/VTLContentServices.h"
#include "content/VTLVideoURLs.h"
#include "foundation/VTLDocumentFolders.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLJPEGCodec.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebForeignContentProtocol.h"
#include "web/VTLWebForeignContentRenderer.h"
#include "web/VTLWebMemoryResources.h"
#include "web/VTLWebView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <cmath>

const QString kVTLContentWidgetBoxIdentifierSuffix = QStringLiteral("-widget");
// Not a declared model key: requestSnapshot posts a change under this path when an outcome has
// arrived, and updateEditingWebView answers it by filling the container again.
const QString kVTLContentWidgetBoxSnapshotKeyPath = QStringLiteral("widgetCodeSnapshot");
const QString kVTLContentWidgetBoxSnapshotStateAttribute = QStringLiteral("data-vantolo-widget-state");

namespace {

// The string keys only. The type key is an unsigned number and is declared apart, so widgetKeys()
// does not contain it either.
const QStringList& widgetKeyList()
{
    static const QStringList keys{kVTLInspectorWidgetCustomCodeKey,      kVTLInspectorWidgetDetectVideoURLKey,
                                  kVTLInspectorWidgetYoutubeVideoURLKey, kVTLInspectorWidgetYoutubeVideoKey,
                                  kVTLInspectorWidgetVimeoVideoURLKey,   kVTLInspectorWidgetVimeoVideoKey};
    return keys;
}

// The invalid size returned for the remaining types counts as empty, which updateFrame takes as
// the sign to leave the frame alone.
QSizeF defaultSizeForType(unsigned type)
{
    if (type == kVTLWidgetTypeYoutube)
        return QSizeF(560, 315);
    if (type == kVTLWidgetTypeVimeo)
        return QSizeF(500, 281);
    return QSizeF();
}

// A null pointer or an object that is not a VTLContentAsset counts as not being the default asset.
bool isDefaultAssetObject(const VTLModelObjectPtr& asset)
{
    const VTLContentAsset* a = dynamic_cast<const VTLContentAsset*>(asset.get());
    return a && a->isDefaultAsset();
}

// Describes the widget tab as data. Both video fields are bound to the URL keys and not to the
// video id keys, so an edit there passes through setValue into videoURLDidChange, which works out
// the id. Custom code has no sub-binding in this menu.
VTLInspectorViewElementList widgetBoxLayout()
{
    const QString title = QStringLiteral("viewElementOptionSubMenuItemTitle");
    const QString subElement = QStringLiteral("viewElementOptionSubElement");
    const QString binding1 = QStringLiteral("viewElementBinding1");
    const QString placeholder = QStringLiteral("viewElementPlaceholderText1");
    const QString hint = QStringLiteral("code, url, or drag/drop in box");
    // Sub-bindings are keyed by the menu value.
    const QVariantMap video{
        {QStringLiteral("1"), QVariantMap{{title, QStringLiteral("Youtube")}, {subElement, QStringLiteral("viewElementBindableTextFieldBig")},
                                          {binding1, kVTLInspectorWidgetYoutubeVideoURLKey}, {placeholder, hint}}},
        {QStringLiteral("2"), QVariantMap{{title, QStringLiteral("Vimeo")}, {subElement, QStringLiteral("viewElementBindableTextFieldBig")},
                                          {binding1, kVTLInspectorWidgetVimeoVideoURLKey}, {placeholder, hint}}},
    };
    VTLInspectorViewElementList layout{
        {QStringLiteral("viewElementImagePreview"),
         {{QStringLiteral("viewElementOptionFoldable"), false}, {QStringLiteral("viewElementOptionHaveSeparatorBelow"), false}}},
        {QStringLiteral("viewElementPopupButton"),
         {{QStringLiteral("viewElementOptionInitiallyExpanded"), true},
          {QStringLiteral("viewElementOptionJoinWithElementBelow"), true},
          {QStringLiteral("viewElementOptionFoldName"), QStringLiteral("Video")},
          {QStringLiteral("viewElementOptionMenuBinding"), kVTLInspectorWidgetTypeKey},
          {QStringLiteral("viewElementOptionSubBindings"), video}}},
        {QStringLiteral("viewElementCheckboxTable"),
         {{QStringLiteral("viewElementOptionCheckboxTableViewData"),
           QVariantList{VTLContentImageBoxCheckboxRow(QStringLiteral("Show Captions"), kVTLInspectorContentImageBoxCaptionsVisibleKey)}}}},
    };
    // The stroke pop-up the image-like boxes share (their last element).
    layout.append(VTLContentImageBoxFillAndStrokeViewElements().last());
    return layout;
}

} // namespace


const VTLKeyValueClass& VTLContentWidgetBox::staticClass()
{
    // The class is built on the first call and lives as long as the process. Its element tables
    // are filled before the reference is handed out, so no caller gets the class without them.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        std::vector<VTLKeyInfo> keys{
            // A new widget is a YouTube video of the service's default size.
            VTLContentImageBox::staticClass().keyInfo(kVTLInspectorMetricsFrameKey)->defaultValue(QRectF(10, 10, 560, 315)),
            VTLKey(kVTLInspectorWidgetTypeKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(kVTLWidgetTypeYoutube)),
        };
        for (const QString& key : widgetKeyList())
            keys.push_back(VTLKey(key, VTLValueType::String).stored().announced().defaultValue(QString()));
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentWidgetBox"),
            &VTLContentImageBox::staticClass(),
            [] { return std::make_shared<VTLContentWidgetBox>(); },
            keys,
            {},
        });
        VTLContentElementDeclareClass(c, {false, [](VTLContentElementTables& tables) {
            tables.possibleInspectorBindings.insert(kVTLInspectorWidgetTypeKey, true);
            for (const QString& key : widgetKeyList()) {
                tables.possibleInspectorBindings.insert(key, true);
                tables.inspectorKeysForUndoTracking.insert(key, true);
            }
            // For undo, assigning an asset to a widget does not count the two fullscreen keys as
            // affected, unlike in the tables taken over from the image box.
            tables.assetAssignmentUndoAffectedKeys.remove(kVTLInspectorPropertiesFullscreenViewportKey);
            tables.assetAssignmentUndoAffectedKeys.remove(kVTLInspectorPropertiesFullscreenOffsetKey);
            // The widget tab takes the place of the image tab: the image item leaves the list, the
            // widget item goes to the front, and the image tab's view elements become an empty
            // list.
            tables.tabItems.removeAll(kVTLInspectorItemTypeImageBox);
            tables.prependTabItem(kVTLInspectorItemTypeWidgetBox, kVTLInspectorViewControllerItemWidgetBox, widgetBoxLayout());
            tables.tabItemViewElements.insert(kVTLInspectorItemTypeImageBox, {});
        }});
        return c;
    }();
    return cls;
}

VTLContentWidgetBox::VTLContentWidgetBox(const VTLKeyValueClass& cls) : VTLContentImageBox(cls) {}

VTLContentWidgetBox::~VTLContentWidgetBox()
{
    // The box owns the entry that its snapshot's URL names in the memory resource store, so it
    // gives it back here. requestSnapshot does the same before it starts a newer snapshot.
    VTLWebMemoryResourceRemove(m_snapshot.picture);
}

QSet<QString> VTLContentWidgetBox::widgetKeys()
{
    return QSet<QString>(widgetKeyList().begin(), widgetKeyList().end());
}

VTLKeyValueObjectPtr VTLContentWidgetBox::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    // While the flag is down, setValue only stores. Otherwise reading a stored video type would
    // empty the URLs and reset the frame, and reading a stored URL would start a fetch.
    m_initDone = false;
    VTLKeyValueObjectPtr result = VTLContentImageBox::initWithStorageDictionary(dictionary);
    m_initDone = true;
    return result;
}

// Reads the type defensively, since it may come from a stored project: 2.0 gives 2, while 7, -1, a
// missing number or unreadable text all give kVTLWidgetTypeOtherURL.
unsigned VTLContentWidgetBox::widgetType() const
{
    bool ok = false;
    const double type = value(kVTLInspectorWidgetTypeKey).toDouble(&ok);
    return ok && type >= 0 && type <= 3 ? unsigned(type) : unsigned(kVTLWidgetTypeOtherURL);
}

void VTLContentWidgetBox::unassignAllAssetsAndAssignDefaultAsset()
{
    // A box that already holds just the default asset is left as it is, so repeated calls, such as
    // clearing both URLs in a row, cause no further asset changes.
    const QList<VTLModelObjectPtr> assets = assignedAssets();
    if (assets.size() == 1 && isDefaultAssetObject(assets.first()))
        return;
    unassignAllAssets();
    assignDefaultAsset();
}

// Gives a video box its service's size at a whole-number origin and drops the size it had. A Vimeo
// box at (10.6, 20.2) ends at (10, 20) with 500 by 281. Custom code and other types keep their
// frame.
void VTLContentWidgetBox::updateFrame()
{
    const QSizeF size = defaultSizeForType(widgetType());
    if (size.isEmpty())
        return;
    VTLContentImageBox::setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
    const QPointF origin = frame().topLeft();
    const QRectF integral(std::floor(origin.x()), std::floor(origin.y()), size.width(), size.height());
    setValue(kVTLInspectorMetricsFrameKey, integral);
}

// Stores the value, then runs the reactions that belong to the key. These write through setValue
// again, so one write can set off a chain: detecting a Vimeo address sets the type, which empties
// both URLs and resizes the box, and then sets the Vimeo URL, which starts the fetch.
void VTLContentWidgetBox::setValue(const QString& key, const QVariant& value)
{
    // Stored first, because widgetType() and videoURLDidChange read the new value back from the
    // model.
    VTLContentImageBox::setValue(key, value);
    if (!m_initDone)
        return;
    if (key == kVTLInspectorWidgetTypeKey) {
        const unsigned type = widgetType();
        if (type == kVTLWidgetTypeYoutube || type == kVTLWidgetTypeVimeo) {
            assignDefaultAsset();
            // Emptying the URLs also makes fetches still under way for the old ones stale, and
            // each write passes through the empty case of videoURLDidChange, which leaves the
            // default asset alone in the box.
            setValue(kVTLInspectorWidgetYoutubeVideoURLKey, QString());
            setValue(kVTLInspectorWidgetVimeoVideoURLKey, QString());
        } else if (type == kVTLWidgetTypeCustomCode) {
            unassignAllAssetsAndAssignDefaultAsset();
            // The code is emptied on each write of this type, even when the type was the same
            // before. Whoever sets both has to write the type first and the code after it.
            setValue(kVTLInspectorWidgetCustomCodeKey, QString());
        }
        updateFrame();
    } else if (key == kVTLInspectorWidgetDetectVideoURLKey) {
        const QString string = value.toString();
        const unsigned type = VTLGetWidgetTypeFromVideoURL(string);
        // The type goes before the URL: its reaction empties both URLs, and videoURLDidChange
        // turns away a URL whose service does not match the current type. In the reverse order the
        // detected URL would be lost.
        setValue(kVTLInspectorWidgetTypeKey, quint64(type));
        if (type == kVTLWidgetTypeVimeo)
            setValue(kVTLInspectorWidgetVimeoVideoURLKey, string);
        else if (type == kVTLWidgetTypeYoutube)
            setValue(kVTLInspectorWidgetYoutubeVideoURLKey, string);
    } else if (key == kVTLInspectorWidgetYoutubeVideoURLKey || key == kVTLInspectorWidgetVimeoVideoURLKey) {
        videoURLDidChange(key);
    }
}

// Resolves a new video URL in three steps: the id from the URL, the preview picture from the id,
// and an asset from the picture. An empty URL, or one for a service other than the current type,
// goes back to the default asset without a fetch.
void VTLContentWidgetBox::videoURLDidChange(const QString& urlKey)
{
    const QString url = value(urlKey).toString();
    if (url.isEmpty()) {
        unassignAllAssetsAndAssignDefaultAsset();
        return;
    }
    const unsigned type = widgetType();
    const bool youtube = urlKey == kVTLInspectorWidgetYoutubeVideoURLKey;
    if (type != (youtube ? kVTLWidgetTypeYoutube : kVTLWidgetTypeVimeo)) {
        unassignAllAssetsAndAssignDefaultAsset();
        return;
    }
    // A weak reference, so that a slow fetch does not keep a deleted box alive.
    const std::weak_ptr<VTLContentWidgetBox> weakBox = sharedAs<VTLContentWidgetBox>();
    // A result counts only while the box lives and still holds the URL it was fetched for.
    const auto current = [weakBox, urlKey, url]() -> std::shared_ptr<VTLContentWidgetBox> {
        std::shared_ptr<VTLContentWidgetBox> box = weakBox.lock();
        return box && box->value(urlKey).toString() == url ? box : nullptr;
    };
    // Fetching and JPEG writing stay on the worker. The box itself is touched only in the blocks
    // sent to the main queue, and each of them asks current() anew, because the URL may have
    // changed since the last step.
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([current, youtube, url](VTLManagedDispatchQueue&) {
        const QString code = youtube ? VTLGetVideoCodeYoutube(url) : VTLGetVideoCodeVimeo(url);
        // The id is delivered before the picture is fetched, so it is stored without waiting and
        // remains even when no preview can be had.
        VTLDispatchQueue::main().async([current, youtube, code] {
            if (const auto box = current())
                box->setValue(youtube ? kVTLInspectorWidgetYoutubeVideoKey : kVTLInspectorWidgetVimeoVideoKey, code);
        });
        const QImage image = youtube ? VTLFetchVideoThumbnailYoutube(code) : VTLFetchVideoThumbnailVimeo(code);
        // A name of its own per fetch: two fetches at once never share the file.
        const QString path = QDir(VTLTemporaryDirectory())
                                 .filePath(QStringLiteral("video-preview-%1.jpg").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const bool written = !image.isNull() && VTLImageLibJpegTurboWriteCGImageToFile(image, {}, QUrl::fromLocalFile(path), nullptr, 0.9);
        VTLDispatchQueue::main().async([current, image, written, path] {
            const auto box = current();
            // Without a picture the box falls back to the default asset; when only the writing
            // failed, it keeps the assets it has. A box that is gone or holds another URL is left
            // alone. In each of these cases the temporary file is removed.
            if (!box || image.isNull() || !written) {
                if (box && image.isNull())
                    box->unassignAllAssetsAndAssignDefaultAsset();
                QFile::remove(path);
                return;
            }
            VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(box->document());
            if (!library) {
                QFile::remove(path);
                return;
            }
            library->importFilesAsNewAssets({QUrl::fromLocalFile(path)},
                                            [current, path](const QList<VTLModelObjectPtr>& assets, const QList<VTLError>&) {
                                                // From the hand-over on, removing the file is up to
                                                // this completion, since the import may need it
                                                // until then. The URL is checked once more because
                                                // it may have changed during the import.
                                                QFile::remove(path);
                                                if (const auto box = current())
                                                    for (const VTLModelObjectPtr& asset : assets)
                                                        box->assignAsset(asset);
                                            });
        });
    });
}

// The answer follows the current type: custom code names no asset class, the other types keep
// those of the image box.
QStringList VTLContentWidgetBox::acceptedAssetClasses() const
{
    return widgetType() == kVTLWidgetTypeCustomCode ? QStringList() : VTLContentImageBox::acceptedAssetClasses();
}

// The id by which updateEditingWebView finds the container in the page: a box "abc" has the
// container "abc-widget". Creating and looking up must go through this method to stay in step.
QString VTLContentWidgetBox::containerIdentifier() const
{
    return identifier() + kVTLContentWidgetBoxIdentifierSuffix;
}

namespace {

// The code's page as the helper gets it, made on a worker: the code may be tens of megabytes, and
// its UTF-8 and its key are made once, not on the main thread.
VTLWebForeignContentPage widgetCodePage(const QString& code, QSize size, qreal scale, const QStringList& roots, const QUrl& baseURL)
{
    VTLWebForeignContentPage page;
    page.html = code.toUtf8();
    // The conversion reserves three bytes a character: what the UTF-8 does not use goes now.
    page.html.squeeze();
    page.size = size;
    page.scale = scale;
    page.readableRoots = roots;
    page.baseURL = baseURL;
    // Taken last, from the filled page: a field set after this line could not count in the digest.
    page.digest = VTLWebForeignContentPageDigest(page);
    return page;
}

// The picture fills the container in percentages, so it stretches along when the box is resized.
// The URL is encoded and then escaped, so that no character in it can end the attribute.
QString widgetSnapshotMarkup(const QUrl& picture)
{
    return QStringLiteral("<img alt=\"\" style=\"display: block; width: 100%; height: 100%; border: 0;\" src=\"%1\">")
        .arg(picture.toString(QUrl::FullyEncoded).toHtmlEscaped());
}

bool sameCode(const QString& a, const QString& b)
{
    // A value kept by the model is shared: the same text is one pointer, seen without a comparison.
    return a.constData() == b.constData() || a == b;
}

}  // namespace

// Makes a new container and fills it at once. The id is a parameter because an export may map the
// identifier to another one. The result is null when the document cannot create the element, and
// callers have to check for that.
VTLDOMElement VTLContentWidgetBox::customCodeContainer(const VTLDOMDocument& document, const QString& domIdentifier)
{
    const VTLDOMElement container = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
    if (container.isNull())
        return container;
    VTLDOMSetIdentifierForDomElement(container, domIdentifier);
    fillCustomCodeContainer(container);
    return container;
}

// Puts the container into one of four states, written to its attribute: "snapshot", "unavailable",
// "did-not-finish" or "pending". A request starts only when the held snapshot does not match the
// code, size and roots, so calls made while one is being prepared do not start it over.
void VTLContentWidgetBox::fillCustomCodeContainer(const VTLDOMElement& container, bool keepShownWhileWaiting)
{
    // The code came with a project and may loop or exhaust the engine: it never runs here. The
    // container shows the helper's snapshot of it, a picture loaded from memory, and no frame.
    const QString code = value(kVTLInspectorWidgetCustomCodeKey).toString();
    const QSizeF frameSize = frame().size();
    // At the screen's scale, within the helper's largest side.
    const qreal scale = std::clamp(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0, 1.0, 4.0);
    // The size in device pixels, rounded up and kept between 1 and the helper's limit: a frame of
    // 560 by 315 at scale 2 asks for 1120 by 630 if the limit allows it, and a frame without width
    // still asks for one pixel.
    const QSize size(int(std::clamp(std::ceil(frameSize.width() * scale), 1.0, double(kVTLForeignContentMaximumSide))),
                     int(std::clamp(std::ceil(frameSize.height() * scale), 1.0, double(kVTLForeignContentMaximumSide))));
    QStringList roots;
    QUrl baseURL;
    // The code reads what a page of its project may read, relative to the working copy.
    if (const VTLModelDocumentContextPtr project = document()) {
        roots = VTLDocumentFoldersForKey(project->identifier());
        // The closing slash matters: against "/a/doc/" a relative "x.png" resolves to
        // "/a/doc/x.png", without the slash it would become "/a/x.png".
        if (!roots.isEmpty())
            baseURL = QUrl::fromLocalFile(roots.first() + QLatin1Char('/'));
    }
    // Without a copy of the code (trimmed() copies when there is space to trim).
    const bool empty = std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c.isSpace(); });
    QString state = QStringLiteral("pending");
    QString markup;
    // The size already contains the screen's scale, so a changed scale normally makes the snapshot
    // outdated just as a changed frame does.
    const bool current = sameCode(m_snapshot.code, code) && m_snapshot.size == size && m_snapshot.roots == roots;
    if (empty) {
        // Blank code needs no helper: the container counts as finished and stays empty.
        state = QStringLiteral("snapshot");
    } else if (current && m_snapshot.status >= 0 && !m_snapshot.preparing) {
        const auto status = VTLWebForeignContentResult::Status(m_snapshot.status);
        if (status == VTLWebForeignContentResult::Status::Rendered) {
            state = QStringLiteral("snapshot");
            markup = widgetSnapshotMarkup(m_snapshot.picture);
        } else {
            // A failure is kept like a picture. The same code at the same size and with the same
            // roots is not sent again, so code that does not finish cannot occupy the helper on
            // each update.
            const bool unavailable = status == VTLWebForeignContentResult::Status::Unavailable;
            state = unavailable ? QStringLiteral("unavailable") : QStringLiteral("did-not-finish");
            const QString text = VTLLocalizedString(unavailable ? QStringLiteral("WidgetCodeNotRendered") : QStringLiteral("WidgetCodeDidNotFinish"),
                                                    QStringLiteral("EditingLocalizable"));
            markup = QStringLiteral("<div style=\"box-sizing: border-box; width: 100%; height: 100%; overflow: hidden; padding: 8px; "
                                    "background: #f3f3f3; border: 1px dashed #b0b0b0; color: #606060; font: 12px sans-serif;\">%1</div>")
                         .arg(text.toHtmlEscaped());
        }
    } else if (!(current && m_snapshot.preparing)) {
        // The state stays "pending" here; the outcome comes later through the snapshot key path
        // and another call of this method.
        requestSnapshot(code, size, scale, roots, baseURL);
    }
    if (keepShownWhileWaiting && state == QLatin1String("pending")
        && container.attribute(kVTLContentWidgetBoxSnapshotStateAttribute) == QLatin1String("snapshot"))
        return;
    // In the pending state the markup is empty, which clears whatever the container showed before.
    VTLDOMSetAttributeForDomElement(container, kVTLContentWidgetBoxSnapshotStateAttribute, state);
    VTLDOMSetInnerHTML(container, markup);
}

// Starts one rendering and returns at once. A worker builds the page, the main queue asks the
// cache or the renderer, a worker puts the picture into memory, and the main queue stores the
// outcome and announces it. m_snapshot is read and written only outside the workers.
void VTLContentWidgetBox::requestSnapshot(const QString& code, QSize size, qreal scale, const QStringList& roots, const QUrl& baseURL)
{
    // What the box shows from now on is this code's outcome; an older one arriving late is dropped.
    VTLWebMemoryResourceRemove(m_snapshot.picture);
    m_snapshot = {};
    m_snapshot.code = code;
    m_snapshot.size = size;
    m_snapshot.roots = roots;
    m_snapshot.preparing = true;
    // Numbers the requests. If the code is edited twice quickly, requests 4 and 5 may both be
    // under way; when 4 arrives, the box is at 5 and the older outcome is dropped.
    const quint64 generation = ++m_snapshotGeneration;
    const std::weak_ptr<VTLContentWidgetBox> weakBox = sharedAs<VTLContentWidgetBox>();
    // Read here, so that the workers need not touch the model object.
    const QString key = identifier();
    // The box's outcome for this request, once its picture is in memory (made on a worker).
    const auto arrived = [weakBox, generation](const VTLWebForeignContentResult& result) {
        VTLManagedDispatchQueue::globalQueue().enqueueBlock([weakBox, generation, result](VTLManagedDispatchQueue&) {
            const QUrl picture =
                result.status == VTLWebForeignContentResult::Status::Rendered ? VTLWebMemoryResourceAdd(result.image) : QUrl();
            VTLDispatchQueue::main().async([weakBox, generation, status = int(result.status), picture] {
                const auto box = weakBox.lock();
                // The type is checked as well, because switching to a video does not raise the
                // generation. The picture is already in the store at this point and no box owns
                // it, so a dropped outcome has to remove it.
                if (!box || box->m_snapshotGeneration != generation || box->widgetType() != kVTLWidgetTypeCustomCode) {
                    VTLWebMemoryResourceRemove(picture);
                    return;
                }
                box->m_snapshot.status = status;
                box->m_snapshot.picture = picture;
                // All three fields are set before the notification, since its handler reads them
                // in fillCustomCodeContainer; with preparing still true the container would remain
                // pending. Without a project nothing is announced, and the next fill picks the
                // outcome up.
                box->m_snapshot.preparing = false;
                const VTLModelDocumentContextPtr project = box->document();
                if (VTLNotificationCenter* center = project ? project->notificationCenter() : nullptr)
                    VTLPostModelObjectDidChangeValueForKeyPathNotification(center, box.get(), kVTLContentWidgetBoxSnapshotKeyPath, {}, {},
                                                                           false, false);
            });
        });
    };
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([code, size, scale, roots, baseURL, key, arrived, weakBox, generation](VTLManagedDispatchQueue&) {
        VTLWebForeignContentPage page = widgetCodePage(code, size, scale, roots, baseURL);
        VTLDispatchQueue::main().async([page, key, arrived, weakBox, generation]() mutable {
            // The code's bytes are not let go here: the renderer keeps its own share.
            const auto release = qScopeGuard([&page] { VTLWebForeignContentReleaseHTML(std::move(page.html)); });
            const auto box = weakBox.lock();
            // A request overtaken while its page was being built ends here, before it costs a
            // rendering.
            if (!box || box->m_snapshotGeneration != generation)
                return;
            VTLWebForeignContentRenderer& renderer = VTLWebForeignContentRenderer::shared();
            // The renderer's cache answers pages shown before (another box, the same code).
            VTLWebForeignContentResult cached;
            if (renderer.cachedResult(page, &cached))
                arrived(cached);
            else
                renderer.render(key, page, arrived);
        });
    });
}

// Only custom code outside a release export gets the snapshot container. Videos, other types and
// release exports take the nodes of the image box.
QList<VTLDOMNode> VTLContentWidgetBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                               const QVariantMap& attributes)
{
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    if (widgetType() != kVTLWidgetTypeCustomCode || exporter.isReleaseConfiguration(attributes))
        return VTLContentImageBox::contentNodesForDocument(document, containerNode, attributes);
    VTLDOMSetAttributeForDomElement(containerNode, QLatin1String(kVTLEditingVantoloTypeAttributeName),
                                    QLatin1String(kVTLEditingVantoloTypeAttributeWidgetValue));
    const VTLDOMElement container = customCodeContainer(document, exporter.domIdentifierForIdentifier(containerIdentifier(), attributes));
    return container.isNull() ? QList<VTLDOMNode>() : QList<VTLDOMNode>{container};
}

// Chooses the smallest update for the changed key. Without a web view or without the container in
// the page, the branches that fill, replace or empty the container are passed over and the image
// box handles the change.
void VTLContentWidgetBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    const VTLDOMDocument document = webView ? webView->domDocument() : VTLDOMDocument();
    const VTLDOMElement container = VTLDOMElementForIdentifier(document, containerIdentifier());
    const bool customCode = widgetType() == kVTLWidgetTypeCustomCode;
    if (!container.isNull() && customCode && keyPath == kVTLContentWidgetBoxSnapshotKeyPath) {
        fillCustomCodeContainer(container);
        return;
    }
    // The container is replaced and not just refilled, so that nothing an earlier type left on the
    // element, such as a preview background, shows through the code's snapshot.
    if (!container.isNull() && (keyPath == kVTLInspectorWidgetCustomCodeKey || (keyPath == kVTLInspectorWidgetTypeKey && customCode))) {
        const VTLDOMElement replacement = customCodeContainer(document, containerIdentifier());
        if (!replacement.isNull())
            VTLDOMReplaceNode(container, replacement);
        VTLDOMRemoveAttributeFromDomElement(VTLDOMElementForIdentifier(document, identifier()), kVTLContentImageDefaultAssetAttribute);
        return;
    }
    if (!container.isNull() && keyPath == kVTLInspectorWidgetTypeKey) {
        // A video shows its preview through the container's background: the code's frame goes.
        VTLDOMSetInnerHTML(container, QString());
        return;
    }
    // The image box goes first, so that the refill and the removal of the marker below have the
    // last word.
    VTLContentImageBox::updateEditingWebView(webView, keyPath, userInfo);
    // A new size needs a new snapshot; the old one stays, stretched, until it comes.
    if (customCode && !container.isNull() && keyPath == kVTLInspectorMetricsFrameKey)
        fillCustomCodeContainer(container, true);
    // Custom code never carries the empty-preview marker.
    if (customCode && keyPath == QLatin1String("assignedAssetIdentifiers"))
        VTLDOMRemoveAttributeFromDomElement(VTLDOMElementForIdentifier(document, identifier()), kVTLContentImageDefaultAssetAttribute);
}

// Since widgetType() turns unreadable types into kVTLWidgetTypeOtherURL, those boxes get no extra
// class.
QStringList VTLContentWidgetBox::extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    switch (widgetType()) {
    case kVTLWidgetTypeCustomCode:
        return {QStringLiteral("customWidget")};
    case kVTLWidgetTypeYoutube:
        return {QStringLiteral("videoFromYoutube")};
    case kVTLWidgetTypeVimeo:
        return {QStringLiteral("videoFromVimeo")};
    default:
        return {};
    }
}

// A video box always carries the attribute: an id that fails its service's check, or has not
// arrived yet, goes out as an empty value. Custom code and other types have no such attribute.
QList<QPair<QString, QString>> VTLContentWidgetBox::extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    // The reader builds the player's address from it: only an id of the service's own form goes out.
    const QString youtube = value(kVTLInspectorWidgetYoutubeVideoKey).toString();
    const QString vimeo = value(kVTLInspectorWidgetVimeoVideoKey).toString();
    if (widgetType() == kVTLWidgetTypeYoutube)
        return {{QStringLiteral("video-id"), VTLVideoCodeIsValidYoutube(youtube) ? youtube : QString()}};
    if (widgetType() == kVTLWidgetTypeVimeo)
        return {{QStringLiteral("video-id"), VTLVideoCodeIsValidVimeo(vimeo) ? vimeo : QString()}};
    return {};
}
