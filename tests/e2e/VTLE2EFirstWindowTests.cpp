// The first window of a first start on a screen with room for it: where the page stands in it.
#include "VTLE2EHarness.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A screen larger than the shared one, in an X server of the case's own; the harness's tools
// (xdotool, the window searches) talk to it while the case runs.
class VTLE2EFirstWindowTest : public VTLEndToEndTest
{
protected:
    void SetUp() override
    {
        VTLEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_sharedDisplay = g_display;
        // A display number another machine user's server holds in the abstract socket namespace
        // starts a server no client reaches: that one is kept until another number is found.
        for (int attempt = 0; attempt < 5 && m_display.isEmpty(); ++attempt) {
            auto server = std::make_unique<QProcess>();
            const QString display = startXServer(*server, QStringLiteral("1680x1050x24"));
            xcb_connection_t* connection = display.isEmpty() ? nullptr : xcb_connect(display.toLocal8Bit().constData(), nullptr);
            const bool reached = connection && !xcb_connection_has_error(connection);
            // The server ends with its last client: the driver stays connected while the case runs.
            if (reached) {
                m_connection = connection;
                m_display = display;
            } else if (connection) {
                xcb_disconnect(connection);
            }
            m_servers.push_back(std::move(server));
        }
        ASSERT_FALSE(m_display.isEmpty()) << "the large screen's Xvfb did not start";
        g_display = m_display;
        m_environment.insert(QStringLiteral("DISPLAY"), m_display);
    }
    void TearDown() override
    {
        VTLEndToEndTest::TearDown();
        if (!m_sharedDisplay.isEmpty())
            g_display = m_sharedDisplay;
        if (m_connection)
            xcb_disconnect(m_connection);
        for (const auto& server : m_servers) {
            if (server->state() == QProcess::NotRunning)
                continue;
            server->terminate();
            if (!server->waitForFinished(5000))
                server->kill();
            server->waitForFinished(2000);
        }
    }
    // The window's pixels, read from this case's server (the driver's own screen is the shared one).
    QImage grabHere(const VTLE2EWindow& window) const
    {
        QImage image;
        xcb_connection_t* connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return image;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const QRect frame = window.frame.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
        xcb_get_image_reply_t* reply = frame.isEmpty() ? nullptr
            : xcb_get_image_reply(connection,
                                  xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(frame.x()),
                                                int16_t(frame.y()), uint16_t(frame.width()), uint16_t(frame.height()), ~0u),
                                  nullptr);
        if (reply && xcb_get_image_data_length(reply) >= frame.width() * frame.height() * 4)
            image = QImage(xcb_get_image_data(reply), frame.width(), frame.height(), frame.width() * 4, QImage::Format_RGB32).copy();
        std::free(reply);
        xcb_disconnect(connection);
        return image;
    }

    std::vector<std::unique_ptr<QProcess>> m_servers;
    xcb_connection_t* m_connection = nullptr;
    QString m_display;
    QString m_sharedDisplay;
};

} // namespace

// On a screen with room for it, the first window holds the whole 1024-pixel page beside the
// structure list and the inspector: the page's pane has no horizontal scroll bar.
TEST_F(VTLE2EFirstWindowTest, TheFirstWindowHoldsTheWholePageBesideBothColumns)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    QImage image;
    QPoint page;
    ASSERT_TRUE(waitFor([&] {
        image = grabHere(m_window);
        page = image.isNull() ? QPoint() : findHelloPage(image);
        return !page.isNull();
    }, kSettleTimeoutMs)) << "the Hello! page did not show\n" << qPrintable(diagnostics());
    m_window = findWindow(QStringLiteral("^Untitled Project$"));
    image = grabHere(m_window);
    image.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/first-window-large-screen.png"));
    // The window stays on the screen.
    EXPECT_LE(m_window.frame.right(), 1679);
    EXPECT_LE(m_window.frame.bottom(), 1049);
    // The page's last column lies left of the inspector (its fixed 270 pixels at the right).
    const int inspectorLeft = image.width() - 270;
    EXPECT_LE(page.x() + 1024, inspectorLeft) << "the page runs under the inspector: the pane scrolls sideways";
    // No scroll bar along the pane's bottom: the row just above the window's lower edge, from the
    // page's left edge to the inspector, is one colour (the pane's background below the page).
    const int row = image.height() - 6;
    const QRgb background = image.pixel(page.x() + 2, row);
    int others = 0;
    for (int x = page.x() + 2; x < inspectorLeft - 20; ++x)
        others += image.pixel(x, row) != background;
    EXPECT_EQ(others, 0) << "something is drawn along the pane's bottom (a scroll bar), see first-window-large-screen.png";
}
