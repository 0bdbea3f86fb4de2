// VTLContentWidgetBox: the box for embedded content, either custom HTML code or a YouTube or Vimeo
// video shown by its preview image. It is an image box: the preview is an imported image asset
// assigned like an image box's image, and the release output carries only the widget's class and
// the video id (the reader's runtime builds the player).
//
// Reactions to the widget keys run in the model (setValue), so they hold with or without an open
// editor: choosing a type empties the URLs or the code and resizes a video box; a dropped string
// ("widgetDetectVideoURL") sets the type and the URL; a URL starts a background fetch of the id
// and the preview (content/VTLVideoURLs.h). Every model change of that work is made on the main
// thread in order (id, then preview); a result for a URL replaced meanwhile, or for a box that is
// gone, is dropped. The preview goes through a JPEG file unique to the fetch, removed after the
// import.
//
// Custom code never runs in the editor's process (the engine cannot stop a script that loops): the
// rendering helper (web/VTLWebForeignContentRenderer.h) renders it at the box's size, and the
// editor page shows the snapshot as a picture held decoded in memory and loaded by URL
// (web/VTLWebMemoryResources.h), at the screen's scale; the code's page and the picture are made
// on workers, and the engine neither loads nor decodes the picture's pixels on the main thread. Until the snapshot arrives the container is empty;
// code that did not finish (late, over the memory limit, crashed the helper) shows a placeholder
// saying so. A new snapshot is asked for when the code or the box's size changes; when it arrives
// the box announces kVTLContentWidgetBoxSnapshotKeyPath and every editing view showing it puts
// the picture in. Release output carries no snapshot: the code runs in the reader.
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentImageBox.h"

#include <QSet>
#include <QSize>
#include <QStringList>
#include <QPair>
#include <QRectF>
#include <QUrl>

struct VTLWebForeignContentResult;

extern const QString kVTLContentWidgetBoxIdentifierSuffix;     // "-widget"
// The announced key path of an arrived snapshot (not a stored key).
extern const QString kVTLContentWidgetBoxSnapshotKeyPath;      // "widgetCodeSnapshot"
// The container's attribute telling what it shows: "pending", "snapshot", "did-not-finish",
// "unavailable" (no rendering helper could be started).
extern const QString kVTLContentWidgetBoxSnapshotStateAttribute; // "data-vantolo-widget-state"

class VTLContentWidgetBox : public VTLContentImageBox
{
public:
    using Ptr = std::shared_ptr<VTLContentWidgetBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentWidgetBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentWidgetBox() override;

    static QSet<QString> widgetKeys();

    QString readableClassName() const override { return QStringLiteral("Widget Box"); }
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    unsigned widgetType() const;
    // Nothing when the default asset is the one asset assigned; else all assets go and the
    // default asset is assigned.
    void unassignAllAssetsAndAssignDefaultAsset();
    // Video types take their default size at the current origin; other types keep the frame.
    void updateFrame();

    void setValue(const QString& key, const QVariant& value) override;

    QStringList acceptedAssetClasses() const override;
    bool shouldAcceptElementTags() const override { return false; }

    // ---- DOM ----
    QString containerIdentifier() const override;
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    QStringList extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    QList<QPair<QString, QString>> extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const override;

private:
    void videoURLDidChange(const QString& urlKey);
    // The custom code's container: a div holding the code's snapshot, its placeholder or nothing
    // yet (then the snapshot is asked for).
    VTLDOMElement customCodeContainer(const VTLDOMDocument& document, const QString& domIdentifier);
    // Puts what is known of the current code's snapshot into the container; asks for it when
    // nothing is known (keeping a snapshot shown meanwhile when told to: a resize).
    void fillCustomCodeContainer(const VTLDOMElement& container, bool keepShownWhileWaiting = false);
    // The code's page is made on a worker, rendered by the helper, and its picture put in memory
    // on a worker; then the box announces the snapshot.
    void requestSnapshot(const QString& code, QSize size, qreal scale, const QStringList& roots, const QUrl& baseURL);

    bool m_initDone = true;
    // The outcome for the code, size and folders it was asked for (status -1: none yet), and the
    // memory URL of its picture: pages shown again neither ask nor convert again.
    struct
    {
        QString code;
        QSize size;
        QStringList roots;
        int status = -1;
        bool preparing = false;
        QUrl picture;
    } m_snapshot;
    quint64 m_snapshotGeneration = 0;
};
