#include "toolkit/x.h"

#include "core/error.h"
#include "data/y.h"
