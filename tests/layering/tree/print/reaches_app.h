// Fixture for the layering check: the program's wiring stands above every screen.
#pragma once
#include "app/wiring.h"
#include "print/print_scene.h"
