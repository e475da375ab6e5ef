// The controller in a program of its own, which prints whether it offers
// frame generation: the controller tests run it from folders with and
// without the model files beside it.
#include "app/appcontroller.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-unit"));
    AppController controller(nullptr);
    std::printf("framegenAvailable=%d\n", controller.property("framegenAvailable").toBool() ? 1 : 0);
    return 0;
}
