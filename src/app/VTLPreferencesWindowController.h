// VTLPreferencesWindowController: the preferences window, a toolbar of panes over the selected
// pane's view. Each pane has its own undo history (a change stream attached to no document), kept
// by pane identifier for as long as the window lives; the index of the pane shown last is kept in
// the preference "lastPreferencePaneIndex" by the application delegate's observation. Ctrl+Z and
// Shift+Ctrl+Z in the window act on the selected pane's history (before a text field's own);
// Escape and Ctrl+W close the window. It opens beside the window given to showWindow.
#pragma once

#include "app/VTLAppServices.h"

#include <QHash>
#include <QWidget>

#include <memory>

class QActionGroup;
class QStackedWidget;
class QToolBar;
class VTLChangeStream;

class VTLPreferencesWindowController : public QWidget
{
    Q_OBJECT
public:
    VTLPreferencesWindowController(const QList<VTLPreferencesPane>& panes, const QString& title, QWidget* parent = nullptr);
    ~VTLPreferencesWindowController() override;

    const QList<VTLPreferencesPane>& panes() const { return m_panes; }
    int selectedIndex() const { return m_selectedIndex; }
    // An index outside the list selects nothing.
    void setSelectedIndex(int index);
    // The view of the selected pane (made on first selection), or null.
    QWidget* selectedViewController() const;
    QWidget* viewControllerAtIndex(int index) const;
    // Shows the window; the first time (and while it is hidden) beside `beside` (the frontmost
    // project window) when there is room on its screen, else over it.
    void showWindow(QWidget* beside = nullptr);

    // The selected pane's own history; null when there is no pane or it has no identifier.
    std::shared_ptr<VTLChangeStream> windowWillReturnUndoManager();
    QHash<QString, std::shared_ptr<VTLChangeStream>> changeStreams() const { return m_changeStreams; }

signals:
    void selectedViewControllerChanged(QWidget* viewController);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void undoOrRedo(bool undo);
    void watchWidgetTree(QObject* root);
    QList<VTLPreferencesPane> m_panes;
    QList<QWidget*> m_views;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_paneActions = nullptr;
    QStackedWidget* m_stack = nullptr;
    int m_selectedIndex = -1;
    QHash<QString, std::shared_ptr<VTLChangeStream>> m_changeStreams;
};
