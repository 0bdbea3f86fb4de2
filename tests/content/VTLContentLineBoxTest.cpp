// The line box: its CSS for the four styles (golden strings), the thickness key, and the line in
// the editor page: drawn dots, a move that leaves the style alone, style changes set in place.
#include "VTLContentEditorPageTestSupport.h"

#include "content/VTLContentLineBox.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

using LineBoxFixture = EditorPageFixture;

QString tileCSS(const QString& svg)
{
    return QStringLiteral("background-image: url('data:image/svg+xml;base64,%1'); background-repeat: repeat-x; "
                          "background-color: transparent;")
        .arg(QString::fromLatin1(svg.toUtf8().toBase64()));
}

} // namespace

TEST_F(LineBoxFixture, StyleCSS)
{
    auto line = VTLModelObject::create<VTLContentLineBox>();
    EXPECT_EQ(line->frame(), QRectF(10, 10, 200, 4));
    const QString head = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"4\">");
    struct Case
    {
        QVariant style;
        bool relative;
        QString css;
    } const cases[]{
        {0, false, QStringLiteral("background-image: none; background-color: #000000;")},
        {7, false, QStringLiteral("background-image: none; background-color: #000000;")},
        {-1, false, QStringLiteral("background-image: none; background-color: #000000;")},
        {0, true, QStringLiteral("background-image: none; background-color: #000000;")},
        {1, false, tileCSS(head.arg(10) + QStringLiteral("<circle cx=\"2.00\" cy=\"2.00\" r=\"2.00\" fill=\"#000000\" /></svg>"))},
        {2, false, tileCSS(head.arg(10) + QStringLiteral("<rect x=\"0.00\" y=\"0.00\" width=\"4.00\" height=\"4.00\" fill=\"#000000\" /></svg>"))},
        {3, false, tileCSS(head.arg(16) + QStringLiteral("<rect x=\"0.00\" y=\"0.00\" width=\"10.00\" height=\"4.00\" fill=\"#000000\" /></svg>"))},
        {3, true,
         tileCSS(head.arg(16) + QStringLiteral("<rect x=\"0.00\" y=\"0.00\" width=\"10.00\" height=\"4.00\" fill=\"#000000\" /></svg>"))
             + QStringLiteral("background-size: 8.000000000000000% 100.000000000000000%")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.toString().toStdString() + (c.relative ? " relative" : ""));
        line->setValue(kVTLInspectorLineStyleKey, c.style);
        EXPECT_EQ(line->cssStyleForCurrentLineStyleSettings(false, c.relative).toStdString(), c.css.toStdString());
    }
    // A colour from a colour well is stored as its CSS string.
    line->setValue(kVTLInspectorLineColorKey, QColor(255, 0, 0));
    EXPECT_EQ(line->lineBoxColor(), VTLColor::rgb(1, 0, 0));
}

TEST_F(LineBoxFixture, ThicknessGrowsAboutTheMiddle)
{
    struct Case
    {
        double thickness;
        QRectF frame;
    } const cases[]{{3.6, {0, 10, 200, 4}}, {7, {0, 8, 200, 7}}, {2, {0, 11, 200, 2}}, {qInf(), {0, 10, 200, 4}}, {-3, {0, 10, 200, 4}},
                       // No thickness would leave no frame: the line keeps its own.
                       {0, {0, 10, 200, 4}}, {0.4, {0, 10, 200, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thickness);
        auto line = VTLModelObject::create<VTLContentLineBox>();
        line->setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 10, 200, 4));
        line->setValue(kVTLInspectorLineWidthKey, c.thickness);
        EXPECT_EQ(line->frame(), c.frame);
        EXPECT_EQ(line->value(kVTLInspectorLineWidthKey).toDouble(), c.frame.height());
    }
}

TEST_F(LineBoxFixture, DottedLineInTheEditor)
{
    auto line = add<VTLContentLineBox>(QRectF(20, 20, 200, 20));
    line->setValue(kVTLInspectorLineStyleKey, 1);
    line->setValue(kVTLInspectorLineSegmentSpacingKey, 20.0);
    line->setValue(kVTLInspectorLineColorKey, QStringLiteral("rgba(255,0,0,1.00)"));
    ASSERT_TRUE(render());
    const VTLDOMElement element = this->element(line->identifier());
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(element.attribute(QStringLiteral("data-vantolo-type")), QStringLiteral("line"));

    // Round dots of 20 every 40 points: red in a dot's middle, not between dots.
    auto pixel = [&](double x) {
        const QPointF origin = element.boundingClientRect().topLeft();
        return view.imageOfSize(view.size()).pixel((origin + QPointF(x, 10)).toPoint());
    };
    auto red = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; };
    ASSERT_TRUE(VTLTest::waitUntil([&] { return red(pixel(10)); }));
    EXPECT_TRUE(red(pixel(50)));
    EXPECT_FALSE(red(pixel(30)));
    EXPECT_FALSE(red(pixel(70)));

    // A move leaves the style alone (nothing written inline); a style change sets it in place,
    // once however often it changes.
    line->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 20, 200, 20));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return element.styleProperty(QStringLiteral("left")) == QStringLiteral("40px"); }));
    EXPECT_TRUE(element.styleProperty(QStringLiteral("background-image")).isEmpty());
    for (double spacing : {10.0, 11.0, 12.0, 13.0})
        line->setValue(kVTLInspectorLineSegmentSpacingKey, spacing);
    const QString last = QString::fromLatin1(line->lineStyleProperties().first().second.toLatin1());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !element.styleProperty(QStringLiteral("background-image")).isEmpty(); }));
    EXPECT_EQ(element.attribute(QStringLiteral("style")).count(QLatin1String("background-image")), 1);
    EXPECT_TRUE(last.contains(QLatin1String("base64")));

    // A thicker line draws new tiles; the box background colour does not touch it.
    const QString before = element.styleProperty(QStringLiteral("background-image"));
    line->setValue(kVTLInspectorLineWidthKey, 30.0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return element.styleProperty(QStringLiteral("background-image")) != before; }));
    // Changes reach the page in order: once the move is there, the colour change has been handled.
    line->setValue(kVTLInspectorBoxBackgroundColorKey, QColor(0, 255, 0));
    line->setValue(kVTLInspectorMetricsFrameKey, QRectF(60, 20, 200, 30));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return element.styleProperty(QStringLiteral("left")) == QStringLiteral("60px"); }));
    EXPECT_EQ(element.styleProperty(QStringLiteral("background-color")), QStringLiteral("transparent"));
}
