// The line-break providers the text box DOM asks (the release line breaks and the hyphen shown at
// the end of a box); the flow layout installs them (VTLContentTextFlowRegister). The same
// declarations stand in the DOM's header; both may be included together.
#pragma once

#include <QList>
#include <functional>

class VTLContentTextBox;

using VTLContentTextBoxLineBreakPositionsProvider = std::function<QList<quint64>(const VTLContentTextBox& box, bool includingEnd)>;
void VTLContentTextBoxSetLineBreakPositionsProvider(VTLContentTextBoxLineBreakPositionsProvider);
void VTLContentTextBoxSetLinebreakRequiresHyphenProvider(std::function<bool(const VTLContentTextBox&, quint64 absoluteIndex)>);
