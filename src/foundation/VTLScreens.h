// Facts of the screens the application shows on.
#pragma once

// The largest device pixel ratio of all screens; 1 without screens (and on the offscreen
// platform). Main thread.
double VTLLargestBackingScaleFactorOfAllScreens();
