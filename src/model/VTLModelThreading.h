// Model objects of an open document change only on the main thread. In builds with debug checks
// (all builds unless VTL_NO_DEBUG_CHECKS is defined) the model setters check this; objects not yet
// attached to a document may be built on the document's reading thread.
#pragma once

#include <functional>

// YES on the thread that runs the application's event loop (also when no application exists yet).
bool VTLModelIsMainThread();

// Called when a model setter runs off the main thread; the default handler aborts with the name of
// the setter. Tests install their own handler; nullptr restores the default. Answers the old one.
using VTLModelThreadViolationHandler = std::function<void(const char* where)>;
VTLModelThreadViolationHandler VTLModelSetThreadViolationHandler(VTLModelThreadViolationHandler handler);
void VTLModelReportThreadViolation(const char* where);

#ifndef VTL_NO_DEBUG_CHECKS
#define VTL_MODEL_ASSERT_MAIN_THREAD(attached)                                                           \
    do {                                                                                                 \
        if ((attached) && !VTLModelIsMainThread())                                                       \
            VTLModelReportThreadViolation(__func__);                                                     \
    } while (0)
#else
#define VTL_MODEL_ASSERT_MAIN_THREAD(attached) do { (void)sizeof(attached); } while (0)
#endif
