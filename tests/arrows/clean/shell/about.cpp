#include "shell/about.h"

#include "toolkit/x.h"

#include "ui_about.h"
