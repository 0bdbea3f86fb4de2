// Hiding boxes (Delete, the context menu), drops between flow elements from the structure
// outline's drags (through the overlay over the page, as a real drag comes), and drags whose data
// no outline wrote.
#include "VTLFlowEditorTestSupport.h"

#include "platform/VTLPasteboard.h"

#include <QDir>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace {

using namespace VTLFlowEditorTest;
using Order = Fixture;

QStringList flowOrder(VTLFlowEditingWebView* webView)
{
    QStringList identifiers;
    VTLDOMPerformBlockOnChildren(webView->flowRootElement(), [&](const VTLDOMNode& node, bool*) {
        if (node.isElement())
            identifiers << VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(VTLDOMElement(node).identifier());
    });
    return identifiers;
}

QMimeData* outlineDrag(const QByteArray& json)
{
    auto* data = new QMimeData;
    data->setData(VTLPasteboard::mimeTypeForType(kVTLPasteboardFlowLayoutStructureItemsPBoardType), json);
    return data;
}

QByteArray identifiersJSON(const QStringList& identifiers)
{
    return QJsonDocument(QJsonArray::fromStringList(identifiers)).toJson();
}

} // namespace

TEST_F(Order, DeleteHidesTheSelectedMovableBoxesInOneStep)
{
    ASSERT_TRUE(load());
    const QString a = images[0]->identifier(), b = images[1]->identifier();
    const VTLChangeStreamPtr stream = freshUndoHistory();
    editor->selectBoxesWithIdentifiers({a, QStringLiteral("para-1"), b});
    // The key as the page receives it.
    webView()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(webView(), &press);
    endEventLoopIteration();
    const auto hidden = [&](const QString& identifier, VTLFlowEditingWebView* view) {
        return VTLDOMElementHasClass(wrapper(identifier, view), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass);
    };
    EXPECT_TRUE(hidden(a, webView()));
    EXPECT_TRUE(hidden(b, webView()));
    EXPECT_FALSE(hidden(QStringLiteral("para-1"), webView()));
    EXPECT_TRUE(configuration->boxIsHiddenForIdentifier(a));
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{QStringLiteral("para-1")});
    // One step takes both back.
    stream->undo();
    EXPECT_FALSE(configuration->boxIsHiddenForIdentifier(a));
    EXPECT_FALSE(configuration->boxIsHiddenForIdentifier(b));
    EXPECT_FALSE(hidden(a, webView()));
    EXPECT_FALSE(hidden(b, webView()));
    EXPECT_FALSE(stream->canUndo());
    // Backspace through the overlay does the same; a paragraph alone is never hidden.
    editor->selectBoxesWithIdentifiers({QStringLiteral("para-0")});
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(editor->overlayView(), &backspace);
    EXPECT_FALSE(hidden(QStringLiteral("para-0"), webView()));
    EXPECT_FALSE(stream->canUndo());
}

