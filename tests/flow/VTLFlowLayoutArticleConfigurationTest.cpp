// The flow configuration of an article on its own: its stored form (as written, as read, written
// back), the margin side keys, its inspector answers, the positions and the walks over them, and
// damaged or hostile stored forms.
#include "flow/VTLFlowClasses.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelStorage.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using Config = VTLFlowLayoutArticleConfiguration;

// The tests here work on a bare configuration without article, pages or document. It is made new,
// filled through its setters, or read from JSON text, and is then checked through its getters, its
// stored form or its position list.
class VTLFlowLayoutArticleConfigurationTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so both registrations run again before each
    // test in the same process and have to bear being repeated.
    void SetUp() override
    {
        VTLModelRegisterBaseClasses();
        VTLFlowRegisterClasses();
    }
    static Config::Ptr fresh() { return VTLModelObject::create<Config>(); }
    // A configuration read from a stored dictionary (the class name is added), with the loading
    // notes of the reading.
    static Config::Ptr read(QJsonObject stored, QList<VTLError>* notes = nullptr)
    {
        // A QJsonObject keeps its keys sorted and holds a key once. A test that depends on the
        // order in which entries stand in the text has to build that text itself and call
        // readData.
        return readData(QJsonDocument(stored).toJson(QJsonDocument::Compact), notes);
    }
    // From the text of a file, as the article data file is read.
    static Config::Ptr readData(QByteArray json, QList<VTLError>* notes = nullptr)
    {
        // The class name goes in right behind the opening brace, so the text must be a compact
        // object that starts with one. "{}" has size 2 and gets no comma; "{"a":1}" gets one, as
        // another member follows.
        json.insert(1, "\"___objc_cls_name\":\"VTLFlowLayoutArticleConfiguration\"" + QByteArray(json.size() > 2 ? "," : ""));
        // The scope has to be open before the reading starts, and its notes are copied out while
        // it still exists. Without a notes list the caller sees just the object.
        VTLStorageLoadingErrorScope scope;
        // An object of another class gives a null pointer here, so callers assert the result
        // before they use it.
        auto config = std::dynamic_pointer_cast<Config>(VTLStorageObjectFromData(json, QStringLiteral("test")));
        if (notes)
            *notes = scope.errors();
        return config;
    }
    // Takes the positions from the written form, whereas placed() asks the live object. A test
    // that uses both sees whether writing keeps what the object holds.
    static QJsonObject positionsOf(const Config& config)
    {
        return config.propertiesJSONDictionary().value(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey).toObject();
    }
    // Boxes by position as "position:id" in order.
    static QStringList placed(const Config& config)
    {
        QStringList list;
        for (const auto& [position, identifier] : config.sortedBoxPositions())
            list << QStringLiteral("%1:%2").arg(position).arg(identifier);
        return list;
    }
    // The boxes go into a map keyed by text, so the order of the list has no meaning and a
    // position given twice keeps the later box. Without a main text list the configuration holds
    // boxes alone, which is enough for the insert, move and delete cases.
    static Config::Ptr withBoxes(const QList<QPair<quint64, QString>>& boxes, const QVariantMap& counts = {},
                                 const QStringList& main = {})
    {
        auto config = fresh();
        QVariantMap map;
        for (const auto& box : boxes)
            map.insert(VTLFlowPositionKey(box.first), box.second);
        config->setBoxesByPositionIndex(map);
        config->setMainTextAssets(main);
        config->setParagraphsPerMainTextAsset(counts);
        return config;
    }
};

