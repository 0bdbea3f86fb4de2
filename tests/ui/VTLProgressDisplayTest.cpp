// How long work shows: the progress and results window, the spinner, overlays that track a view,
// the full-view progress veil, the column browser's loading panel and the gradient header.
#include "ui/VTLErrorsViewController.h"
#include "ui/VTLFullViewOverlayProgressView.h"
#include "ui/VTLGradientViews.h"
#include "ui/VTLLoadingIndicatorBrowser.h"
#include "ui/VTLProgressWindowController.h"
#include "ui/VTLSpinner.h"
#include "ui/VTLTrackingOverlayWindows.h"
#include "ui/VTLWrappedTextHeight.h"

#include "common/VTLTestSupport.h"
#include "foundation/VTLError.h"
#include "foundation/VTLErrorCollection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebView>
#include <QWheelEvent>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

void saveForLooking(QWidget& widget, const QString& name)
{
    const char* dir = std::getenv("VTL_UI_LOOK_DIR");
    if (!dir)
        return;
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(120, 120, 120));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Runs a property animation to its end at once.
void finishAnimation(QPropertyAnimation* animation)
{
    if (animation)
        animation->setCurrentTime(animation->totalDuration());
}

} // namespace

TEST(VTLProgressWindow, WorkersReportWithoutBlockingAndTheWindowTurnsIntoResultsOnce)
{
    VTLProgressWindowController window(true);
    window.setCancelButtonEnabled(true);
    window.setCancelEnabled(false);
    std::vector<double> cancelled;
    window.setCancelBlock([&](double progress) { cancelled.push_back(progress); });

    // Four workers report 250 steps each; none waits for the main thread.
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 1; i <= 250; ++i)
                window.setProgress(double(w * 250 + i) / 1000.0 >= 1.0 ? 1.0 : double(i) / 250.0 * 0.999);
            ++done;
        });
    }
    for (auto& worker : workers)
        worker.join(); // returned while the main thread did nothing: no worker waited for it
    EXPECT_EQ(done, 4);
    window.setProgress(1.0);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return window.barValue() == 1.0; }));
    EXPECT_TRUE(window.isCancelEnabled()); // the first update enabled Cancel
    window.cancelButton()->click();
    EXPECT_EQ(cancelled, std::vector<double>({1.0}));

    // Tasks: the first turns an indeterminate bar determinate; two added, one finished: 0.5.
    VTLProgressWindowController tasks(false);
    tasks.setProgressToDeterminateMode(false);
    tasks.vtlProgresserDidFinishTask(nullptr, 0);
    EXPECT_EQ(tasks.progress(), 0);
    tasks.vtlProgresserDidAddTask(nullptr, 1);
    EXPECT_TRUE(tasks.isDeterminate());
    tasks.vtlProgresserDidAddTask(nullptr, 2);
    EXPECT_DOUBLE_EQ(tasks.progress(), 0.5); // the finish counted before the adds stays counted
    tasks.setCancelButtonEnabled(true);
    EXPECT_FALSE(tasks.cancelDisabled());

    // Results: once; the second transformation keeps the first texts and block.
    int clicks = 0, secondClicks = 0;
    window.transformToResultsPanel(true, "Exported", QImage(), "All pages were written.", "Done", [&] { ++clicks; });
    window.transformToResultsPanel(false, "Other", QImage(), "Other body", "Other", [&] { ++secondClicks; });
    EXPECT_TRUE(window.isShowingResults());
    EXPECT_EQ(window.resultHeaderText(), "Exported");
    EXPECT_FALSE(window.resultImage().isNull()); // the drawn check mark
    window.resultButton()->click();
    window.resultButton()->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(secondClicks, 0);

    // An error fills the panel from its texts.
    VTLProgressWindowController failing(true);
    VTLError error(QStringLiteral("VTLTestDomain"), 3, {{kVTLLocalizedDescriptionKey, QStringLiteral("Upload failed")},
                                                         {kVTLLocalizedFailureReasonKey, QStringLiteral("The server refused.")}});
    failing.transformToPresentError(error, [] {});
    EXPECT_EQ(failing.resultHeaderText(), "Upload failed");
    EXPECT_EQ(failing.resultBodyText(), "The server refused.");
    EXPECT_EQ(failing.resultButton()->text(), "OK");
    failing.show();
    saveForLooking(failing, "progress-results");

    // Closing empties texts and bar; the next update enables Cancel again.
    VTLProgressWindowController reused(true);
    reused.setProgressText("Copying");
    reused.setProgress(0.4);
    reused.show();
    reused.close();
    EXPECT_FALSE(reused.isVisible());
    EXPECT_TRUE(reused.progressText().isEmpty());
    EXPECT_EQ(reused.barValue(), 0);
    reused.setCancelEnabled(false);
    reused.setProgress(0.1);
    EXPECT_TRUE(reused.isCancelEnabled());
}

