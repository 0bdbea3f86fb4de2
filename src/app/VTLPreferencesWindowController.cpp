#include "app/VTLPreferencesWindowController.h"

#include "model/VTLChangeStream.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

VTLPreferencesWindowController::VTLPreferencesWindowController(const QList<VTLPreferencesPane>& panes, const QString& title,
                                                               QWidget* parent)
    : QWidget(parent, Qt::Window), m_panes(panes)
{
    setObjectName(QStringLiteral("VTLPreferencesWindow"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_paneActions = new QActionGroup(this);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_stack, 1);
    for (int i = 0; i < m_panes.size(); ++i) {
        QAction* item = m_toolbar->addAction(m_panes[i].title);
        item->setCheckable(true);
        m_paneActions->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { setSelectedIndex(i); });
        m_views << nullptr;
    }
    if (m_panes.isEmpty())
        m_stack->addWidget(new QLabel(tr("There are no preferences to set yet."), m_stack));
}

VTLPreferencesWindowController::~VTLPreferencesWindowController() = default;

QWidget* VTLPreferencesWindowController::viewControllerAtIndex(int index) const
{
    return m_views.value(index);
}

QWidget* VTLPreferencesWindowController::selectedViewController() const
{
    return viewControllerAtIndex(m_selectedIndex);
}

void VTLPreferencesWindowController::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_panes.size() || index == m_selectedIndex)
        return;
    if (!m_views[index]) {
        QWidget* view = m_panes[index].makeView ? m_panes[index].makeView() : nullptr;
        if (!view)
            view = new QWidget;
        m_views[index] = view;
        m_stack->addWidget(view);
    }
    m_selectedIndex = index;
    m_stack->setCurrentWidget(m_views[index]);
    m_paneActions->actions().at(index)->setChecked(true);
    emit selectedViewControllerChanged(m_views[index]);
}

void VTLPreferencesWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}

std::shared_ptr<VTLChangeStream> VTLPreferencesWindowController::windowWillReturnUndoManager()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_panes.size())
        return nullptr;
    const QString identifier = m_panes[m_selectedIndex].identifier;
    if (identifier.isEmpty())
        return nullptr;
    auto& stream = m_changeStreams[identifier];
    if (!stream)
        stream = VTLChangeStream::create();
    return stream;
}
