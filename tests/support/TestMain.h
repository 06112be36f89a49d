#pragma once

#include <QApplication>
#include <QTest>

namespace TestMain {

// A test's static initMain(), when it has one: set-up before the application.
template <typename TestObject>
void callInitMain()
{
    if constexpr (requires { TestObject::initMain(); })
        TestObject::initMain();
}

} // namespace TestMain

// The main of a test that starts a browser engine: the engine needs the
// contexts shared before the application object exists, and its pages need a
// widget application. A test's initMain() runs first, as under QTEST_MAIN.
#define ZENTRIO_BROWSER_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                                    \
    {                                                                                                   \
        TestMain::callInitMain<TestObject>();                                                           \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                     \
        QApplication app(argc, argv);                                                                   \
        TestObject test;                                                                                \
        return QTest::qExec(&test, argc, argv);                                                         \
    }
