// A foldable group of the inspector: a title row that folds and unfolds, and one content row that
// shows the group's element block. The group's name is its title and the key under which its tab
// bar remembers whether it is open.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

class VTLInspectorFoldableView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTitleRowHeight = 22;

    VTLInspectorFoldableView(const QString& name, QWidget* content, bool initiallyExpanded, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QWidget* content() const { return m_content; }
    bool isExpanded() const { return m_expanded; }
    // Folds or unfolds; a change is reported to the expansion handler (the tab bar).
    void setExpanded(bool expanded);
    void setExpansionHandler(std::function<void(bool expanded, const QString& name)> handler) { m_handler = std::move(handler); }
    QWidget* titleRow() const { return m_titleRow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_name;
    QPointer<QWidget> m_content;
    QWidget* m_titleRow = nullptr;
    QToolButton* m_disclosure = nullptr;
    bool m_expanded = false;
    std::function<void(bool, const QString&)> m_handler;
};
