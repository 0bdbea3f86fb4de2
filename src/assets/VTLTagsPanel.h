// The one tags window of the program (Window > Tags): the application-wide tags in a list, added
// with the plus button, renamed in place by a double click (names kept unique by identity),
// recoloured, deleted, reordered by dragging, and exported and imported as tag sets.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class VTLTagsManager;

class VTLTagsPanelController : public QObject
{
    Q_OBJECT
public:
    explicit VTLTagsPanelController(VTLTagsManager& manager, QObject* parent = nullptr);
    ~VTLTagsPanelController() override;

    QWidget* window();  // made on first use
    Q_INVOKABLE void showWindow();
    // Merges a tag set file; a refused file is told in an alert naming it.
    Q_INVOKABLE bool importTagsFile(const QString& path);

private:
    void build();
    void tell(const QString& text, const QString& info);

    VTLTagsManager& m_manager;
    QPointer<QWidget> m_window;
    bool m_loadProblemShown = false;
};