TEST_F(Order, TheContextMenuActsOnTheElementUnderIt)
{
    ASSERT_TRUE(load());
    const QString a = images[0]->identifier(), b = images[1]->identifier();
    editor->selectBoxesWithIdentifiers({a, QStringLiteral("para-0")});
    // A right-click on b selects b alone; the menu hides it.
    std::unique_ptr<QMenu> menu(editor->overlayView()->menuForPoint(overlayPoint(b)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{b});
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Hide Box"));
    EXPECT_TRUE(menu->actions().first()->isEnabled());
    menu->actions().first()->trigger();
    EXPECT_TRUE(configuration->boxIsHiddenForIdentifier(b));
    EXPECT_FALSE(configuration->boxIsHiddenForIdentifier(a));
    // On a paragraph the item is disabled and does nothing.
    menu.reset(editor->overlayView()->menuForPoint(overlayPoint(QStringLiteral("para-2"))));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    menu->actions().first()->trigger();
    EXPECT_FALSE(VTLDOMElementHasClass(wrapper(QStringLiteral("para-2")), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass));
    // Beside the page: a menu only while something is selected, acting on the selection.
    editor->deselectAllDOMElements();
    const QPointF beside(editor->overlayView()->width() - 2, 2);
    webView()->resize(editor->overlayView()->width() - 20, webView()->height());
    EXPECT_FALSE(std::unique_ptr<QMenu>(editor->overlayView()->menuForPoint(beside)));
    editor->selectBoxesWithIdentifiers({a});
    menu.reset(editor->overlayView()->menuForPoint(beside));
    ASSERT_TRUE(menu);
    menu->actions().first()->trigger();
    EXPECT_TRUE(configuration->boxIsHiddenForIdentifier(a));
}

TEST_F(Order, DropsPlaceBeforeOrAfterAndShowHiddenBoxes)
{
    VTLFlowLayoutSetBoxHidden(*configuration, true, images[2]->identifier());
    ASSERT_TRUE(load());
    const QStringList start = flowOrder(webView());
    const QString a = images[0]->identifier(), c = images[2]->identifier();
    ASSERT_EQ(start.first(), a);
    const VTLChangeStreamPtr stream = freshUndoHistory();

    int bands = -1;
    const auto drop = [&](const QString& identifier, const QString& target, double fraction) {
        const QRectF frame = VTLCSSDOMConvertRectToWebView(webView(), VTLCSSDOMElementFrame(wrapper(target)));
        const QPointF at(frame.center().x(), frame.top() + frame.height() * fraction);

        // As a real drag does: to the widget on top there that takes drops (the overlay).
        QWidget* top = webView()->window()->childAt(webView()->mapTo(webView()->window(), at.toPoint()));
        while (top && !top->acceptDrops())
            top = top->parentWidget();
        EXPECT_EQ(top, editor->overlayView());
        if (!top)
            return false;
        const QPointF onTop = top->mapFromGlobal(webView()->mapToGlobal(at.toPoint())) + (at - at.toPoint());
        std::unique_ptr<QMimeData> data(outlineDrag(identifiersJSON({identifier})));
        QDragEnterEvent enter(onTop.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(top, &enter);
        QDragMoveEvent move(onTop.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(top, &move);
        // While the drag is over the page one band shows where it would land, and goes with the drop.
        const auto band = std::dynamic_pointer_cast<VTLFlowWebkitDropTargetLayer>(
            editor->overlayView()->overlayLayerOfClass(QStringLiteral("VTLFlowWebkitDropTargetLayer")));
        bands = int(band->dropLineLayers().size());
        if (bands == 1 && fraction == 0.75)
            window->grab().save(QDir::temp().filePath(QStringLiteral("vtl-flow-editor-drop.png")));
        QDropEvent dropped(onTop, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(top, &dropped);
        EXPECT_TRUE(band->dropLineLayers().empty());
        // The pages show the change at the end of the turn.
        endEventLoopIteration();
        return move.isAccepted() && dropped.isAccepted();
    };
    // The hidden box from the outline, into the lower half of the second paragraph: after it, shown.
    ASSERT_TRUE(drop(c, QStringLiteral("para-1"), 0.75));
    EXPECT_EQ(bands, 1);
    QStringList expected = start;
    expected.removeAll(c);
    expected.insert(expected.indexOf(QStringLiteral("para-1")) + 1, c);
    EXPECT_EQ(flowOrder(webView()).join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_FALSE(configuration->boxIsHiddenForIdentifier(c));
    EXPECT_FALSE(VTLDOMElementHasClass(wrapper(c), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass));
    EXPECT_EQ(configuration->boxPositionForIdentifier(c), quint64(expected.indexOf(c)));
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{c});
    // The first box into the upper half of the last paragraph: before it.
    ASSERT_TRUE(drop(a, QStringLiteral("para-3"), 0.25));

    expected.removeAll(a);
    expected.insert(expected.indexOf(QStringLiteral("para-3")), a);
    EXPECT_EQ(flowOrder(webView()).join(' ').toStdString(), expected.join(' ').toStdString());
    // Next to itself the order would not change: refused, nothing moves.
    const QString before = expected.value(expected.indexOf(a) - 1), after = expected.value(expected.indexOf(a) + 1);
    EXPECT_FALSE(drop(a, before, 0.75));
    EXPECT_EQ(bands, 0);
    EXPECT_FALSE(drop(a, after, 0.25));
    EXPECT_FALSE(drop(a, a, 0.5));
    EXPECT_EQ(flowOrder(webView()).join(' ').toStdString(), expected.join(' ').toStdString());
    // Undo gives the order back.
    while (stream->canUndo())
        stream->undo();
    EXPECT_EQ(flowOrder(webView()), start);
}

TEST_F(Order, DragDataNoOutlineWroteIsRefused)
{
    ASSERT_TRUE(load());
    const QString a = images[0]->identifier();
    QStringList million;
    million.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        million << a;
    const struct
    {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"a dictionary", QJsonDocument(QJsonObject{{QStringLiteral("0"), a}}).toJson()},
        {"a million identifiers", identifiersJSON(million)},
        {"a number among them", QJsonDocument(QJsonArray{a, 7}).toJson()},
        {"an empty name", identifiersJSON({QString()})},
        {"a name of 5000 characters", identifiersJSON({QString(5000, QLatin1Char('x'))})},
        {"not JSON", QByteArrayLiteral("[\"") + a.toUtf8()},
        {"nothing", QByteArray()},
    };
    const QRectF frame = VTLCSSDOMConvertRectToWebView(webView(), VTLCSSDOMElementFrame(wrapper(QStringLiteral("para-2"))));
    for (const auto& c : cases) {
        std::unique_ptr<QMimeData> data(outlineDrag(c.data));
        EXPECT_TRUE(VTLFlowEditingDraggedIdentifiersFromMimeData(data.get()).isEmpty()) << c.name;
        QDropEvent dropped(frame.center(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        EXPECT_EQ(editor->dragOperationForDrop(&dropped), Qt::IgnoreAction) << c.name;
        EXPECT_FALSE(editor->handleDrop(&dropped)) << c.name;
    }
    EXPECT_EQ(configuration->boxPositionForIdentifier(a), 0u);
    // Text, markup and links dragged from elsewhere over the page are refused at the overlay: the
    // page never takes them in, and no source is told that they moved.
    const QStringList order = flowOrder(webView());
    const QString text = wrapper(QStringLiteral("para-2")).textContent();
    QWidget* overlay = editor->overlayView();
    const QPoint onOverlay = overlay->mapFromGlobal(webView()->mapToGlobal(frame.center().toPoint()));
    QMimeData plain, markup, link;
    plain.setText(QStringLiteral("dropped words"));
    markup.setHtml(QStringLiteral("<p>dropped <b>markup</b></p>"));
    link.setUrls({QUrl(QStringLiteral("https://example.com/"))});
    for (const QMimeData* foreign : {&plain, &markup, &link}) {
        QDragEnterEvent enter(onOverlay, Qt::MoveAction | Qt::CopyAction, foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &enter);
        EXPECT_FALSE(enter.isAccepted()) << qPrintable(foreign->formats().join(' '));
        QDropEvent dropped(onOverlay, Qt::MoveAction | Qt::CopyAction, foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &dropped);
        EXPECT_FALSE(dropped.isAccepted()) << qPrintable(foreign->formats().join(' '));
    }
    EXPECT_EQ(flowOrder(webView()), order);
    EXPECT_EQ(wrapper(QStringLiteral("para-2")).textContent(), text);
    // What the outline writes is read.
    std::unique_ptr<QMimeData> good(outlineDrag(identifiersJSON({a, images[1]->identifier()})));
    EXPECT_EQ(VTLFlowEditingDraggedIdentifiersFromMimeData(good.get()), (QStringList{a, images[1]->identifier()}));
}

TEST_F(Order, AFlagChangedWhileThePageLoadsIsShownOnceItHasLoaded)
{
    const QString a = images[0]->identifier(), b = images[1]->identifier();
    configuration->setBoxIsHidden(true, a);
    bool done = false;
    editor->loadWebkitContentForArticle(article, configuration, [&] { done = true; });
    // The page is rendered with a hidden; both flags change before it has loaded.
    configuration->setBoxIsHidden(false, a);
    configuration->setBoxIsHidden(true, b);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 20000));
    EXPECT_FALSE(VTLDOMElementHasClass(wrapper(a), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass));
    EXPECT_TRUE(VTLDOMElementHasClass(wrapper(b), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass));
}
