#pragma once

#include "toolkit/x.h"
