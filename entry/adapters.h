#pragma once
#include "entry/adapter.h"

// The three title records, built once per process from the title table and never changed after.
const Adapter* title_adapters();
