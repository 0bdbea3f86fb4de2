/*
 * Holds the single registered set of services; setting replaces it whole, and getting returns a
 * read-only reference.
 */
#include "model/VTLChangeActionServices.h"

namespace {
VTLChangeActionServices& services()
{
    static VTLChangeActionServices instance;
    return instance;
}
}

void VTLChangeActionSetServices(VTLChangeActionServices s)
{
    services() = std::move(s);
}

const VTLChangeActionServices& VTLChangeActionGetServices()
{
    return services();
}
