// How long jobs report progress: one more task, one task finished, the fraction of work done.
// Engines hold the delegate weakly and may call from any thread; a delegate that shows progress
// hands the update to the main thread without waiting.
#pragma once

#include <QtGlobal>

class VTLTaskProgressDelegate
{
public:
    virtual ~VTLTaskProgressDelegate() = default;
    virtual void vtlProgresserDidAddTask(const void* reporter, qint64 task) { Q_UNUSED(reporter) Q_UNUSED(task) }
    virtual void vtlProgresserDidFinishTask(const void* reporter, qint64 task) { Q_UNUSED(reporter) Q_UNUSED(task) }
    virtual void setProgress(double fraction) { Q_UNUSED(fraction) }
};
