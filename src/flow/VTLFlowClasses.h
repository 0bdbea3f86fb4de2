// Registers the stored classes of the flow layout (the article configuration and the four box
// parameter classes) by their stored names, so that article data files make them. Called once at
// start-up, like the other subsystems' registrations.
#pragma once

void VTLFlowRegisterClasses();
