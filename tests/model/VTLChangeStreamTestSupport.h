// Ends the current event-loop iteration: the loop turns until it is about to wait, which is when the
// change stream commits its default action (a loop that only polls never gets there).
#pragma once

#include <QEventLoop>
#include <QTimer>

namespace VTLChangeStreamTest {

inline void endEventLoopIteration()
{
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace VTLChangeStreamTest
