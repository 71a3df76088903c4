#include "billing/total.h"

#include "screens/member.h"
