// Real pointer and keyboard input for the QML tests on the test session's X
// server, sent through XTest: it reaches windows the way a user's does, also
// windows that never take the keyboard focus. Positions are screen
// coordinates. Every call answers false when there is no X display with
// XTest (for example on the offscreen platform).
#pragma once

#include <QObject>
#include <QString>

class XTestInput : public QObject {
    Q_OBJECT
public:
    explicit XTestInput(QObject* parent = nullptr);
    ~XTestInput() override;

    Q_INVOKABLE bool available() const { return m_display != nullptr; }
    Q_INVOKABLE bool moveTo(int x, int y);
    Q_INVOKABLE bool button(int button, bool down);
    // A key by its X keysym name ("Shift_L", "a").
    Q_INVOKABLE bool key(QString const& keysym, bool down);

private:
    bool flush();

    struct _XDisplay* m_display = nullptr;
};
