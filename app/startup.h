// Small rules of the program's start-up, kept apart so they can be tested.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QPoint>
#include <QString>
#include <QStringList>

namespace korvel::startup {

// The program's command line: the standard help and version options, then
// --attach, --show and --profile.
struct CommandLine {
    CommandLine();
    QCommandLineParser parser;
    QCommandLineOption attach;
    QCommandLineOption show;
    QCommandLineOption profile;
};

// Whether the command line (without the program name) asks for the help or
// the version text. Those are answered before the GUI exists, so they work
// without a display. An argument after "--" is no option.
bool asksForText(QStringList const& arguments);

// A settings profile name: one or more ASCII letters, digits, '-' or '_'.
// The name becomes part of the application name and so of folder names;
// anything else ("../x", "a/b", spaces) is refused. An empty name is no
// profile at all: start-up keeps the default one and does not ask here.
bool isValidProfileName(QString const& name);

// The screen point of the tray pop-up test hook: "x,y" split at ",", each part
// read as a base-10 integer; a missing part or one that is no integer gives 0.
QPoint trayPopupPoint(QString const& value);

} // namespace korvel::startup
