// Fills in the application's hooks that this folder serves (VTLAppServices.h): the shared
// publishing service client, the Accounts pane, and the emptying of the keychain's temporary
// store at launch. Called by the program before its delegate launches.
#pragma once

void VTLServiceRegisterAppServices();
