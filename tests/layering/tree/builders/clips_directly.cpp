// Fixture: a builder that calls the polygon library itself instead of through geometry/.
#include "platform/clipper.h"
#include "geometry/polygon_ops.h"
