// The two ways the upload's windows wait: a worker asking the main thread (a prompt, a question)
// and waiting for the answer, and the main thread running blocking server work on a worker while
// its loop keeps turning (the progress sheet's Cancel stays live).
#pragma once

#include <functional>

// On the main thread at once; from a worker, queued to the main thread and waited for.
void VTLUploadRunOnMainThreadAndWait(const std::function<void()>& work);
// Runs `work` on a worker thread while the main loop turns; returns when it is done.
void VTLUploadRunOnWorkerWhileTheMainLoopTurns(const std::function<void()>& work);
