// The views of the publish sheet: the publisher list (rows 50 points high on the list's dark
// colours, with separator lines, the publisher's logo or, for the default publisher, the user's
// avatar, and the name), the empty issues list, the detail area's background, the gradient
// header, and the fixed colours of these views.
#pragma once

#include <QColor>
#include <QListWidget>

#include <memory>

#include "platform/VTLNotificationCenter.h"

class VTLQMAPIPublisher;
class VTLQuillmereAPIManager;
class VTLVerticalGradientHeaderView;

QColor VTLQMAPIMagazineSelectionListBackgroundColor();
QColor VTLQMAPIMagazineSelectionListSelectedBackgroundColor();
QColor VTLQMAPIMagazineSelectionListSecondarySelectedBackgroundColor();
QColor VTLQMAPIMagazineSelectionListPublisherBackgroundColor();
QColor VTLQMAPIIssueSelectionListBackgroundColor();

// The publisher list. Rows keep their publisher; the list repaints when the client reports new
// model data, a new avatar or a new logo.
class VTLQMAPIUploadPublisherMagazineSourceListView : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kPublisherRowHeight = 50;
    static constexpr int kImageLabelOffset = 58;
    static constexpr int kLabelOffset = 10;

    explicit VTLQMAPIUploadPublisherMagazineSourceListView(VTLQuillmereAPIManager* client, QWidget* parent = nullptr);
    void addPublisher(const std::shared_ptr<VTLQMAPIPublisher>& publisher);
    std::shared_ptr<VTLQMAPIPublisher> publisherOfItem(const QListWidgetItem* item) const;
    // The publisher's logo, else the user's avatar for the default publisher, styled; null when
    // the client has neither.
    QImage imageForPublisher(const VTLQMAPIPublisher& publisher) const;

private:
    VTLQuillmereAPIManager* m_client;
    QHash<const QListWidgetItem*, std::shared_ptr<VTLQMAPIPublisher>> m_publishers;
    VTLObserverToken m_modelObserver;
    VTLObserverToken m_avatarObserver;
    VTLObserverToken m_logoObserver;
};

VTLQMAPIUploadPublisherMagazineSourceListView* VTLQMAPIMakePublisherSourceListView(VTLQuillmereAPIManager* client, QWidget* parent);
void VTLQMAPIAddPublisherToSourceListView(QListWidget* list, const std::shared_ptr<VTLQMAPIPublisher>& publisher);
std::shared_ptr<VTLQMAPIPublisher> VTLQMAPIPublisherOfSourceListItem(const QListWidgetItem* item);

// The issues list ("issuesCollectionView", white 0.95) and the detail area's background. The
// list's context menu holds "New Issue", sent as "addNewIssue:" along the command chain.
QListWidget* VTLQMAPIMakeUploadIssuesCollectionView(QWidget* parent);
class QMenu;
QMenu* VTLQMAPIMakeUploadIssuesContextMenu(QWidget* list);
QWidget* VTLQMAPIMakeUploadDetailBackgroundView(QWidget* parent);
// "VTLQMAPIPublicationAsArticlesNameValueTransformer": a name becomes the sheet's description
// "UploadAsArticleDescFmt" as rich text in the 13-point system font (the name escaped); anything
// but a string becomes nothing. No reverse.
void VTLQMAPIRegisterPublicationValueTransformers();
// The sheet's header: the gradient, the light font and "UploadToQuillmereHeader".
VTLVerticalGradientHeaderView* VTLQMAPIMakeUploadWindowHeaderView(QWidget* parent);
