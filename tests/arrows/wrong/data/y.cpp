#include "data/y.h"

#include "toolkit/x.h"
