#pragma once
// The host's system services beyond files: the local time, which the machine needs too and so
// lives in base/.
#include "base/platform.h"
