// An SDL3 virtual game controller plugged in the test process, for the QML
// tests on the real controller: the gamepad reader of the controller finds
// it as it would a real one. Buttons and axes by SDL's gamepad numbering;
// it has motors (the vibration test drives them) and is unplugged when it
// goes or by unplug().
#pragma once

#include <QObject>
#include <QString>

struct SDL_Joystick;

class VirtualPad : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool plugged READ plugged NOTIFY pluggedChanged)
    Q_PROPERTY(int rumbleCalls READ rumbleCalls)
    Q_PROPERTY(QString error READ error)

public:
    explicit VirtualPad(QObject* parent = nullptr);
    ~VirtualPad() override;

    bool plugged() const { return m_joystick != nullptr; }
    int rumbleCalls() const { return m_rumbleCalls; }
    QString error() const { return m_error; }

    Q_INVOKABLE bool plug(QString const& name);
    Q_INVOKABLE void unplug();
    Q_INVOKABLE void setButton(int button, bool down);
    // Value -32768..32767 (triggers rest at -32768).
    Q_INVOKABLE void setAxis(int axis, int value);

signals:
    void pluggedChanged();

private:
    static bool onRumble(void* self, unsigned short low, unsigned short high);

    bool m_subsystem = false;
    unsigned int m_id = 0;
    SDL_Joystick* m_joystick = nullptr;
    QByteArray m_name;
    QString m_error;
    int m_rumbleCalls = 0;
};
