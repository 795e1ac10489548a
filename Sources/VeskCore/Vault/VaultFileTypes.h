#pragma once

// The tables live in Support/, below the text model that needs them too; this header keeps the old path.
#include "Support/VaultFileTypes.h"
