// The view of one item of a tag menu (VTLTagsManager builds those menus): the check mark of the
// item's state at x 8, a dot in the tag's colour at x 24 and the tag's name as plain text. The
// menu's owner highlights it (VTLTagsManager::menuWillHighlightItem); a click chooses its item as
// a click on a plain item would.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <QAction>

class QLabel;

class VTLTagsMenuItemView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLTagsMenuItemView(QWidget* parent = nullptr);

    QString tagName() const;
    void setTagName(const QString& name);  // an empty name for none
    QColor tagColor() const { return m_tagColor; }
    void setTagColor(const QColor& color);  // invalid: no dot
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    QLabel* label() const { return m_label; }

    // The item whose state (checked) the view shows and which a click triggers.
    QAction* menuItem() const { return m_item; }
    void setMenuItem(QAction* item) { m_item = item; }

    QSize sizeHint() const override { return {100, 24}; }

    // Where the parts go, for the drawing and its tests.
    static QRectF dotRect(const QSize& size) { return {24, (size.height() - 10) / 2.0, 10, 10}; }
    static QRectF stateRect(const QSize& size) { return {8, (size.height() - 10) / 2.0, 10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_label = nullptr;
    QColor m_tagColor;
    bool m_highlighted = false;
    QPointer<QAction> m_item;
};