// A shown progress window turned into a long result (an error's reason naming a long path) grows
// to show the whole text, and its button stays below it.
TEST(VTLProgressWindow, AResultLongerThanTheProgressIsShownWhole)
{
    VTLProgressWindowController window(true);
    window.setTitle(QStringLiteral("Uploading"));
    window.setProgressText(QStringLiteral("Uploading"));
    window.show();
    QApplication::processEvents();
    const QString reason = QStringLiteral("The export cannot be written to \"/tmp/VantoloExport-SogWif/2815C/temp-export\": its folder "
                                          "does not exist. Choose another folder, or check that the disk is not full and try again.");
    window.transformToResultsPanel(false, QStringLiteral("The upload failed"), QImage(), reason, QStringLiteral("OK"), [] {});
    // The results slide in.
    VTLTest::waitUntil([&] { return window.findChild<QPropertyAnimation*>() == nullptr; });
    QLabel* body = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == reason)
            body = label;
    ASSERT_TRUE(body);
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
    EXPECT_GE(window.resultButton()->geometry().top(), body->geometry().bottom());
    EXPECT_LE(window.resultButton()->mapTo(&window, QPoint(0, window.resultButton()->height())).y(), window.height());
    saveForLooking(window, "progress-long-result");
}

// Cancel follows setCancelButtonEnabled whatever the window was made with: it shows, takes room
// from the bar and its click reaches the block (a reused window turns it on later).
TEST(VTLProgressWindow, CancelAppearsAndWorksWhateverTheWindowWasMadeWith)
{
    struct Case
    {
        bool madeWithCancel;
        std::vector<bool> enables;  // setCancelButtonEnabled calls, in order
        bool shown;
    };
    const Case cases[] = {
        {false, {}, false},
        {false, {true}, true},
        {false, {true, false}, false},
        {false, {false, true}, true},
        {true, {}, true},
        {true, {false}, false},
        {true, {false, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "made with cancel " << c.madeWithCancel << ", calls " << c.enables.size());
        VTLProgressWindowController window(c.madeWithCancel);
        int cancels = 0;
        window.setCancelBlock([&](double) { ++cancels; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const int barWidthBefore = window.findChild<QProgressBar*>()->width();
        const bool shownBefore = window.hasCancelButton();
        for (bool enable : c.enables)
            window.setCancelButtonEnabled(enable);
        window.setProgress(0.3);
        QApplication::processEvents();  // the layout settles
        QPushButton* cancel = window.cancelButton();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(window.hasCancelButton(), c.shown);
        EXPECT_EQ(window.cancelDisabled(), !c.shown);
        EXPECT_EQ(cancel->isVisible(), c.shown);
        const int barWidth = window.findChild<QProgressBar*>()->width();
        if (shownBefore != c.shown)
            EXPECT_EQ(barWidth < barWidthBefore, c.shown);  // the bar makes room or runs to the edge
        if (c.shown) {
            EXPECT_TRUE(cancel->isEnabled());
            EXPECT_FALSE(cancel->geometry().isEmpty());
            QTest::mouseClick(cancel, Qt::LeftButton);
            EXPECT_EQ(cancels, 1);
        }
    }
}

TEST(VTLSpinner, FinsPositionsAndStartingOnce)
{
    auto layer = std::make_shared<VTLSpinnerLayer>();
    // The fin at the position is the brightest, each one behind 0.25 less, down to the rest.
    layer->setSpinnerPosition(3.0);
    EXPECT_DOUBLE_EQ(layer->finOpacity(3), 0.9);
    EXPECT_DOUBLE_EQ(layer->finOpacity(2), 0.65);
    EXPECT_DOUBLE_EQ(layer->finOpacity(1), 0.4);
    EXPECT_DOUBLE_EQ(layer->finOpacity(0), 0.2);
    EXPECT_DOUBLE_EQ(layer->finOpacity(4), 0.2);
    EXPECT_DOUBLE_EQ(VTLSpinnerLayer::nextPosition(11.5, 1.0, 12), std::fmod(11.5 + 0.85 * 12, 12));
    EXPECT_EQ(VTLSpinnerLayer::nextPosition(3, 1, 0), 0);

    // In a 40 x 20 layer the fins run from radius 5 to 9.4 with 1.6-point strokes.
    layer->setBounds(QRectF(0, 0, 40, 20));
    layer->setColor(Qt::black);
    layer->setSpinnerPosition(0);
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(0, 20);
        painter.scale(1, -1); // the layer's space has y up
        layer->drawInContext(painter);
    }
    // Fin 0 points up: bright above the centre, nothing at the centre.
    EXPECT_GT(qAlpha(image.pixel(20, 3)), 150);
    EXPECT_EQ(qAlpha(image.pixel(20, 10)), 0);
    layer->setNumFins(0);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        layer->drawInContext(painter);
    }
    EXPECT_EQ(qAlpha(image.pixel(20, 3)), 0);

    VTLSpinnerView view;
    view.resize(32, 32);
    view.startAnimating();
    view.startAnimating();
    EXPECT_EQ(view.spinnerLayer()->startCount(), 1);
    view.stopAnimating();
    view.stopAnimating();
    EXPECT_FALSE(view.spinnerLayer()->isAnimating());
}

TEST(VTLTrackingOverlay, FollowsTheViewAndShieldsItsKeyboard)
{
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* covered = new QWidget(&window);
    auto* inside = new QLineEdit(covered);
    auto* outside = new QLineEdit(&window);
    layout->addWidget(covered, 1);
    layout->addWidget(outside);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    {
        // Without a tracked view it covers the whole window.
        VTLViewTrackingOverlayChildWindow overlay;
        overlay.setParentWindow(&window);
        EXPECT_EQ(overlay.geometry(), window.rect());
        window.resize(500, 320);
        EXPECT_EQ(overlay.geometry(), window.rect());
        overlay.setParentWindow(nullptr);
    }

    outside->setFocus();
    VTLShieldingOverlayChildWindow shield;
    shield.setTrackedView(covered);
    shield.setParentWindow(&window);
    EXPECT_EQ(shield.geometry(), QRect(covered->mapTo(&window, QPoint()), covered->size()));
    EXPECT_TRUE(outside->hasFocus()); // a field outside keeps the keyboard
    inside->setFocus();
    window.resize(520, 360);
    EXPECT_EQ(shield.geometry(), QRect(covered->mapTo(&window, QPoint()), covered->size()));
    EXPECT_FALSE(inside->hasFocus()); // the covered field lost it
    QTest::keyClicks(QApplication::focusWidget(), "typed");
    EXPECT_TRUE(inside->text().isEmpty());
}

TEST(VTLFullViewOverlay, SwallowsInputOverAWebViewAndTearsDownOnce)
{
    QWidget window;
    window.resize(480, 360);
    auto* layout = new QVBoxLayout(&window);
    auto* web = new QWebView(&window);
    web->setHtml("<html><body style='height:3000px'><input id=f></body></html>");
    auto* field = new QLineEdit(&window);
    layout->addWidget(web, 1);
    layout->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    web->setFocus();

    VTLFullViewOverlayProgressView never;
    never.finishShowing(); // never shown: nothing
    EXPECT_EQ(never.teardownCount(), 0);

    VTLFullViewOverlayProgressView overlay;
    overlay.beginShowingAboveView(web, "Importing 3 images");
    ASSERT_NE(overlay.overlayWindow(), nullptr);
    VTLShieldingOverlayChildWindow* first = overlay.overlayWindow();
    EXPECT_EQ(first->geometry(), QRect(web->mapTo(&window, QPoint()), web->size()));
    finishAnimation(overlay.runningFade());
    EXPECT_DOUBLE_EQ(overlay.alphaValue(), 1.0);
    EXPECT_FALSE(web->hasFocus());

    // Panel: a square of the text width + 32 (or height + 8), spinner a quarter of it.
    VTLProgressOverlayPanelView* panel = overlay.panelView();
    const QSizeF text = panel->textSize();
    const double side = std::max(text.width() + 32, text.height() + 8);
    EXPECT_EQ(QSizeF(panel->size()), QSizeF(side, side));
    EXPECT_EQ(panel->progressView()->width(), int(side / 4));
    const int layouts = panel->layoutCount();
    overlay.beginShowingAboveView(web, "Importing 3 images");
    EXPECT_EQ(panel->layoutCount(), layouts); // same text: no new layout
    overlay.beginShowingAboveView(web, "Importing 2 images");
    EXPECT_EQ(overlay.overlayWindow(), first); // no second window

    // Clicks, the wheel and context clicks end at the veil; the page does not scroll.
    const QPoint centre = first->rect().center();
    QWidget* target = first->childAt(centre);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target == &overlay || overlay.isAncestorOf(target));
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(10, 10));
    QWheelEvent wheel(QPointF(10, 10), QPointF(overlay.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -480),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&overlay, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(10, 10));
    QApplication::sendEvent(&overlay, &context);
    EXPECT_TRUE(context.isAccepted());
    EXPECT_EQ(web->page()->mainFrame()->scrollPosition().y(), 0);
    saveForLooking(window, "full-view-overlay");

    // A longer result text widens the panel to its width + 32; a null image changes nothing.
    overlay.transformIntoResultWithImage(QImage());
    EXPECT_NE(panel->progressView()->metaObject()->className(), QByteArray("QLabel"));
    QImage done(32, 32, QImage::Format_ARGB32_Premultiplied);
    done.fill(Qt::darkGreen);
    const QString longText = "All three images were imported into the asset library of the project";
    overlay.transformIntoResultWithImage(done, longText);
    EXPECT_EQ(panel->width(), std::max(int(side), panel->labelView()->width() + 32));

    overlay.finishShowing();
    overlay.finishShowing();
    finishAnimation(overlay.runningFade());
    EXPECT_EQ(overlay.overlayWindow(), nullptr);
    EXPECT_EQ(overlay.teardownCount(), 1);
    overlay.finishShowing();
    EXPECT_EQ(overlay.teardownCount(), 1);
}

