#pragma once
// The one include for OpenGL entry points (GLEW first, as it requires).
#include <GL/glew.h>
