// VTLTemplateManagerWindowController: the shared template manager window (Window > Template
// Manager): the template tree on the left (all templates, each pack with its template folders), a
// grid of the chosen item's templates on the right with their thumbnails (square items of the
// "templatesCollectionViewItemSize" preference). Templates drag out of the grid as
// "vtlTemplatePBoard" (the structure source list makes pages of them). The window follows packs
// and templates as they come and go; closing it saves the packs in the background. Main thread.
#pragma once

#include "platform/VTLNotificationCenter.h"

#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// The grid: its drags carry the dragged templates.
class VTLTemplatesCollectionView : public QListWidget
{
    Q_OBJECT
public:
    explicit VTLTemplatesCollectionView(QWidget* parent = nullptr);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*> items) const override;
};

class VTLTemplateManagerWindowController : public QWidget
{
    Q_OBJECT
public:
    // The one window, made on first use and shown in front.
    static VTLTemplateManagerWindowController* showSharedWindow();
    static VTLTemplateManagerWindowController* sharedWindowIfMade();

    explicit VTLTemplateManagerWindowController(QWidget* parent = nullptr);
    ~VTLTemplateManagerWindowController() override;

    QTreeWidget* sourceList() const { return m_sourceList; }
    VTLTemplatesCollectionView* collectionView() const { return m_grid; }
    // Selects the tree item standing for the hierarchy item of that identifier.
    bool selectHierarchyItemWithIdentifier(const QString& identifier);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void reloadTree();
    void reloadGrid();
    void scheduleReload();

    QTreeWidget* m_sourceList = nullptr;
    VTLTemplatesCollectionView* m_grid = nullptr;
    QString m_selectedIdentifier;
    bool m_reloadScheduled = false;
    std::vector<VTLObserverToken> m_tokens;
};
