// The controller in a program of its own, which prints whether it offers
// frame generation: the controller tests run it from folders with and
// without the model files beside it. With "--phone-framegen" the setting
// "phone/framegen" is on before the controller is built, and the program
// also prints the phone screen's pacing latency then, after the setting is
// switched off and after it is switched on again.
#include "app/appcontroller.h"
#include "deck/deckcamera.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-unit"));
    bool const phone = argc > 1 && std::strcmp(argv[1], "--phone-framegen") == 0;
    if (phone)
        QSettings().setValue(QStringLiteral("phone/framegen"), true);
    AppController controller(nullptr);
    std::printf("framegenAvailable=%d\n", controller.property("framegenAvailable").toBool() ? 1 : 0);
    if (phone) {
        controller.initCapture(nullptr); // builds the components, the phone screen among them
        auto const* screen = qobject_cast<DeckCamera*>(controller.property("phoneScreen").value<QObject*>());
        if (!screen)
            return 2;
        std::printf("phoneScreenPace=%d\n", screen->paceLatencyMs());
        controller.setProperty("phoneFramegen", false);
        std::printf("phoneScreenPaceOff=%d\n", screen->paceLatencyMs());
        controller.setProperty("phoneFramegen", true);
        std::printf("phoneScreenPaceOn=%d\n", screen->paceLatencyMs());
    }
    return 0;
}
