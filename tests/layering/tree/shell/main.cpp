// Fixture for the layering check: a main.cpp is checked like every other file.
#include "design/main_scene.h"
