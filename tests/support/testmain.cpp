/*
 * Runs the registered tests under one QApplication, off screen unless QT_QPA_PLATFORM already
 * names a platform.
 */
#include "tests/support/testsupport.h"

#include <QApplication>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    return torvane::testing::runAll(argc, argv);
}
