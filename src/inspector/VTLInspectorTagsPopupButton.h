// The Arrange tab's tag chooser: a popup button whose menu is the shared tags manager's tag menu
// ("No Tag", the selection's tag when the store no longer knows it, then the store's tags). It
// shows the selection's "assetTagIdentifier" (its tag's name, tinted with the tag's colour), is
// enabled while the manager enables "elementTag" and one tag (or none) is shown, and a choice is
// written as "assetTagIdentifier" through the manager (one inspector edit). Main thread.
#pragma once

#include <QColor>
#include <QPushButton>
#include <memory>

class QMenu;
class VTLInspectorManager;

class VTLInspectorTagsPopupButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VTLInspectorTagsPopupButton(const std::shared_ptr<VTLInspectorManager>& manager, QWidget* parent = nullptr);
    ~VTLInspectorTagsPopupButton() override;

    // The tag menu for the selection now (the caller owns it).
    QMenu* buildMenu();
    // The user's choice of an item of that menu (nullptr: none).
    void choose(QAction* item);
    // Shows the value (a tag identifier, nothing, or mixed values).
    void updateSelection();
    QColor tint() const { return m_tint; }

private:
    void popUp();

    std::weak_ptr<VTLInspectorManager> m_manager;
    QColor m_tint;
    struct Observations;
    std::unique_ptr<Observations> m_observations;
};
