// Whether the screen has a compositing manager, which translucent windows need: without one (a
// common X11 set-up: no window manager, or one that does not composite) a window's transparent
// pixels show black and its opacity is ignored, so such windows draw an opaque look instead.
// On X11 a compositing manager owns the selection "_NET_WM_CM_S<screen>"; other platforms
// (Wayland, the offscreen one) always composite.
#pragma once

bool VTLScreenHasCompositor();
