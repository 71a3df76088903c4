// The floor for start time and memory: a Qt Widgets program that shows one empty window,
// maximized as the login screen is, prints "painted" once it is on the display and ends.

#include "toolkit/painted.h"

#include <QApplication>
#include <QWidget>

#include <iostream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.showMaximized();
    if (!torvane::toolkit::waitUntilPainted(&window))
        return 1;
    std::cout << "painted" << std::endl;
    return 0;
}
