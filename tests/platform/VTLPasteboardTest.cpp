/*
 * Exercises a pasteboard class whose general instance works on the system clipboard, while named
 * and unique instances keep their content inside the process. Type strings are translated to MIME
 * names, so a value set under a type can be checked through the pasteboard's getters or through
 * the raw QClipboard data. The fixture empties the clipboard around each test, since the tests
 * share it with one another and with the desktop. A QGuiApplication has to exist before a test
 * runs, because the clipboard is reached through it.
 */
#include "platform/VTLPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

class VTLPasteboardTest : public ::testing::Test
{
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }
};

TEST_F(VTLPasteboardTest, TypesMapToMimeTypesAndBack)
{
    // The expected way back is a separate field because the mapping is not one to one. For
    // example, public.utf16-plain-text goes to text/plain and returns as public.utf8-plain-text,
    // and image/png returns as public.png.
    struct Case
    {
        const char* type;
        const char* mime;
        const char* readBack;
    };
    const Case cases[] = {
        {"vtlContentElementsPBoard", "application/x-vantolo-vtlContentElementsPBoard", "vtlContentElementsPBoard"},
        {"public.utf8-plain-text", "text/plain", "public.utf8-plain-text"},
        {"public.utf16-plain-text", "text/plain", "public.utf8-plain-text"},
        {"public.html", "text/html", "public.html"},
        {"public.file-url", "text/uri-list", "public.file-url"},
        {"image/png", "image/png", "public.png"},
        {"application/pdf", "application/pdf", "application/pdf"},
    };
    for (const Case& c : cases) {
        // Adds the type to a failure message; the line number alone would not tell which row
        // failed.
        SCOPED_TRACE(c.type);
        EXPECT_EQ(VTLPasteboard::mimeTypeForType(QString::fromLatin1(c.type)), QString::fromLatin1(c.mime));
        EXPECT_EQ(VTLPasteboard::typeForMimeType(QString::fromLatin1(c.mime)), QString::fromLatin1(c.readBack));
    }
    // A parameter after the MIME name must not stop the match.
    EXPECT_EQ(VTLPasteboard::typeForMimeType(QStringLiteral("text/plain;charset=utf-8")),
              QStringLiteral("public.utf8-plain-text"));
}

TEST_F(VTLPasteboardTest, GeneralPasteboardStoresPrivateTypesAsJsonOnTheClipboard)
{
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    ASSERT_TRUE(general->isGeneral());
    // Compares pointers, so the lookup by name has to give the very same object.
    EXPECT_EQ(VTLPasteboard::pasteboardWithName(kVTLPasteboardNameGeneral), general);

    const QJsonArray list{QJsonObject{{QStringLiteral("identifier"), QStringLiteral("id-1")}}};
    general->declareTypes({QStringLiteral("vtlAssetPBoard")});
    ASSERT_TRUE(general->setPropertyList(list, QStringLiteral("vtlAssetPBoard")));

    // What other programs (and a second instance) see.
    const QMimeData* data = clipboard()->mimeData();
    // Looks at QClipboard directly, so an error made the same way in the setter and the getter
    // cannot hide.
    ASSERT_TRUE(data->hasFormat(QStringLiteral("application/x-vantolo-vtlAssetPBoard")));
    EXPECT_EQ(QJsonDocument::fromJson(data->data(QStringLiteral("application/x-vantolo-vtlAssetPBoard"))).array(), list);

    EXPECT_EQ(general->types(), QStringList{QStringLiteral("vtlAssetPBoard")});
    EXPECT_EQ(general->propertyListForType(QStringLiteral("vtlAssetPBoard")).toArray(), list);
    // The first requested type is absent, so the search has to go on to the second.
    EXPECT_EQ(general->availableTypeFromArray({QStringLiteral("vtlContentElementsPBoard"), QStringLiteral("vtlAssetPBoard")}),
              QStringLiteral("vtlAssetPBoard"));
    // A null string is the answer when no requested type is present.
    EXPECT_TRUE(general->availableTypeFromArray({QStringLiteral("vtlContentElementsPBoard")}).isNull());

    // Declaring starts new content.
    general->declareTypes({QStringLiteral("vtlContentElementsPBoard")});
    EXPECT_FALSE(general->hasType(QStringLiteral("vtlAssetPBoard")));
    // A declared type is not listed until data is set for it, so the list is empty even though one
    // type was just declared.
    EXPECT_TRUE(general->types().isEmpty());
}

