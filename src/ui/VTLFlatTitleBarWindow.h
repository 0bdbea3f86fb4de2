// The flat, light window of the utility windows (asset library, template manager, tags panel,
// text styles panel): a frameless window with our own 30-point title bar (centred title, a small
// drawn close button at the left, an optional pin button at the right that keeps the window above
// the others). The window manager moves it when the title bar is dragged. Pinning is reported to
// the delegate, which stores it in the user's preferences.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QSizeGrip;
class QToolButton;
class QVBoxLayout;
class VTLUserDefaults;

class VTLIOs7StyleWindowDelegate
{
public:
    virtual ~VTLIOs7StyleWindowDelegate() = default;
    virtual void updatePinnedToFloatPref(bool pinned) = 0;
};

class VTLIOs7StyleWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 30;

    explicit VTLIOs7StyleWindow(QWidget* parent = nullptr);
    ~VTLIOs7StyleWindow() override;

    bool pinnedToFloat() const { return m_pinned; }
    void setPinnedToFloat(bool pinned);
    bool showsPinButton() const { return m_showsPinButton; }
    void setShowsPinButton(bool shows);
    bool allowsBecomingKeyWindow() const { return m_allowsBecomingKey; }
    void setAllowsBecomingKeyWindow(bool allows);
    bool overrideIsKeyWindow() const { return m_overrideIsKey; }
    void setOverrideIsKeyWindow(bool override) { m_overrideIsKey = override; }
    bool isKeyWindow() const { return m_overrideIsKey || isActiveWindow(); }

    // Not owned: the delegate outlives the window or clears itself first.
    void setDelegate(VTLIOs7StyleWindowDelegate* delegate) { m_delegate = delegate; }
    VTLIOs7StyleWindowDelegate* delegate() const { return m_delegate; }

    QToolButton* pinButton() const { return m_pinButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QWidget* titleBar() const { return m_titleBar; }
    // Resizing with the mouse: the corner grip (bottom right) and strips along the edges; the
    // window manager resizes when it can, else they follow the mouse.
    QSizeGrip* sizeGrip() const { return m_sizeGrip; }
    QList<QWidget*> resizeEdges() const { return m_resizeEdges; }
    // The area below the title bar; callers put their view here.
    QWidget* contentView() const { return m_content; }
    void setContentView(QWidget* view);

    // Kept for callers that ask after the platform showed the extra title buttons again: this
    // window never has minimise and zoom buttons, so it only lays the title bar out again.
    void forceHidingMinimizeAndZoomButtons();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupPinButtonImages();
    void placeResizeHandles();

    bool m_pinned = false;
    bool m_showsPinButton = false;
    bool m_allowsBecomingKey = true;
    bool m_overrideIsKey = false;
    VTLIOs7StyleWindowDelegate* m_delegate = nullptr;
    QWidget* m_titleBar = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_closeButton = nullptr;
    QToolButton* m_pinButton = nullptr;
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_contentView;
    QSizeGrip* m_sizeGrip = nullptr;
    QList<QWidget*> m_resizeEdges;
};

// A delegate that keeps the pinned state of one window in the user's preferences under a key, and
// puts a window into the stored state.
class VTLPinnedWindowPreference : public VTLIOs7StyleWindowDelegate
{
public:
    VTLPinnedWindowPreference(VTLUserDefaults& defaults, QString key);
    void updatePinnedToFloatPref(bool pinned) override;
    // Restores the stored state and becomes the window's delegate.
    void attach(VTLIOs7StyleWindow* window);

private:
    VTLUserDefaults& m_defaults;
    QString m_key;
};