TEST(VTLFullViewOverlay, ClosingTheWindowWhileItShowsOrDeletingItEndsBothOnce)
{
    // The window goes first (a project closed during an import): it takes the veil with it.
    auto* window = new QWidget;
    auto* view = new QWidget(window);
    window->resize(300, 200);
    view->setGeometry(0, 0, 300, 200);
    auto* overlay = new VTLFullViewOverlayProgressView;
    QPointer<VTLFullViewOverlayProgressView> watched(overlay);
    overlay->beginShowingAboveView(view, "Importing");
    ASSERT_NE(overlay->overlayWindow(), nullptr);
    delete window;
    EXPECT_TRUE(watched.isNull());

    // The veil goes first: its overlay window goes with it, the covered window stays.
    QWidget kept;
    auto* covered = new QWidget(&kept);
    auto* second = new VTLFullViewOverlayProgressView;
    second->beginShowingAboveView(covered, "Importing");
    QPointer<VTLShieldingOverlayChildWindow> overlayWindow(second->overlayWindow());
    ASSERT_FALSE(overlayWindow.isNull());
    delete second;
    EXPECT_TRUE(overlayWindow.isNull());
    EXPECT_EQ(kept.findChildren<VTLShieldingOverlayChildWindow*>().size(), 0);
}

