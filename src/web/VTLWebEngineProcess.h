// Process-wide settings of the web engine, made before the first web page exists (the engine
// reads them once, when its script runtime starts). Every program that shows or renders pages
// calls it first thing in main().
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The script runtime runs without its just-in-time compiler: with it, pages crashed the process
// inside compiled code when two of our processes ran at once or the machine was busy, and a crash
// loses the user's unsaved work. The interpreter is slower but never crashed in the same runs. An
// explicit JSC_useJIT in the environment is left as it is.
//
// The garbage collector marks on the thread that collects (the main thread) alone: with helper
// threads it waits for them, and on a busy machine they wait for a processor, so a collection of
// a few megabytes stalled the editor 17-48 ms instead of 5-9 ms. An explicit
// JSC_numberOfGCMarkers is left as it is.
inline void VTLWebEngineConfigureProcess()
{
    if (!qEnvironmentVariableIsSet("JSC_useJIT"))
        qputenv("JSC_useJIT", "false");
    if (!qEnvironmentVariableIsSet("JSC_numberOfGCMarkers"))
        qputenv("JSC_numberOfGCMarkers", "1");
}
