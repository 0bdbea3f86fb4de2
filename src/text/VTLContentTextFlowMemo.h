// What the text flow keeps of each box's last measurement, so that a box whose layout cannot have
// changed is not laid out again while the user types.
//
// Lines break greedily: the break after a box's last fitting line depends only on the box's
// geometry and rules and on its text from its start through the line after that break. A memo
// holds exactly that (the box's style key, the length of that slice and what the slice's HTML is
// made of: its text and the runs over it) with the measured fit; it is reused only when all of
// them are equal, wherever the slice now starts in the text. A box that took all the rest of the
// text remembers the whole rest.
//
// The style key is kept per box between calls: it is made again only when a value of the box that
// feeds its rules changed (VTLContentTextBox::styleRevision), or its frame, the view, the
// generation or its first paragraph's rule.
//
// Forgotten, for every box, when the font set changes or the flow view loads a new page. Main
// thread only, except `VTLContentTextFlowForgetMeasurements`.
#pragma once

#include "text/VTLContentTextFlowMeasure.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QList>
#include <QVariantMap>
#include <optional>

class VTLContentTextBox;
class VTLDOMDocument;

class VTLKeyValueClass;

// What the HTML of a slice of a box's text is made from besides the box's own values: the text of
// the slice and every run over it (positions relative to the slice, cut to it, with whether the
// run goes on before or after it; attributes compared with the paragraph identifiers left out, as
// the HTML compared before left out element identifiers). Equal slices give equal HTML.
struct VTLContentTextFlowSliceRun
{
    const VTLKeyValueClass* kind = nullptr;
    qint64 start = 0;
    qint64 end = 0;
    bool before = false;
    bool after = false;
    bool emptyBlock = false;
    QVariantMap attributes;
};

struct VTLContentTextFlowSlice
{
    bool hasText = false;  // the box has an asset with a format list and a range
    QString text;
    QList<VTLContentTextFlowSliceRun> runs;
    // The characters it is counted as in the memos' budget.
    qint64 weight() const { return text.size() + 8 * runs.size(); }
};

bool operator==(const VTLContentTextFlowSlice& a, const VTLContentTextFlowSlice& b);
inline bool operator!=(const VTLContentTextFlowSlice& a, const VTLContentTextFlowSlice& b) { return !(a == b); }

struct VTLContentTextFlowMemo
{
    QByteArray styleKey;
    qint64 sliceLength = 0;  // characters from the box's start the fit depends on
    bool toEnd = false;      // the slice is all the rest of the text: it must still end there
    VTLContentTextFlowSlice slice;
    VTLContentTextFlowFit fit;
    qint64 pouredEnd = 0;   // where the pouring of the measurement ended in the text
    qint64 textLength = 0;  // the length of the text then
    quint64 generation = 0;
};

// Everything besides the text that the box's layout in the flow view is made from: identifiers,
// frame, hidden and initial flags, the box's text and shared rules under `attributes`, the view;
// and the generation, so that no key of an earlier one matches. Kept per box (see above).
QByteArray VTLContentTextFlowStyleKey(const VTLContentTextBox& box, const VTLDOMDocument& document, const QVariantMap& attributes,
                                      const QSize& view);
// What the HTML of the absolute range [location, location + length) of the box's text is made of.
VTLContentTextFlowSlice VTLContentTextFlowSliceOf(const VTLContentTextBox& box, qint64 location, qint64 length);

// The box's last memo of the current generation; nullopt when there is none.
std::optional<VTLContentTextFlowMemo> VTLContentTextFlowRecall(const QString& boxIdentifier);
// Keeps the memo for the box (stamped with the current generation), replacing the last one.
void VTLContentTextFlowRemember(const QString& boxIdentifier, VTLContentTextFlowMemo memo);
// Every memo goes (any thread).
void VTLContentTextFlowForgetMeasurements();
