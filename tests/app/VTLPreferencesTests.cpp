#include "app/VTLPreferences.h"
