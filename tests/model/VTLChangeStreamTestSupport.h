// The model tests end the loop iteration with the common helper (the change stream commits its
// default action when the loop is about to wait).
#pragma once

#include "common/VTLTestSupport.h"

namespace VTLChangeStreamTest {

using VTLTest::endEventLoopIteration;

} // namespace VTLChangeStreamTest
