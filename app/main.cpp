#include <QApplication>

int main(int argc, char *argv[])
{
    // The browser engine shares OpenGL contexts between windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return 0;
}
