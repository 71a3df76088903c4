#include "data/y.h"
#include "shell/shell.h"
#include "toolkit/x.h"

#include <QApplication>
