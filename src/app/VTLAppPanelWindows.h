// Panels beside the project windows (asset library, tags, template manager, text styles, asset
// preview, fonts, preferences): the program's top-level windows that are neither project windows
// nor modal. A window manager places, closes and refocuses windows for the user; without one the
// program must. Installed once before launching:
// - a panel the program has not placed opens beside its project window (to the right, else to
//   the left, else centred over it), never at the screen's corner over the project's menu bar;
// - Escape and Ctrl+W close it when nothing in it took the key;
// - when it closes while it was the active window, its project window becomes active again
//   (menus enabled, keys going to it).
#pragma once

class QWidget;

void VTLAppInstallPanelWindows();

// Brings a window forward for the user: shown again when minimized, raised and activated.
void VTLAppBringWindowForward(QWidget* window);
