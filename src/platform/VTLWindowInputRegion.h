// The part of a top-level window that takes mouse input; elsewhere clicks reach the windows
// below. Windows that paint their own shadow margin use it so the shadow never catches clicks.
// Works on X11 (the shape extension's input region); elsewhere it answers false and the whole
// window keeps taking input.
#pragma once

class QRegion;
class QWidget;

// `region` in the window's coordinates (device-independent pixels). The window must be created.
bool VTLWindowSetInputRegion(QWidget* window, const QRegion& region);
