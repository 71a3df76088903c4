#include "billing/total.h"

#include "data/y.h"
