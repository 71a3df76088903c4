#pragma once

#include "screens/record.h"
#include "toolkit/x.h"
