// The files of the user's server in a column browser: folders open column by column and are
// listed once (kept until refreshed); the user makes, renames and deletes folders and files in
// place. Every remote operation runs on the browser's own serial queue through the engine (whose
// limits bound each one) and is shown at once, then put back when the server refuses. Names the
// user types are sent only when they are plain names (no "/", NUL, CR, LF). Main thread.
#pragma once

#include "upload/VTLUploadController.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>

class QStandardItem;
class QThreadPool;
class VTLUploadFileBrowser;
class VTLUploadRemoteFileSystemModel;

class VTLUploadRemoteFileSystemBrowserViewController : public QWidget
{
    Q_OBJECT
public:
    explicit VTLUploadRemoteFileSystemBrowserViewController(QWidget* parent = nullptr);
    ~VTLUploadRemoteFileSystemBrowserViewController() override;

    void setUploadController(const std::shared_ptr<VTLUploadController>& controller);
    std::shared_ptr<VTLUploadController> uploadController() const { return m_engine; }
    // The listing of the starting folder (absolute path), which becomes the first column.
    void setRootDirectoryListing(const VTLUploadListing& listing, const QString& path = QStringLiteral("/"));
    QString rootPath() const { return m_rootPath; }

    // The full path the user selected last; null when nothing is selected.
    QString selectedPath() const { return m_selectedPath; }
    // True only for a folder the browser has listed or made.
    bool pathIsDirectory(const QString& path) const;

    // Display hooks: (name, isDirectory) -> dimmed title / an icon in place of the item's own.
    void setCellTitleShouldBeDimmedBlock(std::function<bool(const QString&, bool)> block);
    void setCellImageBlock(std::function<QIcon(const QString&, bool)> block);

    // The names shown in the folder at `path` (sorted), or null when it is not listed.
    std::optional<QStringList> childNames(const QString& path) const;
    bool isBusy() const { return m_pending > 0; }

    // What the menu, the keys and in-place editing do, by path.
    void selectPath(const QString& path);
    void openFolder(const QString& path);  // lists it when needed
    // A new folder in `parentPath` ("UploadNewFolderDefaultName", then " 2" ...), being edited;
    // nothing is sent before its name is committed. Null when the folder is not listed.
    QString createFolderIn(const QString& parentPath);
    // An edit committed for the item at `path`, as the in-place editor commits it.
    void commitName(const QString& path, const QString& typed);
    void refreshFolder(const QString& path);
    // Asks first unless the user suppressed the question.
    void deleteItemAfterAsking(const QString& path);

    // Answers the deletion question in place of the user (tests): (name, suppress box) -> delete?
    void setDeletionAnswerForTesting(std::function<bool(const QString& name, bool* suppress)> answer);

    VTLUploadFileBrowser* remoteBrowser() const { return m_browser; }

signals:
    void selectedPathChanged(const QString& path);

private:
    QStandardItem* itemForPath(const QString& path) const;
    QStandardItem* newItem(const QString& name, const QString& path, bool directory, bool isNew) const;
    void fillFolder(QStandardItem* folder, const VTLUploadListing& listing);
    void load(QStandardItem* folder);
    void insertSorted(QStandardItem* parent, QStandardItem* child);
    void removeLocally(QStandardItem* item);
    void deleteItem(QStandardItem* item);
    void rename(QStandardItem* item, const QString& name);
    void createOnServer(QStandardItem* item);
    void setPathBelow(QStandardItem* item, const QString& path);
    bool commitEdit(QStandardItem* item, const QString& typed);
    QStandardItem* folderItem(QStandardItem* item) const;  // the invisible root for top items
    bool parentIsLoading(QStandardItem* item) const;
    void applyDisplayHooks(QStandardItem* item) const;
    QStandardItem* clickedItem() const;
    QStandardItem* clickedFolder() const;
    void beginEditing(QStandardItem* item);
    // Runs `work` on the browser's queue, then `done` with its answer on the main thread while
    // the browser lives.
    void enqueue(std::function<bool(VTLUploadController&)> work, std::function<void(bool)> done);

    VTLUploadFileBrowser* m_browser = nullptr;
    VTLUploadRemoteFileSystemModel* m_model = nullptr;
    std::shared_ptr<VTLUploadController> m_engine;
    std::unique_ptr<QThreadPool> m_queue;
    QString m_rootPath = QStringLiteral("/");
    QString m_selectedPath;
    int m_pending = 0;
    std::function<bool(const QString&, bool)> m_dimmed;
    std::function<QIcon(const QString&, bool)> m_image;
    std::function<bool(const QString&, bool*)> m_deletionAnswer;
};