TEST_F(VTLFlowLayoutArticleConfigurationTest, NewConfigurationStoredForm)
{
    const auto config = fresh();
    const QJsonObject stored = config->propertiesJSONDictionary();
    // The margins are stored as one text with two decimals, in the order top, right, bottom, left.
    EXPECT_EQ(stored.value(QStringLiteral("flowStripMargin")).toString(), QStringLiteral("cssbox(1.00,0.05,0.00,0.05)"));
    EXPECT_EQ(stored.value(QStringLiteral("flowStripTextSize")).toDouble(), 1.0);
    // A key that was left out would give an undefined value, which differs from an empty object.
    // The comparison therefore demands that empty dictionaries are written too.
    for (const char* key : {"boxesByPositionIndex", "paragraphsPerMainTextAsset", "hiddenBoxesIdentifiers", "boxParametersByIdentifier"})
        EXPECT_EQ(stored.value(QLatin1String(key)), QJsonValue(QJsonObject())) << key;
    EXPECT_EQ(stored.value(QStringLiteral("mainTextAssets")), QJsonValue(QJsonArray()));
    EXPECT_EQ(stored.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLFlowLayoutArticleConfiguration"));
    EXPECT_FALSE(config->initialized());
    EXPECT_DOUBLE_EQ(config->value(kVTLFlowLayoutArticleConfigurationStripMarginTopKey).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(config->value(kVTLFlowLayoutArticleConfigurationStripMarginRightKey).toDouble(), 0.05);
    // Every dictionary is the configuration's own.
    EXPECT_NE(config->boxesByPositionIndex(), fresh()->boxesByPositionIndex());
}

TEST_F(VTLFlowLayoutArticleConfigurationTest, OlderMarginNumberAndPositionKeysRoundTrip)
{
    // The stored number 5 does not turn up on a side. The margins become 1, 0.05, 0 and 0.05, the
    // same box that a new configuration has, and the next writing uses the text form instead of
    // the number.
    const auto config = read({{QStringLiteral("flowStripMargin"), 5},
                              {QStringLiteral("boxesByPositionIndex"), QJsonObject{{QStringLiteral("0"), QStringLiteral("A")},
                                                                                   {QStringLiteral("12"), QStringLiteral("B")}}}});
    ASSERT_TRUE(config);
    const VTLCSSBox margin = config->flowStripMargin();
    EXPECT_DOUBLE_EQ(margin.top, 1);
    EXPECT_DOUBLE_EQ(margin.right, 0.05);
    EXPECT_DOUBLE_EQ(margin.bottom, 0);
    EXPECT_DOUBLE_EQ(margin.left, 0.05);
    EXPECT_EQ(placed(*config), (QStringList{QStringLiteral("0:A"), QStringLiteral("12:B")}));
    const QJsonObject written = config->propertiesJSONDictionary();
    EXPECT_EQ(written.value(QStringLiteral("flowStripMargin")).toString(), QStringLiteral("cssbox(1.00,0.05,0.00,0.05)"));
    EXPECT_EQ(positionsOf(*config), (QJsonObject{{QStringLiteral("0"), QStringLiteral("A")}, {QStringLiteral("12"), QStringLiteral("B")}}));
    // Written again and read again, the form stays.
    EXPECT_EQ(read(written)->propertiesJSONDictionary(), written);
}

TEST_F(VTLFlowLayoutArticleConfigurationTest, MarginSideKeySetsTheWholeBox)
{
    const auto config = fresh();
    // The observers write into this list by reference. It is declared before them and so outlives
    // them, since locals are destroyed in reverse order.
    QStringList told;
    std::vector<VTLKeyValueObservation> observations;
    // Each observer captures its key by value, because the loop's reference and the list behind it
    // are gone when the change comes.
    for (const QString& key : {kVTLFlowLayoutArticleConfigurationStripMarginKey, kVTLFlowLayoutArticleConfigurationStripMarginTopKey,
                               kVTLFlowLayoutArticleConfigurationStripMarginRightKey, kVTLFlowLayoutArticleConfigurationStripMarginBottomKey,
                               kVTLFlowLayoutArticleConfigurationStripMarginLeftKey})
        observations.push_back(config->observe(key, [&told, key](const VTLKeyValueChange&) { told << key; }));
    // One side is set, but the four sides and the whole margin share one value. A view bound to
    // one of the five keys has to hear of the change, while the other three sides keep their
    // numbers.
    config->setValue(kVTLFlowLayoutArticleConfigurationStripMarginLeftKey, 0.1);
    const VTLCSSBox margin = config->flowStripMargin();
    EXPECT_DOUBLE_EQ(margin.left, 0.1);
    EXPECT_DOUBLE_EQ(margin.top, 1);
    EXPECT_DOUBLE_EQ(margin.right, 0.05);
    EXPECT_DOUBLE_EQ(margin.bottom, 0);
    // Sorting takes the order of the announcements out of the check. The list comparison still
    // fails when a key is missing or is told twice.
    told.sort();
    EXPECT_EQ(told, (QStringList{QStringLiteral("flowStripMargin"), QStringLiteral("flowStripMarginBottom"), QStringLiteral("flowStripMarginLeft"),
                                 QStringLiteral("flowStripMarginRight"), QStringLiteral("flowStripMarginTop")}));
    config->setValue(kVTLFlowLayoutArticleConfigurationStripMarginTopKey, QVariant());
    EXPECT_DOUBLE_EQ(config->flowStripMargin().top, 0);  // nil stores 0
    EXPECT_TRUE(config->isKeyAnnounced(kVTLFlowLayoutArticleConfigurationStripMarginKey));
    EXPECT_TRUE(config->isKeyAnnounced(kVTLFlowLayoutArticleConfigurationStripTextSizeKey));
}

TEST_F(VTLFlowLayoutArticleConfigurationTest, InspectorAnswers)
{
    const auto config = fresh();
    // 16 is the configuration's one tab. Another number, such as 17, gets an empty name and no
    // rows instead of an error.
    EXPECT_EQ(config->tabItems(), (QList<quint64>{16}));
    EXPECT_EQ(config->nameForTabItem(17), QString());
    EXPECT_TRUE(config->viewElementIdentifiersForTabItem(17).isEmpty());
    const VTLInspectorViewElementList rows = config->viewElementIdentifiersForTabItem(16);
    // The rows are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].first, QStringLiteral("viewElementImagePreview"));
    EXPECT_EQ(rows[1].first, QStringLiteral("viewElementBindableMargins"));
    EXPECT_EQ(rows[1].second.value(QStringLiteral("viewElementBinding3")).toString(), QStringLiteral("flowStripMarginLeft"));
    // The limit sits in a map inside the row's map. The same 0.8 is what a side key answers for a
    // margin set far too large, as AbsurdNumbersAreKeptButUsedWithinRange shows, so field and used
    // value agree.
    EXPECT_EQ(rows[1].second.value(QStringLiteral("viewElementOptionNumberFormatter4")).toMap().value(QStringLiteral("viewElementOptionNumberFormatterMax")).toDouble(), 0.8);
    EXPECT_EQ(rows[2].second.value(QStringLiteral("viewElementBinding2")).toString(), QStringLiteral("flowStripTextSize"));
    // The four sides and the text size can be bound; the key of the whole margin is not in the
    // list.
    EXPECT_EQ(config->possibleInspectorBindings().keys(),
              (QStringList{QStringLiteral("flowStripMarginBottom"), QStringLiteral("flowStripMarginLeft"), QStringLiteral("flowStripMarginRight"),
                           QStringLiteral("flowStripMarginTop"), QStringLiteral("flowStripTextSize")}));
}

// ---- positions ----

TEST_F(VTLFlowLayoutArticleConfigurationTest, RangesAndTheFlowWalk)
{
    // A (3 paragraphs), X at 1, Y at 4, B (1 paragraph): A, X, A, A, Y, B.
    const auto config = withBoxes({{1, QStringLiteral("X")}, {4, QStringLiteral("Y")}},
                                  {{QStringLiteral("A"), 3}, {QStringLiteral("B"), 1}}, {QStringLiteral("A"), QStringLiteral("B")});
    // A's paragraphs take the free places 0, 2 and 3, so its range runs from 0 over 4 places and
    // includes X at 1. Y at 4 lies behind A's last paragraph and belongs to neither range. B's
    // paragraph comes next, at 5.
    EXPECT_EQ(config->boxPositionRangeForMainTextAssetIdentifier(QStringLiteral("A")), VTLMakeRange(0, 4));
    EXPECT_EQ(config->boxPositionRangeForMainTextAssetIdentifier(QStringLiteral("B")), VTLMakeRange(5, 1));
    // An unknown or empty identifier answers with VTLNotFound and length 0, which differs from a
    // known text without paragraphs.
    EXPECT_EQ(config->boxPositionRangeForMainTextAssetIdentifier(QStringLiteral("C")), VTLMakeRange(VTLNotFound, 0));
    EXPECT_EQ(config->boxPositionRangeForMainTextAssetIdentifier(QString()), VTLMakeRange(VTLNotFound, 0));
    EXPECT_EQ(config->totalBoxPositionRange(), VTLMakeRange(0, 6));
    QStringList flow;
    // An item is either one box or a stretch of paragraphs that no box interrupts. "2A1+2" reads
    // as position 2, text A, from paragraph index 1, two paragraphs. X splits A's three paragraphs
    // into the stretches 0+1 and 1+2.
    for (const Config::FlowItem& item : config->flowItems())
        flow << QStringLiteral("%1%2").arg(item.position).arg(item.identifier)
                    + (item.isParagraph ? QStringLiteral("%1+%2").arg(item.paragraphIndex).arg(item.paragraphCount) : QString());
    EXPECT_EQ(flow, (QStringList{"0A0+1", "1X", "2A1+2", "4Y", "5B0+1"}));
    // A count from a damaged file is a stretch, not a walk through every paragraph.
    const auto huge = withBoxes({{3, QStringLiteral("X")}}, {{QStringLiteral("A"), Config::kMaximumParagraphCount}}, {QStringLiteral("A")});
    // The three items are the paragraphs at 0 to 2, X at 3 and one stretch for the whole rest. The
    // number of items depends on the boxes and texts, not on the paragraph count.
    EXPECT_EQ(huge->flowItems().size(), 3u);

    // A main text without paragraphs takes no place; its range starts where it would.
    const auto empty = withBoxes({{0, QStringLiteral("X")}}, {{QStringLiteral("A"), 0}}, {QStringLiteral("A")});
    // X holds place 0, so A's first paragraph would stand at 1. The range is empty but has a
    // start, unlike the answer for an unknown text.
    EXPECT_EQ(empty->boxPositionRangeForMainTextAssetIdentifier(QStringLiteral("A")), VTLMakeRange(1, 0));
    EXPECT_EQ(empty->flowItems().size(), 1u);
    // Gaps beyond the paragraphs keep the boxes' order.
    const auto gaps = withBoxes({{7, QStringLiteral("Z")}, {3, QStringLiteral("Y")}}, {{QStringLiteral("A"), 1}}, {QStringLiteral("A")});
    // A's paragraph stands at 0, Y at 3 and Z at 7. The places between them stay empty and produce
    // no items, and Z being listed first changes nothing.
    flow.clear();
    for (const Config::FlowItem& item : gaps->flowItems())
        flow << item.identifier;
    EXPECT_EQ(flow, (QStringList{"A", "Y", "Z"}));
}

TEST_F(VTLFlowLayoutArticleConfigurationTest, InsertMoveDeleteTable)
{
    using Boxes = QList<QPair<quint64, QString>>;
    // An empty lastMoved says that no move took place. That holds for inserts, deletes and swaps,
    // and also for a move to the box's own place or of a box that has none.
    struct Case
    {
        const char* name;
        Boxes boxes;
        std::function<void(Config&)> change;
        QStringList expected;
        QString lastMoved;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c"), d = QStringLiteral("d");
    // Inserting at 2 pushes each box from 2 on up by one, across gaps: 2 becomes 3, 5 becomes 6.
    // Deleting pulls later boxes down by one. A move counts its target before the box is taken
    // out: a goes from 1 to 4, its removal turns b's 2 into 1 and the target into 3, and c goes
    // from 6 to 5 and back to 6. An insert far behind the end lands right after the last box, here
    // 3 + 1 = 4.
    const Case cases[] = {
        {"insert", {{0, a}, {2, b}, {5, c}}, [](Config& k) { k.updateBoxPositionsByAddingIdentifier(QStringLiteral("Z"), 2); },
         {"0:a", "2:Z", "3:b", "6:c"}, {}},
        {"insert placed", {{0, a}, {2, b}}, [](Config& k) { k.updateBoxPositionsByAddingIdentifier(QStringLiteral("b"), 0); },
         {"0:a", "2:b"}, {}},
        {"insert at the largest number", {{0, a}, {3, b}},
         [](Config& k) { k.updateBoxPositionsByAddingIdentifier(QStringLiteral("Z"), std::numeric_limits<quint64>::max()); },
         {"0:a", "3:b", "4:Z"}, {}},
        {"move down", {{1, a}, {2, b}, {6, c}}, [](Config& k) { k.updateBoxPositionsByMovingIdentifier(QStringLiteral("a"), 4); },
         {"1:b", "3:a", "6:c"}, QStringLiteral("a")},
        {"move up", {{1, a}, {4, b}}, [](Config& k) { k.updateBoxPositionsByMovingIdentifier(QStringLiteral("b"), 1); },
         {"1:b", "2:a"}, QStringLiteral("b")},
        {"move to own place", {{1, a}}, [](Config& k) { k.updateBoxPositionsByMovingIdentifier(QStringLiteral("a"), 1); }, {"1:a"}, {}},
        {"move unplaced", {{1, a}}, [](Config& k) { k.updateBoxPositionsByMovingIdentifier(QStringLiteral("q"), 0); }, {"1:a"}, {}},
        {"delete", {{0, a}, {2, b}, {3, c}, {7, d}}, [](Config& k) { k.updateBoxPositionsByDeletingIdentifier(QStringLiteral("b")); },
         {"0:a", "2:c", "6:d"}, {}},
        {"swap", {{0, a}, {2, b}}, [](Config& k) { k.swapBoxesAtPositions(0, 2); }, {"0:b", "2:a"}, {}},
        {"swap with a free place", {{0, a}}, [](Config& k) { k.swapBoxesAtPositions(0, 2); }, {"0:a"}, {}},
    };
    for (const Case& test : cases) {
        // Each case starts from its own configuration, so neither positions nor the last moved
        // identifier carry over to the next one.
        const auto config = withBoxes(test.boxes);
        test.change(*config);
        EXPECT_EQ(placed(*config), test.expected) << test.name;
        EXPECT_EQ(config->lastMovedIdentifier(), test.lastMoved) << test.name;
    }
}

TEST_F(VTLFlowLayoutArticleConfigurationTest, HidingIsAnnouncedEveryTimeAndLeavesNoEntry)
{
    const auto config = withBoxes({{0, QStringLiteral("a")}, {1, QStringLiteral("b")}});
    QStringList announced;
    // One observer gets the changes of several keys. The new value is either a single identifier
    // or a list of position keys, so both are brought into the form "key=value".
    const auto observers = config->registerObjectAsKeyValueObserver([&](const VTLKeyValueChange& change) {
        const QVariant value = change.newValue;
        announced << change.key + QLatin1Char('=')
                         + (value.userType() == QMetaType::QString ? value.toString() : value.toStringList().join(QLatin1Char(',')));
    });
    config->setBoxIsHidden(true, QStringLiteral("a"));
    // Hiding a box that is already hidden changes nothing but is announced again, which is why
    // three equal entries are expected from the three calls.
    config->setBoxIsHidden(true, QStringLiteral("a"));
    EXPECT_TRUE(config->boxIsHiddenForIdentifier(QStringLiteral("a")));
    config->setBoxIsHidden(false, QStringLiteral("a"));
    EXPECT_FALSE(config->boxIsHiddenForIdentifier(QStringLiteral("a")));
    // Showing a box removes its entry. A stored false would leave the count at 1.
    EXPECT_EQ(config->hiddenBoxesIdentifiers()->count(), 0);
    config->swapBoxesAtPositions(0, 1);
    // After the swap a stands at 1, so this is a real move. It adds one announcement, the last
    // moved identifier, and none for the positions.
    config->updateBoxPositionsByMovingIdentifier(QStringLiteral("a"), 0);
    EXPECT_EQ(announced, (QStringList{"hiddenBoxesIdentifiers.changedKey=a", "hiddenBoxesIdentifiers.changedKey=a",
                                      "hiddenBoxesIdentifiers.changedKey=a", "boxesByPositionIndex.swappedKeys=0,1",
                                      "lastMovedIdentifier=a"}));
}

TEST_F(VTLFlowLayoutArticleConfigurationTest, ParametersAreHandedOutWithTheirIdentifierAndDocumentChanges)
{
    const auto config = fresh();
    EXPECT_EQ(config->parametersForBoxIdentifier(QStringLiteral("x")), nullptr);
    auto parameters = VTLModelObject::create<VTLFlowLayoutBoxParameters>();
    config->setBoxParameters(parameters, QStringLiteral("x"));
    // The object's own identifier is cleared on purpose. The dictionary key is what counts, and
    // asking for the parameters writes it into the object again.
    parameters->setBoxIdentifier(QString());
    EXPECT_EQ(config->parametersForBoxIdentifier(QStringLiteral("x")), parameters);
    EXPECT_EQ(parameters->boxIdentifier(), QStringLiteral("x"));
    // A change of a parameter object is a change of the configuration's stored form.
    const quint64 before = config->storedFormChangeCount();
    parameters->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, 300.0);
    EXPECT_GT(config->storedFormChangeCount(), before);
    // Setting null takes the entry out, so the identifier is answered with null as before.
    config->setBoxParameters(nullptr, QStringLiteral("x"));
    EXPECT_EQ(config->parametersForBoxIdentifier(QStringLiteral("x")), nullptr);
}

// ---- hostile stored forms ----

TEST_F(VTLFlowLayoutArticleConfigurationTest, DamagedStoredFormsOpenQuicklyWithOneNote)
{
    auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    auto positions = [&](const QJsonObject& object) { return json({{QStringLiteral("boxesByPositionIndex"), object}}); };
    // 100,000 positions far apart, written from the highest down.
    QByteArray many = "{\"boxesByPositionIndex\":{";
    // The cast comes before the multiplication because 99999 * 40000 = 3999960000 does not fit a
    // 32-bit int. The text is joined by hand to keep the falling order, and the last entry, i = 0,
    // gets no comma.
    for (int i = 99999; i >= 0; --i)
        many += "\"" + QByteArray::number(quint64(i) * 40000) + "\":\"box-" + QByteArray::number(i) + (i ? "\"," : "\"");
    many += "}}";
    const QString huge(10 * 1024 * 1024, QLatin1Char('x'));
    // The notes number counts one whole reading, not the damaged entries in it.
    struct Case
    {
        const char* name;
        QByteArray stored;
        QStringList expected;  // positions kept, "" to skip
        int notes;
    };
    // Unreadable position keys are dropped, while a readable one far away is pulled in: 4000000000
    // becomes 1, right behind B at 0. A box stored twice keeps its lower place. A very long
    // identifier and absurd numbers are valid values and give no note.
    const Case cases[] = {
        {"not a number", positions({{QStringLiteral("abc"), QStringLiteral("A")}, {QStringLiteral("1"), QStringLiteral("B")}}), {"1:B"}, 1},
        {"negative", positions({{QStringLiteral("-1"), QStringLiteral("A")}}), {}, 1},
        {"exponent", positions({{QStringLiteral("1e30"), QStringLiteral("A")}}), {}, 1},
        {"far away", positions({{QStringLiteral("4000000000"), QStringLiteral("A")}, {QStringLiteral("0"), QStringLiteral("B")}}),
         {"0:B", "1:A"}, 1},
        {"twice", positions({{QStringLiteral("3"), QStringLiteral("A")}, {QStringLiteral("0"), QStringLiteral("A")}}), {"0:A"}, 1},
        {"many", many, {}, 1},
        {"10 MB identifier", positions({{QStringLiteral("0"), huge}}), {}, 0},
        {"image box among parameters",
         json({{QStringLiteral("boxParametersByIdentifier"),
           QJsonObject{{QStringLiteral("img"), QJsonObject{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLContentImageBox")}}},
                       {QStringLiteral("ok"), QJsonObject{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLFlowLayoutBoxParameters")}}}}}}),
         {},
         1},
        {"wrong kinds of values",
         json({{QStringLiteral("mainTextAssets"), QJsonArray{QStringLiteral("t"), 5}},
               {QStringLiteral("paragraphsPerMainTextAsset"), QJsonObject{{QStringLiteral("t"), -3}, {QStringLiteral("u"), 2.5}}},
               {QStringLiteral("hiddenBoxesIdentifiers"), QStringLiteral("all")}}),
         {},
         1},
        {"absurd numbers",
         json({{QStringLiteral("flowStripMargin"), QStringLiteral("cssbox(nan,inf,1,1)")}, {QStringLiteral("flowStripTextSize"), 1e300}}),
         {},
         0},
    };
    for (const Case& test : cases) {
        QElapsedTimer timer;
        timer.start();
        QList<VTLError> notes;
        const auto config = readData(test.stored, &notes);
        // However damaged the stored form is, a configuration has to come out of it.
        ASSERT_TRUE(config) << test.name;
        // A bound against work that grows with the square of the input (minutes at these sizes), not
        // a speed goal: a loaded test machine took just over a second.
        EXPECT_LT(timer.elapsed(), 20000) << test.name;
        EXPECT_EQ(notes.size(), test.notes) << test.name;
        // An empty expected list means that positions are not compared, except in these two cases,
        // where having no box left is the result. The name is wrapped in QByteArray so that the
        // text is compared and not the pointer.
        if (!test.expected.isEmpty() || QByteArray(test.name) == "negative" || QByteArray(test.name) == "exponent")
            EXPECT_EQ(placed(*config), test.expected) << test.name;
        // Whatever was read, the walks stay small and an insert stays within reach.
        config->updateBoxPositionsByAddingIdentifier(QStringLiteral("new"), std::numeric_limits<quint64>::max());
        // The insert lands behind the last box, so this also limits the places kept from the
        // stored form. With 100,000 boxes and the new one the limit is 100001 * 4 + 2048 = 402052,
        // far below the stored 3999960000.
        EXPECT_LE(config->boxPositionForIdentifier(QStringLiteral("new")), quint64(config->sortedBoxPositions().size()) * 4 + 2048)
            << test.name;
        // The timer still runs from before the reading, so the limit covers reading and insert
        // together.
        EXPECT_LT(timer.elapsed(), 20000) << test.name;
    }
}

TEST_F(VTLFlowLayoutArticleConfigurationTest, AbsurdNumbersAreKeptButUsedWithinRange)
{
    const auto config = read({{QStringLiteral("flowStripMargin"), QStringLiteral("cssbox(nan,inf,1,1)")},
                              {QStringLiteral("flowStripTextSize"), 1e300}});
    // A margin text with numbers that are not finite reads as no margins.
    const VTLCSSBox usable = config->usableFlowStripMargin();
    // The two sides stored as 1 do not save the box: one number that is not finite makes the whole
    // text count as no margins.
    EXPECT_EQ(usable.top, 0);
    EXPECT_EQ(usable.right, 0);
    // The used text size lies between 0.5 and 2.0. The stored 1e300 is cut to the upper end, and
    // the -1 further down is raised to the lower one.
    EXPECT_EQ(config->usableFlowStripTextSize(), 2.0);
    // Margins set far out of range are used within the fields' ranges.
    config->setValue(kVTLFlowLayoutArticleConfigurationStripMarginRightKey, 1e300);
    config->setValue(kVTLFlowLayoutArticleConfigurationStripMarginLeftKey, -4.0);
    // The side keys answer with the value cut to the range 0 to 0.8, while flowStripMargin() still
    // gives the number that was set. Code that lays out text has to ask for the usable values.
    EXPECT_EQ(config->value(kVTLFlowLayoutArticleConfigurationStripMarginRightKey).toDouble(), 0.8);
    EXPECT_EQ(config->value(kVTLFlowLayoutArticleConfigurationStripMarginLeftKey).toDouble(), 0.0);
    EXPECT_EQ(config->flowStripMargin().right, 1e300);
    // The stored form keeps the number that was read, so opening and saving does not replace it by
    // the cut one.
    EXPECT_EQ(config->propertiesJSONDictionary().value(QStringLiteral("flowStripTextSize")).toDouble(), 1e300);
    const auto small = read({{QStringLiteral("flowStripTextSize"), -1}});
    EXPECT_EQ(small->usableFlowStripTextSize(), 0.5);
}

} // namespace
