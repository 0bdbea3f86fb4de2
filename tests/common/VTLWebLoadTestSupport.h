// Loading a page into a web view and waiting for it, for the tests of every folder that uses web
// views (the web engine's headers stay in the .cpp).
#pragma once

#include "web/VTLWebkitContent.h"

#include <optional>

class VTLWebView;

namespace VTLTest {

// Loads the content into the view's main frame and answers whether the main frame finished
// loading within the time.
bool loadWebkitContent(VTLWebView& view, const std::optional<VTLWebkitContent>& content, int timeoutMs = 5000);

} // namespace VTLTest
