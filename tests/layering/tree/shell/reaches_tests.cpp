// Fixture for the layering check: no library includes test helpers.
#include <vector>
#include "document/design_document.h"
#include "testkit/temp_dir.h"
#include "tests/testkit/temp_dir.h"