namespace {

QStringList g_overlayPaintMessages;

void overlayPaintMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_overlayPaintMessages << message;
}

} // namespace

// The veil fades with an opacity effect and its panel casts a shadow beneath it: painting, while
// fading and once shown, warns of nothing (also for a veil shown before it has a text), and the
// shadow darkens the veil below the panel.
TEST(VTLFullViewOverlay, PaintsItsPanelsShadowWithoutWarningsWhileFading)
{
    QWidget window;
    window.resize(320, 240);
    auto* covered = new QWidget(&window);
    covered->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const QString& description : {QStringLiteral("Importing 3 images"), QString()}) {
        VTLFullViewOverlayProgressView overlay;
        overlay.beginShowingAboveView(covered, description);
        QWidget* veilWindow = overlay.overlayWindow();
        ASSERT_NE(veilWindow, nullptr);
        const auto paintVeil = [&] {
            QImage image(veilWindow->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(120, 120, 120));
            g_overlayPaintMessages.clear();
            const QtMessageHandler previous = qInstallMessageHandler(overlayPaintMessageHandler);
            veilWindow->render(&image);
            veilWindow->repaint();
            qInstallMessageHandler(previous);
            return image;
        };
        QPropertyAnimation* fade = overlay.runningFade();
        ASSERT_NE(fade, nullptr);
        fade->setCurrentTime(fade->totalDuration() / 2);
        ASSERT_GT(overlay.alphaValue(), 0.1);
        ASSERT_LT(overlay.alphaValue(), 0.9);
        const QImage fading = paintVeil();
        EXPECT_EQ(g_overlayPaintMessages, QStringList()) << description.toStdString();
        finishAnimation(fade);
        const QImage shown = paintVeil();
        EXPECT_EQ(g_overlayPaintMessages, QStringList()) << description.toStdString();
        if (!description.isEmpty()) {
            const QRect panel = overlay.panelView()->geometry().translated(overlay.pos());
            const QColor veil = shown.pixelColor(5, 5);
            const QColor belowPanel = shown.pixelColor(panel.center().x(), panel.bottom() + 2);
            EXPECT_LT(belowPanel.lightness() + 20, veil.lightness()) << veil.name().toStdString() << " " << belowPanel.name().toStdString();
            EXPECT_EQ(shown.pixelColor(panel.center().x(), panel.top() + 2), QColor(Qt::white));
            if (const char* dir = std::getenv("VTL_UI_LOOK_DIR")) {
                fading.save(QString::fromLocal8Bit(dir) + QStringLiteral("/full-view-overlay-fading.png"));
                shown.save(QString::fromLocal8Bit(dir) + QStringLiteral("/full-view-overlay-panel.png"));
            }
        }
        overlay.finishShowing();
        finishAnimation(overlay.runningFade());
    }
}

