// Stand-ins for the DOM's setters of the line-break providers, for builds in which the text box
// DOM does not define them yet: weak, so the DOM's own definitions take their place at link time.
#include "text/VTLContentTextFlowHooks.h"

namespace {
VTLContentTextBoxLineBreakPositionsProvider g_positions;
std::function<bool(const VTLContentTextBox&, quint64)> g_requiresHyphen;
} // namespace

__attribute__((weak)) void VTLContentTextBoxSetLineBreakPositionsProvider(VTLContentTextBoxLineBreakPositionsProvider provider)
{
    g_positions = std::move(provider);
}

__attribute__((weak)) void VTLContentTextBoxSetLinebreakRequiresHyphenProvider(std::function<bool(const VTLContentTextBox&, quint64)> provider)
{
    g_requiresHyphen = std::move(provider);
}
