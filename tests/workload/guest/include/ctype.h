#include "workload_libc.h"
