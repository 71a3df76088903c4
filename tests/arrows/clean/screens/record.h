#pragma once

#include "data/y.h"
