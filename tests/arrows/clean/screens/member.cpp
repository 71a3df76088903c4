#include "screens/member.h"

#include "data/y.h"

#include "ui_member.h"