TEST(VTLLoadingIndicatorBrowser, CoversOneColumnAndFollowsItsWidth)
{
    VTLLoadingIndicatorBrowser orphan;
    orphan.showLoadingIndicatorForColumn(0);
    EXPECT_EQ(orphan.columnLoadingView(), nullptr); // no parent: nothing made

    QWidget window;
    window.resize(700, 300);
    auto* browser = new VTLLoadingIndicatorBrowser(&window);
    browser->setGeometry(10, 10, 680, 280);
    QStandardItemModel model;
    auto* a = new QStandardItem("a");
    auto* b = new QStandardItem("b");
    a->appendRow(b);
    b->appendRow(new QStandardItem("c"));
    model.appendRow(a);
    browser->setModel(&model);
    for (int column = 0; column < 3; ++column)
        browser->setWidthOfColumn(150, column);
    window.show();

    browser->showLoadingIndicatorForColumn(2);
    QWidget* panel = browser->columnLoadingView();
    ASSERT_NE(panel, nullptr);
    QRect inside = browser->frameOfInsideOfColumn(2);
    EXPECT_EQ(panel->geometry(), QRect(browser->mapTo(&window, inside.topLeft()), QSize(inside.width() - 1, inside.height())));
    browser->setWidthOfColumn(220, 2);
    EXPECT_EQ(panel->width(), 219);
    browser->setWidthOfColumn(100, 0); // another column: the panel is not updated
    EXPECT_EQ(panel->x(), browser->mapTo(&window, QPoint(0, 0)).x() + 300 + browser->viewport()->x());
    browser->hideLoadingIndicator();
    browser->hideLoadingIndicator();
    EXPECT_EQ(browser->columnLoadingViewColumnIndex(), -1);
    browser->showLoadingIndicatorForColumn(1);
    EXPECT_EQ(browser->columnLoadingView(), panel); // reused

    // Moved to another window: only that window's resizing is observed.
    QWidget other;
    other.resize(600, 300);
    other.show();
    browser->setParent(&other);
    browser->show();
    EXPECT_EQ(browser->observedWindow(), &other);
}

