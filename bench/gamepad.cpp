// What one poll of the gamepad reader costs on the GUI thread: a virtual
// controller with an accelerometer and a gyroscope that moves on every poll
// (a stick sweeping, a button toggling, both sensors sending), read by the
// reader's own poll. Prints the thread CPU time per poll (median of five
// runs) beside the 8 ms poll interval it must fit into.
//
//   gamepad [polls per run]
#include "inputs/gamepadreader.h"

#include <QCoreApplication>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

// The reader's poll, reached as its tests reach it.
class GamepadReaderInspector {
public:
    explicit GamepadReaderInspector(GamepadReader& reader)
        : m_reader(reader)
    {
    }
    void poll() { m_reader.poll(); }

private:
    GamepadReader& m_reader;
};

namespace {

double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench"));
    int const polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;

    GamepadReader reader;
    SDL_VirtualJoystickSensorDesc sensors[2] = {{SDL_SENSOR_ACCEL, 250.0f}, {SDL_SENSOR_GYRO, 250.0f}};
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.nsensors = 2;
    desc.button_mask = 0x03ffffff;
    desc.axis_mask = 0x3f;
    desc.name = "bench pad";
    desc.sensors = sensors;
    SDL_JoystickID const id = SDL_AttachVirtualJoystick(&desc);
    SDL_Joystick* joystick = id ? SDL_OpenJoystick(id) : nullptr;
    if (!joystick) {
        std::fprintf(stderr, "gamepad: no virtual controller: %s\n", SDL_GetError());
        return 1;
    }
    GamepadReaderInspector inspect(reader);
    reader.setEnabled(true);
    if (!reader.connected() || !reader.motion()) {
        std::fprintf(stderr, "gamepad: the reader did not open the controller with motion\n");
        return 1;
    }

    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        double busy = 0.0;
        for (int i = 0; i < polls; ++i) {
            float const a = float(i) * 0.01f;
            float const accel[3] = {9.81f * std::sin(a), 9.81f * std::cos(a), 0.0f};
            float const gyro[3] = {0.0f, 0.5f, 0.1f};
            SDL_SetJoystickVirtualAxis(joystick, 0, Sint16(32767 * std::sin(a)));
            SDL_SetJoystickVirtualButton(joystick, 0, (i & 8) != 0);
            Uint64 const now = SDL_GetTicksNS();
            // SDL 3.2.10 has room for one queued virtual sensor sample
            // between updates: the gyroscope's goes in after an update.
            SDL_SendJoystickVirtualSensorData(joystick, SDL_SENSOR_ACCEL, now, accel, 3);
            SDL_UpdateJoysticks();
            SDL_SendJoystickVirtualSensorData(joystick, SDL_SENSOR_GYRO, now, gyro, 3);
            double const t0 = threadSeconds();
            inspect.poll();
            busy += threadSeconds() - t0;
        }
        runs.push_back(busy / polls);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("gamepad: one poll with a moving virtual controller and both sensors, %d polls per run, 5 runs\n",
                polls);
    std::printf("  poll (GUI thread CPU time): %.2f us median (%.2f .. %.2f)\n", runs[2] * 1e6, runs[0] * 1e6,
                runs[4] * 1e6);
    std::printf("  reference: poll interval 8 ms = 8000 us\n");
    reader.setEnabled(false);
    SDL_CloseJoystick(joystick);
    SDL_DetachVirtualJoystick(id);
    return 0;
}
