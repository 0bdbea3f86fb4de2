/*
 * Gives the shared debugger window a tracker with four fonts and checks the tree it builds: a
 * top-level row for each distinct PostScript name, with a child row whose widget shows the font's
 * details. The expected names are computed at run time, because the substitute for a face that is
 * not installed depends on the system.
 */
#include "graphics/VTLFontTrackerDebugger.h"

#include "graphics/VTLFontLookup.h"

#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>

using namespace VTLFontFormatKeys;

TEST(VTLFontTrackerDebugger, ListsTrackedFontsByPostScriptName)
{
    auto tracker = std::make_shared<VTLFontTracker>();
    tracker->addTrackedFonts({VTLTrackedFont::trackedFontForContentTextAttributes(
                                  {{fontFace, "LiberationSans"}, {fontWeight, "bold"}}, "b1"),
                              VTLTrackedFont::trackedFontForContentTextAttributes({{fontFace, "dejavu"}}, "b2"),
                              VTLTrackedFont::trackedFontForContentTextAttributes({{fontFace, "DejaVuSerif"}}, "b3"),
                              VTLTrackedFont::trackedFontForContentTextAttributes(
                                  {{fontFace, "DejaVuSerif"}, {fontStyle, "italic"}}, "b4")});
    VTLFontTrackerDebugger& debugger = VTLFontTrackerDebugger::sharedDebugger();
    debugger.setFontTracker(tracker);
    debugger.showWindow();
    // The header counts tracked fonts, not rows: upright and italic DejaVuSerif count as two but
    // share one row.
    EXPECT_EQ(debugger.headerLabel()->text(), "TRACKED FONTS (4)");
    // A face this system lacks ("dejavu") is listed by the face it is drawn with; names sort
    // case-insensitively.
    const QString drawn = VTLFont::fontWithNameOrSubstitute(QStringLiteral("dejavu"), 12).fontName();
    QStringList names{drawn, "DejaVuSerif", "LiberationSans"};
    // If the substitute is itself DejaVuSerif or LiberationSans, three names become two, just as
    // the rows do.
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(debugger.postscriptNames(), names);
    QTreeWidget* outline = debugger.outlineView();
    ASSERT_EQ(outline->topLevelItemCount(), names.size());
    // The row's position shifts with the substitute's name, so it is looked up in the sorted list.
    QTreeWidgetItem* row = outline->topLevelItem(int(names.indexOf("LiberationSans")));
    ASSERT_EQ(row->childCount(), 1);
    auto* info = static_cast<VTLFontTrackerDebuggerFontInfoView*>(outline->itemWidget(row->child(0), 0));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fontDisplayNameField->text(), "Liberation Sans");
    // Bold comes from the weight attribute, although the face name is that of the regular face.
    EXPECT_EQ(info->fontIsBoldField->text(), "Yes");
    EXPECT_EQ(info->fontIsItalicField->text(), "No");
    EXPECT_TRUE(info->fontMD5HashField->text().startsWith("0x"));
    EXPECT_EQ(info->fontNumOccurrencesField->text(), "1");
    EXPECT_EQ(row->sizeHint(0).height(), 20);
    EXPECT_EQ(row->child(0)->sizeHint(0).height(), 115);

    // Changes show on the next reload, or at once when another tracker is set while visible.
    auto other = std::make_shared<VTLFontTracker>();
    // The window is still visible, so setting the tracker has to refresh the header without
    // another showWindow.
    debugger.setFontTracker(other);
    EXPECT_EQ(debugger.headerLabel()->text(), "TRACKED FONTS (0)");
    debugger.hide();
}