TEST(VTLGradientViews, HeaderRedisplaysOnlyOnChangesAndSeparatorsAreOneDevicePixel)
{
    EXPECT_EQ(VTLVerticalGradientView::gradientLocations(0.5), qMakePair(0.0, 1.0));
    EXPECT_EQ(VTLVerticalGradientView::gradientLocations(0.85), qMakePair(0.35, 1.0));
    EXPECT_EQ(VTLVerticalGradientView::gradientLocations(0.3), qMakePair(0.0, 0.3));

    VTLVerticalGradientHeaderView header;
    header.resize(300, 28);
    header.setTopColor(QColor());
    EXPECT_EQ(header.topColor(), QColor(Qt::yellow)); // an invalid colour keeps the previous one
    header.setStringValue("Problems while uploading");
    const int redisplays = header.redisplayCount();
    header.setStringValue("Problems while uploading");
    EXPECT_EQ(header.redisplayCount(), redisplays);
    header.setSplitPosition(0.85);
    header.setTopColor(QColor(230, 80, 80));
    header.setBottomColor(QColor(170, 30, 30));
    saveForLooking(header, "gradient-header");

    EXPECT_EQ(VTLGrayLineBoxView::separatorRect(QRectF(0, 0, 200, 10), true, 2).height(), 0.5);
    EXPECT_EQ(VTLGrayLineBoxView::separatorRect(QRectF(0, 0, 10, 200), false, 1).width(), 1.0);
}

