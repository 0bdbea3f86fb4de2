// Project folders in file managers. Those built on GIO type every folder as inode/directory, so the
// type installed for ".vantoloproject" (resources/desktop/vantolo-mime.xml) never applies to a
// project there. What GIO keeps per folder is its metadata: a project saved or opened gets
// "metadata::custom-icon" (the program's icon), which such file managers show for the folder when
// the desktop's metadata service runs. Opening a project from them goes through "Open With…"
// (Vantolo opens any project folder handed to it); the desktop entry does not list
// inode/directory, which would offer Vantolo for every folder.
#pragma once

#include <QString>

// Sets the folder's icon for GIO file managers, in the background; does nothing without the
// "gio" tool or the icon, or for a path that is not an absolute project folder.
void VTLProjectFolderMarkForFileManagers(const QString& packagePath);
