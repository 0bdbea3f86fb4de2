// The tag strip at the bottom of an asset grid item: the asset's tags as coloured dots with their
// names ("name 3" for order 3), shortened with "…" when the item is narrow and left out when they
// cannot fit with at least 4 characters. A click opens the tag chooser below the strip (when the
// host allows: shouldShowTagSelection, for the second click on a selected item).
//
// The grid item hosts it: it sets the asset's tags and the highlighted state (while selected)
// and, when representedTagsDidUpdate comes (the chooser closed), stores them on the asset with
// VTLAssetSetTagsRecordingUndo (one undo step in the asset's project).
#pragma once

#include "assets/VTLAssetTag.h"

#include <QFont>
#include <QWidget>

#include <QPointer>

#include <functional>
#include <optional>

class VTLAsset;
class VTLTagsManager;

// Stores the tags on the asset (copies, as the chooser gives them) as one undo step of the asset's
// project; a copy-on-write asset gets its private copy. Answers the asset that holds them.
std::shared_ptr<VTLModelObject> VTLAssetSetTagsRecordingUndo(const std::shared_ptr<VTLAsset>& asset, const QList<VTLAssetTagPtr>& tags);
// The tags an asset holds (tag objects or their stored dictionaries), as tags.
QList<VTLAssetTagPtr> VTLAssetTagsOfAsset(const VTLAsset& asset);

class VTLAssetsCollectionViewItemTagView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLAssetsCollectionViewItemTagView(QWidget* parent = nullptr);

    QList<VTLAssetTagPtr> representedTags() const { return m_tags; }
    void setRepresentedTags(const QList<VTLAssetTagPtr>& tags);
    QColor backgroundColor() const { return m_backgroundColor; }  // the dot of a tag without colour
    void setBackgroundColor(const QColor& color);
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);
    QColor highlightedBackgroundColor() const { return m_highlightedBackgroundColor; }
    void setHighlightedBackgroundColor(const QColor& color);
    QColor highlightedFontColor() const { return m_highlightedFontColor; }
    void setHighlightedFontColor(const QColor& color);
    bool highlightedState() const { return m_highlighted; }
    void setHighlightedState(bool highlighted);

    // Asked when a click's press comes (before the host sees it); no answer allows the chooser.
    void setShouldShowTagSelection(std::function<bool()> test) { m_shouldShow = std::move(test); }
    // Hands every press, move and release on to the parent as well (a grid item's cell selects and
    // drags with them); the press first, the chooser after the release.
    void setForwardsMouseEventsToParent(bool forwards) { m_forwardsMouseEvents = forwards; }
    // The store whose tags the chooser offers (the shared one unless set).
    void setTagStore(VTLTagsManager* store) { m_store = store; }
    QWidget* tagChooser() const { return m_chooser; }

    // One drawn tag: its text, its dot and the text's frame.
    struct Label
    {
        QString text;
        QRectF dot;
        QRectF textFrame;
        VTLAssetTagPtr tag;
    };
    // Where the tags go in an area of `size`, with `px` the width of a device pixel.
    static QList<Label> layoutTags(const QList<VTLAssetTagPtr>& tags, const QSizeF& size, const QFont& font, double px);
    static QFont stripFont();  // Helvetica Neue 11

public slots:
    // From the tag chooser: the chosen tag (nullptr for none) becomes the one represented tag.
    void chooserDidSelectTag(const VTLAssetTagPtr& tag);
    // The chooser closed: the host is told the tags to apply.
    void chooserDidClose();

signals:
    // A click asks for the chooser, with the first represented tag (nullptr when none).
    void tagSelectionRequested(const VTLAssetTagPtr& tag);
    void representedTagsDidUpdate(const QList<VTLAssetTagPtr>& tags);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QList<VTLAssetTagPtr> m_tags;
    QColor m_backgroundColor = QColor::fromRgbF(0.725, 0.78, 0.816);
    QColor m_fontColor = QColor::fromRgbF(0.2, 0.2, 0.2);
    QColor m_highlightedBackgroundColor = Qt::white;
    QColor m_highlightedFontColor = Qt::black;
    bool m_highlighted = false;
    void forwardToParent(QMouseEvent* event);
    std::function<bool()> m_shouldShow;
    bool m_forwardsMouseEvents = false;
    // What the host answered for the press of the click under way (nullopt: no press seen).
    std::optional<bool> m_pressAllowsChooser;
    VTLTagsManager* m_store = nullptr;
    QPointer<QWidget> m_chooser;
};