TEST(VTLErrorsList, RowsWrapAtTheWidthLess102AndTheLastHasNoLine)
{
    VTLErrorsViewController controller;
    controller.resize(500, 400);
    // An empty collection: an empty bordered list; nil texts leave header and bar empty.
    VTLErrorCollection none;
    controller.setErrorCollection(none);
    controller.setErrorHeaderText(QString());
    controller.setErrorHeadlineText(QString());
    EXPECT_EQ(controller.errorRowCount(), 0);
    EXPECT_TRUE(controller.collectionView()->showsBorder());
    EXPECT_TRUE(controller.errorHeaderText().isEmpty());
    EXPECT_TRUE(controller.errorHeadlineText().isEmpty());

    VTLErrorCollection errors;
    const QString longReason = QString("The file could not be read because it ends before its last image. ").repeated(6);
    errors.addError(VTLError("VTLTestDomain", 1, {{kVTLLocalizedDescriptionKey, QStringLiteral("Short problem")},
                                                  {kVTLLocalizedFailureReasonKey, QStringLiteral("One line.")}}));
    errors.addError(VTLError("VTLTestDomain", 2, {{kVTLLocalizedDescriptionKey, QStringLiteral("Long problem")},
                                                  {kVTLLocalizedFailureReasonKey, longReason}}));
    controller.setErrorCollection(errors);
    controller.setErrorHeadlineText("Problems while uploading");
    controller.setErrorHeaderText("Two problems occurred.");
    controller.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(controller.errorRowCount(), 2);
    EXPECT_EQ(controller.errorRowText(0), "Short problem\nOne line.");

    VTLErrorsListCollectionView* list = controller.collectionView();
    const double width = list->viewport()->width();
    const double shortRow = list->heightForRowAtIndexPath({0, 0}, width);
    const double longRow = list->heightForRowAtIndexPath({0, 1}, width);
    EXPECT_GT(longRow, shortRow + 30); // the long reason wraps and the row grows to hold it
    // Wrapped at the width less 102: the reason's label is no wider than that.
    auto* item = static_cast<VTLErrorsListCollectionViewItem*>(list->itemAtIndex(1));
    ASSERT_NE(item, nullptr);
    EXPECT_LE(item->reasonTextField()->width(), int(width) - 102);
    EXPECT_EQ(list->rectForItemAtIndexPath({0, 1}).height(), longRow);
    // Only the last row lacks the line.
    auto* first = static_cast<VTLErrorsListCollectionViewItem*>(list->itemAtIndex(0));
    EXPECT_TRUE(first->showsBottomLine());
    EXPECT_FALSE(item->showsBottomLine());
    // Rows can be selected, not dragged out.
    list->selectItemAtIndex(1);
    EXPECT_EQ(list->selectionIndexes().size(), 1);
    EXPECT_TRUE(list->preventsDraggingOfElements());
    saveForLooking(controller, "errors-list");
}

