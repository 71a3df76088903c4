#include "screens/member.h"

#include "screens/trainer.h"
#include "toolkit/x.h"

#include "ui_member.h"
#include "ui_trainer.h"
