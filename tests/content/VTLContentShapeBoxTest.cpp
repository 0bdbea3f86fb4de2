// The shape box: its SVG for the model's values (defaults, bounded counts, scale), its names, and
// its SVG node in the editor page kept in step with the model.
#include "VTLContentEditorPageTestSupport.h"

#include "content/VTLContentShapeBox.h"
#include "web/VTLDOMFunctions.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

using ShapeBoxFixture = EditorPageFixture;

// The number of points in the SVG's path ("Mx y Lx y ... Z").
int pathPoints(const QString& svg)
{
    return svg.count(QLatin1Char('M')) + svg.count(QLatin1Char('L'));
}

// The path data of the first path in the markup.
QString pathData(const QString& svg)
{
    static const QRegularExpression d(QStringLiteral("<path d=\"([^\"]*)\""));
    return d.match(svg).captured(1);
}

} // namespace

TEST_F(ShapeBoxFixture, SVGOfTheModel)
{
    // A new shape: a black 100 x 100 rectangle at (10, 10), no stroke, no box background.
    auto shape = VTLModelObject::create<VTLContentShapeBox>();
    EXPECT_EQ(shape->frame(), QRectF(10, 10, 100, 100));
    EXPECT_EQ(shape->boxBackgroundType(), 0u);
    EXPECT_EQ(shape->SVGStringWithScale(1).toStdString(), std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                                                           "<rect x=\"0.00\" y=\"0.00\" width=\"100.00\" height=\"100.00\" fill=\"#000000\"  /></svg>"));
    // Scale 0 counts as 1; scale 2 doubles the drawing.
    EXPECT_EQ(shape->SVGStringWithScale(0), shape->SVGStringWithScale(1));
    EXPECT_TRUE(shape->SVGStringWithScale(2).contains(QLatin1String("width=\"200\" height=\"200\"")));
    // Relative sizes: 100% with a view box of the drawing size.
    EXPECT_TRUE(shape->SVGStringWithScale(1, true).startsWith(QLatin1String("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" "
                                                                           "height=\"100%\" viewbox=\"0 0 100 100\"")));

    // Counts: below 3 draw 3; a damaged or hostile count draws at most 1,000.
    struct Case
    {
        quint64 type;
        const QString& key;
        QVariant stored;
        int points;
    } const cases[]{
        {kVTLContentShapeTypePolygon, kVTLInspectorShapePolygonNumSidesKey, 2, 3},
        {kVTLContentShapeTypePolygon, kVTLInspectorShapePolygonNumSidesKey, 7, 7},
        {kVTLContentShapeTypePolygon, kVTLInspectorShapePolygonNumSidesKey, 4e12, 1000},
        {kVTLContentShapeTypePolygon, kVTLInspectorShapePolygonNumSidesKey, QStringLiteral("damaged"), 3},
        {kVTLContentShapeTypeStar, kVTLInspectorShapeStarNumPeaksKey, 1, 6},
        {kVTLContentShapeTypeStar, kVTLInspectorShapeStarNumPeaksKey, -5, 6},
        {kVTLContentShapeTypeStar, kVTLInspectorShapeStarNumPeaksKey, quint64(1) << 40, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        shape->setValue(kVTLInspectorShapeTypeKey, c.type);
        shape->setValue(c.key, c.stored);
        EXPECT_EQ(pathPoints(shape->SVGStringWithScale(1)), c.points);
    }
    // An unknown type draws nothing.
    shape->setValue(kVTLInspectorShapeTypeKey, 9);
    EXPECT_TRUE(shape->SVGStringWithScale(1).isNull());

    // Names from "ModelLocalizable"; none for 5.
    EXPECT_EQ(VTLContentShapeTypeHumanReadableNameFromType(3), QStringLiteral("Star"));
    EXPECT_TRUE(VTLContentShapeTypeHumanReadableNameFromType(5).isNull());
}