// The replayed wrapping answers what the label itself answers, for every width and text kind.
TEST(VTLErrorsList, ReplayedTextHeightsEqualTheLabelsOwn)
{
    const QStringList texts = {
        "",
        "One",
        "The file could not be read because it ends before its last image.",
        QString("The file could not be read because it ends before its last image. ").repeated(5),
        "A very-long-hyphenated-word-list and/or slashes, commas; (brackets) «quotes» \"more\" ...",
        "Unbreakable_file_name_that_is_much_longer_than_any_width_given_here.vantoloproject then words",
        "Two paragraphs\nThe second one is a bit longer than the first and wraps.",
        "Trailing spaces     and    runs    of spaces   ",
        "Kerning: AV Ta To Wa fi fl ffi office affluent Yo P. L' f) f] ff.",
        "Zahl: Größe überschreitet 16 384 Zeichen — façade, naïve, coöperate.",
        "日本語のファイル名 と English words mixed together in one message",
        "Tab\tseparated\tvalues in a reason",
        "עברית mixed with English words to test the right-to-left fallback",
    };
    QFont bold = QApplication::font();
    bold.setBold(true);
    QFont italic = QApplication::font();
    italic.setItalic(true);
    int checked = 0;
    for (const QFont& font : {QApplication::font(), bold, italic}) {
        QLabel label;
        label.setTextFormat(Qt::PlainText);
        label.setWordWrap(true);
        label.setFont(font);
        for (const QString& text : texts) {
            label.setText(text);
            const VTLWrappedTextHeight replay(text, font);
            for (int width = 1; width <= 700; width += 3) {
                ASSERT_EQ(replay.heightForWidth(width), label.heightForWidth(width))
                    << text.toStdString() << " at " << width << (font.bold() ? " bold" : "") << (font.italic() ? " italic" : "");
                ++checked;
            }
        }
    }
    // Generated messages from a fixed seed: words, file names, punctuation and runs of spaces.
    const QStringList pieces = {"image", "could", "not", "be", "read", "“picture-12.jpg”", "folder/sub-folder", "(42)",
                                "—", "ends:", "early.", "Wi-Fi", "AVAT", "office", "  ", "très", "über", "i.e.,", "x"};
    std::mt19937 random(90);
    for (int t = 0; t < 150; ++t) {
        QString text;
        const int words = 1 + int(random() % 40);
        for (int w = 0; w < words; ++w)
            text += pieces.at(int(random() % pieces.size())) + (random() % 5 ? " " : "");
        for (const QFont& font : {QApplication::font(), bold, italic}) {
            QLabel label;
            label.setTextFormat(Qt::PlainText);
            label.setWordWrap(true);
            label.setFont(font);
            label.setText(text);
            const VTLWrappedTextHeight replay(text, font);
            for (int width = 1 + t % 5; width <= 600; width += 5) {
                ASSERT_EQ(replay.heightForWidth(width), label.heightForWidth(width)) << text.toStdString() << " at " << width;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 50000);
}

// Heights are measured once per width: a list resized only in height measures nothing, a width
// seen before nothing either; new content or another font measures again.
TEST(VTLErrorsList, RowHeightsAreKeptPerWidthUntilTheContentChanges)
{
    VTLErrorsViewController controller;
    QList<VTLError> errors;
    for (int i = 0; i < 200; ++i)
        errors << VTLError("VTLTestDomain", i, {{kVTLLocalizedDescriptionKey, QString("Problem %1").arg(i)},
                                                {kVTLLocalizedFailureReasonKey, QString("word ").repeated(1 + i % 40)}});
    controller.resize(500, 400);
    controller.setErrors(errors);
    controller.show();
    QApplication::processEvents();
    VTLErrorsListCollectionView* list = controller.collectionView();
    struct Step
    {
        QSize size;
        bool measures;
    };
    const Step steps[] = {
        {{500, 600}, false},  // taller: same width
        {{500, 300}, false},
        {{700, 300}, true},   // a new width
        {{500, 300}, false},  // a width seen before
        {{700, 500}, false},
    };
    for (const Step& step : steps) {
        const int before = list->measuredRowCount();
        controller.resize(step.size);
        QApplication::processEvents();
        EXPECT_EQ(list->measuredRowCount() > before, step.measures) << step.size.width() << "x" << step.size.height();
    }
    // Each row still has the height its own labels need at the current width.
    auto* item = static_cast<VTLErrorsListCollectionViewItem*>(list->itemAtIndex(0));
    ASSERT_TRUE(item);
    EXPECT_EQ(list->rectForItemAtIndexPath({0, 0}).height(), item->heightForWidth(list->viewport()->width()));
    errors.removeFirst();
    controller.setErrors(errors);
    EXPECT_EQ(list->measuredRowCount(), errors.size());  // new content: measured afresh
    const double rowBefore = list->rectForItemAtIndexPath({0, 0}).height();
    QFont larger = list->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    list->setFont(larger);
    EXPECT_EQ(list->measuredRowCount(), errors.size());  // another font: measured afresh
    EXPECT_GT(list->rectForItemAtIndexPath({0, 0}).height(), rowBefore);
}

// Texts from outside are shown as they are: markup in an error stays text.
TEST(VTLErrorsList, MarkupInAnErrorIsShownAsText)
{
    VTLErrorsViewController controller;
    const QString hostile = "<img src=\"/etc/passwd\"><b>bold</b>";
    controller.setErrors({VTLError("VTLTestDomain", 1, {{kVTLLocalizedDescriptionKey, hostile},
                                                        {kVTLLocalizedFailureReasonKey, hostile}})});
    controller.resize(500, 300);
    controller.show();
    QApplication::processEvents();
    auto* item = static_cast<VTLErrorsListCollectionViewItem*>(controller.collectionView()->itemAtIndex(0));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->descriptionTextField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(item->reasonTextField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(item->descriptionTextField()->text(), hostile);
}
