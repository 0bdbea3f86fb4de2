// The swatch popover's layout as a table, and its swatches telling the target.
#include "inspector/VTLColorPickerView.h"

#include <QPushButton>
#include <gtest/gtest.h>

// The numbers follow from a margin of 5, gaps of 1 between swatches and 2 on either side of the
// line. In the first row, ten columns are 10 * 12 + 9 = 129 wide and 25 colours fill three rows, 3
// * 12 + 2 = 38 high. The line is then at 5 + 38 + 2 = 45 and the user's colours are at 45 + 1 + 2
// = 48.
TEST(ColorPickerView, LayoutPutsTheGivenColoursAboveTheSeparatorAndTheUsersBelow)
{
    struct Row
    {
        int colors, userColors, columns;
        QSize swatch;
        QRect given, separator, user;
        QSize size;
    };
    const Row rows[] = {
        // 3 rows of given colours (38), one of the user's (12): 139 by 65.
        {25, 3, 10, QSize(12, 12), QRect(5, 5, 129, 38), QRect(5, 45, 129, 1), QRect(5, 48, 129, 12), QSize(139, 65)},
        // Full rows; no user colours, so no separator.
        {30, 0, 6, QSize(37, 20), QRect(5, 5, 227, 104), QRect(), QRect(), QSize(237, 114)},
        {30, 7, 6, QSize(37, 20), QRect(5, 5, 227, 104), QRect(5, 111, 227, 1), QRect(5, 114, 227, 41), QSize(237, 160)},
        // No columns are taken as one.
        {2, 0, 0, QSize(10, 10), QRect(5, 5, 10, 21), QRect(), QRect(), QSize(20, 31)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.colors << " colours, " << row.userColors << " user colours, " << row.columns
                                        << " columns");
        const VTLColorPickerLayout layout = VTLColorPickerLayoutFor(row.colors, row.userColors, row.columns, row.swatch);
        EXPECT_EQ(layout.colors, row.given);
        EXPECT_EQ(layout.separator, row.separator);
        EXPECT_EQ(layout.userColors, row.user);
        EXPECT_EQ(layout.size, row.size);
    }
}

TEST(ColorPickerView, SwatchesLieInTheirMatricesAndTellTheTarget)
{
    QList<QColor> told;
    const QList<QColor> given{Qt::red, Qt::green, Qt::blue}, users{Qt::yellow};
    VTLColorPickerView view(given, users, 2, QSize(12, 12), [&](const QColor& color) { told.append(color); });
    // Two columns give 2 * 12 + 1 + 2 * 5 = 35 across. Down, it is 5 + 25 for two rows, 5 for the
    // line with its gaps, 12 and 5, which is 52.
    EXPECT_EQ(view.size(), QSize(35, 52));
    EXPECT_EQ(view.ourColorMatrix()->geometry(), QRect(5, 5, 25, 25));
    EXPECT_EQ(view.userColorMatrix()->geometry(), QRect(5, 35, 25, 12));
    // Swatch numbers run on from the given colours into the user's, so number 3 is the first of
    // the user's.
    auto* third = view.findChild<QPushButton*>(QStringLiteral("swatch2"));
    auto* user = view.findChild<QPushButton*>(QStringLiteral("swatch3"));
    ASSERT_TRUE(third && user);
    EXPECT_EQ(third->parentWidget(), view.ourColorMatrix());
    // Positions are relative to the matrix: index 2 in two columns is row 1, column 0, at 12 + 1 =
    // 13.
    EXPECT_EQ(third->geometry(), QRect(0, 13, 12, 12));
    EXPECT_EQ(user->parentWidget(), view.userColorMatrix());
    third->click();
    user->click();
    EXPECT_EQ(told, (QList<QColor>{Qt::blue, Qt::yellow}));
}