TEST_F(ShapeBoxFixture, EditorNodeFollowsTheModel)
{
    auto shape = add<VTLContentShapeBox>(QRectF(10, 10, 100, 50));
    ASSERT_TRUE(render());
    const VTLDOMElement box = element(shape->identifier());
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box.attribute(QStringLiteral("data-vantolo-type")), QStringLiteral("shape"));
    auto svg = [&] { return VTLDOMElement(box.firstChild()); };
    const VTLDOMElement first = svg();
    ASSERT_EQ(first.tagName().toLower(), QStringLiteral("svg"));
    // The picture fills the box; the rectangle takes the picture's size.
    EXPECT_EQ(first.attribute(QStringLiteral("width")), QStringLiteral("100%"));
    auto drawnWidth = [&] { return VTLDOMElement(svg().firstChild()).boundingClientRect().width(); };
    EXPECT_EQ(drawnWidth(), 100);

    // A move keeps the node; a resize keeps it too and draws it at the new size.
    shape->setValue(kVTLInspectorMetricsFrameKey, QRectF(30, 40, 100, 50));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return box.styleProperty(QStringLiteral("left")) == QStringLiteral("30px"); }));
    EXPECT_EQ(svg(), first);
    shape->setValue(kVTLInspectorMetricsFrameKey, QRectF(30, 40, 120, 50));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return drawnWidth() == 120; }));
    EXPECT_EQ(svg(), first);
    EXPECT_EQ(box.childNodeCount(), 1);

    // A stroke width without stroke type 1 draws no stroke; the ellipse replaces the rectangle.
    shape->setValue(kVTLInspectorBoxStrokeWidthKey, 7.0);
    shape->setValue(kVTLInspectorShapeTypeKey, quint64(kVTLContentShapeTypeEllipse));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLDOMElement(svg().firstChild()).attribute(QStringLiteral("d")).contains(QLatin1Char('C')); }));
    EXPECT_FALSE(box.outerHTML().contains(QLatin1String("stroke-width")));
    EXPECT_EQ(box.childNodeCount(), 1);
    shape->setValue(kVTLInspectorBoxStrokeTypeKey, 1);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLDOMElement(svg().firstChild()).attribute(QStringLiteral("stroke-width")) == QStringLiteral("7.00"); }));
    // The shape draws the stroke: the box's own outline stays off, also when the page is rendered anew.
    EXPECT_EQ(box.computedStyleProperty(QStringLiteral("outline-style")), QStringLiteral("none"));
    ASSERT_TRUE(render());
    EXPECT_EQ(element(shape->identifier()).computedStyleProperty(QStringLiteral("outline-style")), QStringLiteral("none"));
}

TEST_F(ShapeBoxFixture, ResizedInPlaceAsRenderedAnew)
{
    // Resizes in a row redraw the same node in place; the page then reads as a fresh render does.
    auto shape = add<VTLContentShapeBox>(QRectF(10, 10, 100, 50));
    shape->setValue(kVTLInspectorShapeTypeKey, quint64(kVTLContentShapeTypeStar));
    shape->setValue(kVTLInspectorBoxStrokeTypeKey, 1);
    shape->setValue(kVTLInspectorBoxStrokeWidthKey, 3.0);
    ASSERT_TRUE(render());
    const VTLDOMElement box = element(shape->identifier());
    ASSERT_FALSE(box.isNull());
    const VTLDOMNode first = box.firstChild();
    for (int width : {120, 140, 140, 90}) {
        shape->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, width, 50));
        const QString wanted = pathData(shape->editingSVGString());
        ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLDOMElement(box.firstChild().firstChild()).attribute(QStringLiteral("d")) == wanted; }));
    }
    EXPECT_EQ(box.firstChild(), first);
    // The box's place is written inline while editing; its picture is compared.
    const QString resized = box.innerHTML();
    ASSERT_TRUE(render());
    EXPECT_EQ(resized.toStdString(), element(shape->identifier()).innerHTML().toStdString());
}

TEST_F(ShapeBoxFixture, EditorPictureDrawsAsTheFile)
{
    // The editor page's form of each picture, also after a resize in place, shows the pixels of
    // the SVG document the export writes: every shape, with and without a translucent stroke;
    // a stroke wider than the box draws nothing in either.
    struct Case
    {
        quint64 type;
        double stroke;  // 0: none
        QSizeF size;
        bool drawn;
    } const cases[]{
        {kVTLContentShapeTypeRectangle, 0, {100, 60}, true}, {kVTLContentShapeTypeRectangle, 3, {61, 41}, true},
        {kVTLContentShapeTypeRectangle, 50, {30, 20}, false}, {kVTLContentShapeTypeEllipse, 0, {41, 77}, true},
        {kVTLContentShapeTypeEllipse, 5, {91, 50}, true},    {kVTLContentShapeTypeEllipse, 30, {20, 24}, false},
        {kVTLContentShapeTypePolygon, 4, {80, 70}, true},    {kVTLContentShapeTypeStar, 2, {70, 80}, true},
        {kVTLContentShapeTypeHeart, 3, {90, 60}, true},
    };
    QList<std::shared_ptr<VTLContentShapeBox>> shapes;
    for (const Case& c : cases) {
        const int i = shapes.size();
        auto shape = add<VTLContentShapeBox>(QRectF(5 + (i % 3) * 130, 5 + (i / 3) * 95, 50, 50));
        shape->setValue(kVTLInspectorShapeTypeKey, c.type);
        shape->setValue(kVTLInspectorBoxFillColorKey, QStringLiteral("#cc2200"));
        shape->setValue(kVTLInspectorBoxStrokeTypeKey, c.stroke > 0 ? 1 : 0);
        shape->setValue(kVTLInspectorBoxStrokeWidthKey, c.stroke);
        shape->setValue(kVTLInspectorBoxStrokeColorKey, QColor(0, 0, 255, 128));
        shapes << shape;
    }
    ASSERT_TRUE(render());
    for (int i = 0; i < shapes.size(); ++i)
        shapes[i]->setValue(kVTLInspectorMetricsFrameKey, QRectF(shapes[i]->frame().topLeft(), cases[i].size));
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        return VTLDOMElement(element(shapes.last()->identifier()).firstChild().firstChild()).attribute(QStringLiteral("d"))
               == pathData(shapes.last()->editingSVGString());
    }));
    const QImage editor = view.imageOfSize(view.size());
    for (const auto& shape : shapes)
        ASSERT_TRUE(VTLDOMReplaceFirstChildOfElementWithIdentifier(&view, shape->identifier(), shape->SVGStringWithScale(1)));
    const QImage file = view.imageOfSize(view.size());
    ASSERT_EQ(editor.size(), file.size());
    for (int i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(VTLDOMElement(element(shapes[i]->identifier()).firstChild()).attribute(QStringLiteral("width")) != QStringLiteral("100%"));
        const QRect r = shapes[i]->frame().toAlignedRect().adjusted(-2, -2, 2, 2);
        int differing = 0, inked = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                differing += editor.pixel(x, y) != file.pixel(x, y);
                inked += file.pixel(x, y) != editor.pixel(0, view.height() - 1);
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(inked > 0, cases[i].drawn);
    }
}

