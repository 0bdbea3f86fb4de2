// A column browser that can cover the inside of one column with a white panel and a spinner while
// that column's contents load (the remote folder browser of the upload shows it while it lists a
// folder). The panel is a sibling laid over the browser in the browser's parent, so it follows the
// column when the column is resized or the window changes size.
#pragma once

#include <QColumnView>
#include <QPointer>

class VTLLayerEncapsulatingView;

class VTLLoadingIndicatorBrowser : public QColumnView
{
    Q_OBJECT
public:
    explicit VTLLoadingIndicatorBrowser(QWidget* parent = nullptr);
    ~VTLLoadingIndicatorBrowser() override;

    void showLoadingIndicatorForColumn(qint64 column);
    void hideLoadingIndicator();
    // Changes one column's width and keeps the panel on it when it is the covered one.
    void setWidthOfColumn(int width, int column);

    QWidget* columnLoadingView() const { return m_loadingView; }
    qint64 columnLoadingViewColumnIndex() const { return m_column; }
    // The inside of a column in the browser's coordinates.
    QRect frameOfInsideOfColumn(int column) const;
    QWidget* observedWindow() const { return m_observedWindow; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createColumnLoadingView();
    void updateColumnLoadingViewFrame();
    void beginObserving();
    void stopObserving();

    QPointer<QWidget> m_loadingView;
    qint64 m_column = 0;
    QPointer<QWidget> m_observedWindow;
    // Widths set through setWidthOfColumn, also for columns the view has not made yet.
    QList<int> m_widths;
};
