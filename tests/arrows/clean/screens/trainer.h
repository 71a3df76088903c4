#pragma once

#include "screens/record.h"
