// Helpers of the controller tests: an ordered record of an object's signals
// and a capture of the log lines.
#pragma once

#include "log_capture.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Records the name of every signal `source` emits, in order.
class SignalLog : public QObject {
    Q_OBJECT
public:
    explicit SignalLog(QObject* source);
    QStringList names;
    int count(char const* name) const { return int(names.count(QString::fromLatin1(name))); }
    void clear() { names.clear(); }

private slots:
    void hit();
};

// Collects every message logged while it exists (and passes nothing on).
using korvel::test::LogCapture;

// Empties the settings of the test profile.
void clearSettings();
