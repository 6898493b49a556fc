// Scaffolding while the library is being written: each contributor deletes
// the definitions here as the real ones land. This file must be empty (and
// deleted) before the work is done.
#include "sensa/sensa.h"