TEST_F(VTLPasteboardTest, GeneralPasteboardReadsAndKeepsOtherProgramsContent)
{
    // Set through QClipboard and not through the pasteboard, as a copy made in another program
    // would be.
    clipboard()->setText(QStringLiteral("copied elsewhere"));
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    EXPECT_TRUE(general->hasType(QStringLiteral("public.utf8-plain-text")));
    EXPECT_EQ(general->stringForType(QStringLiteral("public.utf8-plain-text")), QStringLiteral("copied elsewhere"));

    // Adding or removing one type leaves the rest as it was.
    ASSERT_TRUE(general->setPropertyList(QJsonArray{1}, QStringLiteral("vtlAssetPBoard")));
    // The set above was made without declareTypes, which would have started new content and
    // dropped this text.
    EXPECT_EQ(clipboard()->text(), QStringLiteral("copied elsewhere"));
    general->removeType(QStringLiteral("vtlAssetPBoard"));
    EXPECT_FALSE(general->hasType(QStringLiteral("vtlAssetPBoard")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("copied elsewhere"));
    // Removing the last type has to reach the real clipboard, not just the pasteboard's own view.
    general->removeType(QStringLiteral("public.utf8-plain-text"));
    EXPECT_FALSE(general->hasType(QStringLiteral("public.utf8-plain-text")));
    EXPECT_TRUE(clipboard()->text().isEmpty());
}

TEST_F(VTLPasteboardTest, PropertyListsAndStringsRoundTripAndBadDataReadsAsNothing)
{
    const VTLPasteboardPtr board = VTLPasteboard::pasteboardWithUniqueName();
    // Includes a bare string and a number because QJsonDocument holds only an array or an object
    // at its top level, so these two need other handling on the way in and out.
    const QJsonValue values[] = {QJsonArray{QJsonObject{{QStringLiteral("a"), 1}}}, QJsonObject{{QStringLiteral("b"), true}},
                                 QJsonValue(QStringLiteral("text")), QJsonValue(2.5)};
    for (const QJsonValue& value : values) {
        // The same type is set on each pass without a new declaration, so each value must replace
        // the one before.
        ASSERT_TRUE(board->setPropertyList(value, QStringLiteral("vtlTemplatePBoard")));
        EXPECT_EQ(board->propertyListForType(QStringLiteral("vtlTemplatePBoard")), value);
    }
    // setData takes the bytes unchecked; the damage shows only when they are parsed, and then as
    // Undefined, the same result as for a type that was never set.
    ASSERT_TRUE(board->setData(QByteArray("{not json"), QStringLiteral("vtlTemplatePBoard")));
    EXPECT_TRUE(board->propertyListForType(QStringLiteral("vtlTemplatePBoard")).isUndefined());
    EXPECT_TRUE(board->propertyListForType(QStringLiteral("vtlAssetPBoard")).isUndefined());
    EXPECT_TRUE(board->stringForType(QStringLiteral("public.utf8-plain-text")).isNull());

    ASSERT_TRUE(board->setString(QStringLiteral("Grüße"), QStringLiteral("public.utf8-plain-text")));
    // Written as utf8 and read as utf16: both types map to text/plain and so share one entry.
    EXPECT_EQ(board->stringForType(QStringLiteral("public.utf16-plain-text")), QStringLiteral("Grüße"));
    // An empty type name is refused.
    EXPECT_FALSE(board->setData(QByteArray("x"), QString()));
}

TEST_F(VTLPasteboardTest, NamedPasteboardsLiveInTheProcessUntilReleased)
{
    const VTLPasteboardPtr first = VTLPasteboard::pasteboardWithName(QStringLiteral("vtlTestBoard"));
    EXPECT_EQ(VTLPasteboard::pasteboardWithName(QStringLiteral("vtlTestBoard")), first);
    // Both temporaries live until the end of the statement, so a reused address cannot make them
    // look equal.
    EXPECT_NE(VTLPasteboard::pasteboardWithUniqueName(), VTLPasteboard::pasteboardWithUniqueName());
    // A null name gives no pasteboard at all, not an unnamed one.
    EXPECT_EQ(VTLPasteboard::pasteboardWithName(QString()), nullptr);

    first->setString(QStringLiteral("mark"), QStringLiteral("vtlTextBoxConnectingPBoard"));
    const QMimeData* onClipboard = clipboard()->mimeData();
    // The pointer is tested first because a cleared clipboard may have no data object to give.
    EXPECT_FALSE(onClipboard && onClipboard->hasFormat(QStringLiteral("application/x-vantolo-vtlTextBoxConnectingPBoard")));

    // Release empties the board and drops its name, but the handle held here stays usable. The
    // next lookup of the name therefore creates a new, empty object.
    first->releaseGlobally();
    EXPECT_FALSE(first->hasType(QStringLiteral("vtlTextBoxConnectingPBoard")));
    const VTLPasteboardPtr again = VTLPasteboard::pasteboardWithName(QStringLiteral("vtlTestBoard"));
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->types().isEmpty());

    // The shared pasteboards stay registered.
    VTLPasteboard::generalPasteboard()->releaseGlobally();
    EXPECT_EQ(VTLPasteboard::pasteboardWithName(kVTLPasteboardNameGeneral)->isGeneral(), true);
}

TEST_F(VTLPasteboardTest, DragContentTravelsAsMimeData)
{
    const VTLPasteboardPtr drag = VTLPasteboard::dragPasteboard();
    // Declared once, before both sets; a second declaration between them would discard the first
    // value.
    drag->declareTypes({QStringLiteral("vtlAssetPBoard")});
    drag->setPropertyList(QJsonArray{QStringLiteral("id-7")}, QStringLiteral("vtlAssetPBoard"));
    drag->setString(QStringLiteral("https://example.org/v"), QStringLiteral("public.utf8-plain-text"));

    // What QDrag carries and a drop hands back.
    std::unique_ptr<QMimeData> carried(drag->mimeDataForDrag());
    // The caller owns the object from mimeDataForDrag, which is why it is held in a unique_ptr.
    EXPECT_TRUE(carried->hasFormat(QStringLiteral("application/x-vantolo-vtlAssetPBoard")));
    EXPECT_EQ(carried->text(), QStringLiteral("https://example.org/v"));

    // The pasteboard has to copy what it needs here, as the source is destroyed before the first
    // read.
    const VTLPasteboardPtr dropped = VTLPasteboard::pasteboardWithMimeData(carried.get());
    carried.reset();  // a drop's data goes away with its event
    EXPECT_EQ(dropped->propertyListForType(QStringLiteral("vtlAssetPBoard")).toArray(), QJsonArray{QStringLiteral("id-7")});
    EXPECT_EQ(dropped->stringForType(QStringLiteral("public.utf8-plain-text")), QStringLiteral("https://example.org/v"));
    // The fixture clears only the clipboard, so the drag pasteboard is emptied by the test itself.
    drag->clearContents();
    EXPECT_TRUE(drag->types().isEmpty());
}

} // namespace
