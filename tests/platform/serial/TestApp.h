#pragma once
// The application object the program always has; device lines and yielding
// waits expect one.

#include <QCoreApplication>

inline QCoreApplication &testApp()
{
    static int argc = 1;
    static char name[] = "test_serial";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}
