// Measuring one text box in the shared offscreen flow web view: the box is put there alone with
// the editor's HTML and CSS (long ranges poured in growing chunks until the box overflows), and the
// engine's line boxes are read, cropped into visual lines, the last line that fits is found and the
// caret probed for the character where a line breaks, all in one runtime operation ("flowLayBox",
// resources/web/vtl-runtime.js; more calls only for ranges that need more chunks). Nothing is measured with fonts directly, so the result is what
// the editor shows.
//
// The view keeps the last box measured between measurements: measuring that box again sends only
// what changed (the runtime refuses a change that no longer applies, and everything is sent again).
//
// Main thread only. The view is used by one measurement at a time: a measurement asked for while
// another one holds the view (which only a caller inside the measurement could do) answers nothing.
#pragma once

#include "platform/VTLRange.h"

#include <QList>
#include <QString>

class VTLContentTextBox;
class VTLEditingWebView;

// What the flow layout learns about one box.
struct VTLContentTextFlowFit
{
    bool measured = false;    // the box's text element was found and its lines read
    qint64 lineCount = 0;     // line-box fragments
    qint64 lastFitting = -1;  // index of the last fragment inside the element; -1: none fits
    qint64 breakIndex = VTLNotFound;  // characters from the box's start to the break after it
    qint64 pouredLength = 0;  // characters put into the element
    qint64 nextLineEnd = VTLNotFound;  // characters from the box's start to the end of the line after the break
    bool reused = false;      // taken from the box's last measurement, nothing laid out
};

// The first chunk poured into a box whose range is longer (chunks double until the box overflows).
inline constexpr qint64 kVTLContentTextFlowFirstChunk = 1000;
// The most caret probes for one break position.
inline constexpr int kVTLContentTextFlowCaretProbeTries = 8;

// Prepares the box in the view (cleared first; grown to hold the box's frame when it does not)
// and measures the last fitting line of its `textRange` (absolute indexes into `text`). A box whose
// last measurement still holds (VTLContentTextFlowMemo.h) is not laid out; one that overflowed
// last time is poured first with its last fitting length and one chunk, then doubling. Else a
// box after one of the same size that broke (`alike`: the characters that one took) is poured
// first with a little more than those would fill it to the overflow, then doubling.
VTLContentTextFlowFit VTLContentTextFlowMeasureBox(VTLEditingWebView& view, const VTLContentTextBox& box, const QString& text,
                                                   qint64 alike = -1);
// Typing shown in place: the box's text, as it stands now (before the model takes the edit), is
// about to get `inserted` characters at `at` (relative to its range start), and its element in the
// editing view shows all of its text with them without overflowing. When the box's last
// measurement holds for its text now, that box's next measurement takes its break from it moved
// by the inserted characters, without laying it out: lines break greedily, so more text before
// the break never lets more text after it fit, and all of it fits. The next measurement of the box
// uses the note or drops it (the text it finds must be exactly this text with the insertion); no
// note is taken for a box whose break splits a word (its hyphen is measured).
void VTLContentTextFlowNoteInsertionShownInPlace(const VTLContentTextBox& box, qint64 at, qint64 inserted);
// The break at the end of every visual line of the box, relative to its range start (no filtering).
QList<qint64> VTLContentTextFlowLineEnds(VTLEditingWebView& view, const VTLContentTextBox& box, const QString& text);
// The characters the preparation poured into the box's element for the last measurement (test aid).
QList<qint64> VTLContentTextFlowLastPouringSteps();
// The change from one piece of a pouring's HTML to the next as an edit of one text node, when it
// is only that: [offset in the piece's text, old text, new text, the text just before, just
// after]; invalid otherwise (markup or a character reference in or at the change, or anything
// before it whose text the parser does not keep as written).
QVariant VTLContentTextFlowTextEditBetween(const QString& last, const QString& now);
// YES while a measurement holds the flow view.
bool VTLContentTextFlowViewIsBusy();
