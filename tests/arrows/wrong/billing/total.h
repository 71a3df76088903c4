#pragma once

#include "toolkit/x.h"

#include <QString>
