// The application-wide tag store: one tag collection shared by all projects, kept in "tags.json"
// of the user's data folder. A file that cannot be read whole is moved aside (never written over),
// the tags that could be read are kept, and the user is told once. Every write takes the bytes on
// the main thread and writes them aside on the manager's serial queue before renaming them over the
// file; a failed write is reported (once until a write succeeds again) and the next change writes
// again.
#pragma once

#include "assets/VTLAssetTagCollection.h"
#include "content/VTLContentTagStore.h"
#include "platform/VTLDispatchQueue.h"

#include <functional>

class QAction;
class QListView;
class QMenu;
class QWidget;
class VTLChangeStream;

// Posted on the default centre with the menu as object when a tag menu built here closes.
extern const QString kVTLTagManagerPopupMenuDidCloseNotification;  // "VTLTagManagerPopupMenuDidCloseNotification"

class VTLTagsManager : public VTLContentTagStore
{
public:
    // The shared manager, made on first use with the shared persistence path.
    static VTLTagsManager& sharedManager();
    // The file the shared manager uses; set before its first use (the default is "tags/tags.json"
    // in the user's application data folder).
    static void setSharedPersistencePath(const QString& path);
    static QString sharedPersistencePath();

    explicit VTLTagsManager(const QString& persistencePath);
    ~VTLTagsManager() override;

    VTLAssetTagCollectionPtr assetTagCollection() const { return m_collection; }
    void setAssetTagCollection(const VTLAssetTagCollectionPtr& collection);
    QString tagsPersistencePath() const { return m_path; }

    // What went wrong while the tags were read (the file was kept under another name); empty when
    // nothing did. The panel shows it once (takeLoadProblem empties it).
    QString loadProblem() const { return m_loadProblem; }
    QString takeLoadProblem() { return std::exchange(m_loadProblem, QString()); }

    // Told (on the main thread) of a write that failed, with a message naming the file. The first
    // failure after a success is told; the default handler logs it.
    void setProblemHandler(std::function<void(const QString& message)> handler);

    void writeTagsToPersistenceStore();
    void writeTagsToPersistenceStoreInBackground();
    // Waits until the background writes asked for so far are done (termination, tests).
    void waitForBackgroundWrites();

    bool tagIdentifierExists(const QString& identifier) const override;
    VTLModelObjectPtr tagForIdentifier(const QString& identifier) const override;
    QString uniqueNameForTagName(const QString& name, const VTLAssetTag* excluded) const;
    int popupSelectionIndexForTagIdentifier(const QString& identifier) const;
    QColor popupColorForTagIdentifier(const QString& identifier) const;

    // The undo history of the tags (the tags window's undo): additions, removals, moves, renames and
    // colour changes of the collection's tags record here, never into a project's history.
    std::shared_ptr<VTLChangeStream> changeStream() const { return m_changeStream; }

    // The tag menus of popup buttons: "No Tag", a separator, the given tags the store does not know
    // (then a separator), each an item showing a VTLTagsMenuItemView, then the store's tags in
    // order as one list with a filter field above it (any number of tags costs the same few
    // widgets). A tag chosen in the list triggers the menu's hidden item carrying it, so every
    // triggered item answers its tag through tagForMenuItem. The store highlights the item views
    // and posts the did-close notification. The caller owns the menu.
    QMenu* popupMenuForCurrentTags(QWidget* parent = nullptr) const;
    QMenu* popupMenuForCurrentTagsIncludingUnknownTags(const QList<VTLAssetTagPtr>& tags, QWidget* parent = nullptr) const;
    static VTLAssetTagPtr tagForMenuItem(const QAction* item);
    // Highlights exactly the view of `item` (none for nullptr) among the menu's item views.
    static void menuWillHighlightItem(QMenu* menu, QAction* item);
    // The menu's entries counted as a plain menu's items would be: the leading items and
    // separators, then one entry per tag of the list (popupSelectionIndexForTagIdentifier's count).
    static int menuEntryCount(const QMenu* menu);
    static bool menuEntryIsSeparator(const QMenu* menu, int entry);
    static VTLAssetTagPtr tagForMenuEntry(const QMenu* menu, int entry);
    static int menuEntryForItem(const QMenu* menu, const QAction* item);  // -1 for none
    // Checks the leading item of the entry, or makes the entry's tag the list's current row.
    static void setMenuCheckedEntry(QMenu* menu, int entry);
    static QListView* menuTagList(const QMenu* menu);

    // Tag sets: the file is read strictly and merged (undoable); NO with the reason when refused,
    // the store unchanged.
    bool importTagSetFromFile(const QString& path, QString* error);
    bool exportTagSetToFile(const QString& path, QString* error) const;

private:
    struct WriteState;
    void load();

    QString m_path;
    VTLAssetTagCollectionPtr m_collection;
    std::shared_ptr<VTLChangeStream> m_changeStream;
    VTLKeyValueObservation m_childrenObservation;
    VTLDispatchQueue m_queue;
    QString m_loadProblem;
    bool m_writesBlocked = false;  // a damaged file could not be moved aside: never written over
    std::shared_ptr<WriteState> m_writeState;  // main thread; background results reach it weakly
};
