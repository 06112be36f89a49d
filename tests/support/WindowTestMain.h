#pragma once

#include "app/window/ZentrioApplication.h"
#include "tests/support/TestMain.h"

// The main of a test that drives the program's windows: the program's own
// application object, which stays up while a test closes and opens windows.
#define ZENTRIO_WINDOW_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                                    \
    {                                                                                                   \
        TestMain::callInitMain<TestObject>();                                                           \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                     \
        ZentrioApplication app(argc, argv);                                                             \
        app.setQuitOnLastWindowClosed(false);                                                           \
        TestObject test;                                                                                \
        return QTest::qExec(&test, argc, argv);                                                         \
    }