TEST_F(ShapeBoxFixture, RedrawnInPlaceAsIfParsedAnew)
{
    // Setting attributes in place must give what parsing the markup in the old node's place gives;
    // whatever attributes cannot express (other elements, attribute names, text) is parsed anew.
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"50\">%2</svg>");
    struct Case
    {
        const char* name;
        QString before, after;
        bool sameNode;
    } const cases[]{
        {"values", svg.arg(100).arg("<rect x=\"0\" width=\"100\" fill=\"#000000\" />"), svg.arg(120).arg("<rect x=\"2\" width=\"120\" fill=\"#ff0000\" />"), true},
        {"an attribute more", svg.arg(100).arg("<rect width=\"100\" />"), svg.arg(100).arg("<rect width=\"100\" stroke=\"#000000\" />"), false},
        {"an attribute fewer", svg.arg(100).arg("<rect width=\"100\" stroke=\"#000000\" />"), svg.arg(100).arg("<rect width=\"100\" />"), false},
        {"another element", svg.arg(100).arg("<rect width=\"100\" />"), svg.arg(100).arg("<ellipse width=\"100\" />"), false},
        {"a child more", svg.arg(100).arg("<rect width=\"100\" />"), svg.arg(100).arg("<rect width=\"100\" /><rect width=\"5\" />"), false},
        {"text beside", svg.arg(100).arg("<rect width=\"100\" />text"), svg.arg(120).arg("<rect width=\"120\" />"), false},
        {"text in the markup", svg.arg(100).arg("<text>a</text>"), svg.arg(120).arg("<text>b</text>"), false},
        {"not XML", svg.arg(100).arg("<rect width=\"100\" />"), svg.arg(120).arg("<rect width=100>"), false},
        {"values in single quotes", svg.arg(100).arg("<rect x='0' width='100' />"), svg.arg(120).arg("<rect x='2' width='120' />"), true},
        {"'>' and the other quote in values", svg.arg(100).arg("<rect id=\"a>b\" class='c\"d' />"), svg.arg(120).arg("<rect id=\"e'>f\" class='\"g>' />"), true},
        {"a reference in a value", svg.arg(100).arg("<rect fill=\"#000000\" />"), svg.arg(120).arg("<rect fill=\"a&amp;b&#62;\" />"), true},
        {"a control character in a value", svg.arg(100).arg("<rect fill=\"#000000\" />"), svg.arg(120).arg("<rect fill=\"a\x01" "b\" />"), false},
        {"text after equal values", svg.arg(100).arg("<rect width=\"100\" />"), svg.arg(120).arg("<rect width=\"120\" />x"), false},
        {"a value holding a name and =", svg.arg(100).arg("<rect width=\"100\" fill=\"#000000\" />"), svg.arg(100).arg("<rect width=\"100 fill=\" fill=\"#000000\" />"), true},
    };
    auto shape = add<VTLContentShapeBox>(QRectF(10, 10, 100, 50));
    ASSERT_TRUE(render());
    const VTLDOMElement box = element(shape->identifier());
    ASSERT_FALSE(box.isNull());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: a node parsed anew is kept with its markup only once it is updated in place.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(VTLDOMReplaceFirstChildOfElementWithIdentifier(&view, shape->identifier(), c.before));
        const VTLDOMNode before = box.firstChild();
        ASSERT_TRUE(VTLDOMReplaceFirstChildOfElementWithIdentifier(&view, shape->identifier(), c.after));
        EXPECT_EQ(box.firstChild() == before, c.sameNode);
        const QString updated = box.outerHTML();
        // The same markup parsed into a node of its own.
        VTLDOMReplaceNode(box.firstChild(), VTLDOMCreateFragmentInDocumentWithHTMLString(box.ownerDocument(), QUrl(), c.after));
        EXPECT_EQ(updated.toStdString(), box.outerHTML().toStdString());
    }
    EXPECT_FALSE(VTLDOMReplaceFirstChildOfElementWithIdentifier(&view, QStringLiteral("no-such-box"), svg.arg(1).arg(QString())));
}
