/*
 * Types keys one at a time into a key sequence detector and compares the answer after each key
 * with a table of cases, then checks exact case matching and the length of a preset sequence.
 */
#include "foundation/VTLKeySequenceDetector.h"

#include <gtest/gtest.h>

TEST(VTLKeySequenceDetector, FindsTheSequenceAmongOtherKeys)
{
    struct Case
    {
        const char* name;
        QStringList sequence;
        bool resetsAfter;
        QStringList typed;
        QList<bool> answers;
    };
    const QList<Case> cases = {
        {"a key between is skipped", {"a", "b", "c"}, true, {"a", "x", "b", "c"}, {false, false, false, true}},
        {"twice in a row", {"a", "b"}, true, {"a", "b", "a", "b"}, {false, true, false, true}},
        {"once without reset", {"a", "b"}, false, {"a", "b", "a", "b"}, {false, true, false, false}},
        {"upper case matches", {"q", "w"}, true, {"Q", "W"}, {false, true}},
        {"empty never completes", {}, true, {"a", ""}, {false, false}},
        {"a wrong key does not reset", {"a", "b", "c"}, true, {"a", "b", "z", "a", "c"}, {false, false, false, false, true}},
    };
    // A fresh detector per case is needed because progress through the sequence carries over from
    // one checkCharacter call to the next. The typed and answers lists must have equal length, or
    // the final comparison fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTLKeySequenceDetector detector;
        detector.setKeySeq(c.sequence);
        detector.setResetsAfter(c.resetsAfter);
        QList<bool> answers;
        for (const QString& key : c.typed)
            answers << detector.checkCharacter(key);
        EXPECT_EQ(answers, c.answers);
    }
    // Case-sensitive: only the exact key matches.
    VTLKeySequenceDetector exact;
    // The table row with Q and W passes without this flag, so rejecting "a" here shows that
    // setCaseSensitive changes the matching.
    exact.setKeySeq({"A"});
    exact.setCaseSensitive(true);
    EXPECT_FALSE(exact.checkCharacter("a"));
    EXPECT_TRUE(exact.checkCharacter("A"));
    // The hidden preset has ten keys.
    EXPECT_EQ(VTLHiddenKeySequenceDetector().keySeq().size(), 10);
}
