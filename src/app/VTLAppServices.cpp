/*
 * Holds the one service table, built on first call and shared by reference.
 */
#include "app/VTLAppServices.h"

VTLAppServices& VTLAppServicesShared()
{
    static VTLAppServices services;
    return services;
}
