#pragma once

#include <QApplication>
#include <QTest>

// The main of a test that starts a browser engine: the engine needs the
// contexts shared before the application object exists, and its pages need a
// widget application.
#define ZENTRIO_BROWSER_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                                    \
    {                                                                                                   \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                     \
        QApplication app(argc, argv);                                                                   \
        TestObject test;                                                                                \
        return QTest::qExec(&test, argc, argv);                                                         \
    }
