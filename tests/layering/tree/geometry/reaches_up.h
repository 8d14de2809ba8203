#pragma once
// Fixture for the layering check: one allowed and one upward include.
#include "platform/math.h"
#include "builders/model_item.h"
