#include "data/engine/backend.h"
#include "data/y.h"
