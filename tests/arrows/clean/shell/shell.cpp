#include "shell/shell.h"

#include "billing/total.h"
#include "screens/member.h"
#include "screens/trainer.h"
#include "shell/about.h"
