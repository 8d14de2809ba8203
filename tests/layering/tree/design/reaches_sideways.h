#pragma once
// Fixture for the layering check: design and slicing may not include each other.
#include "shell/text_utils.h"
#include "slicing/print_settings.h"
