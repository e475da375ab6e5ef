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

// The longest profile name taken. The name becomes part of folder and file
// names ("KORVEL-" + name, and the settings file's ".conf" after it), which
// may not exceed 255 bytes; this leaves room for both with a margin.
constexpr int kMaxProfileNameLength = 64;

// A settings profile name: one to kMaxProfileNameLength ASCII letters,
// digits, '-' or '_'. The name becomes part of the application name and so of
// folder names; anything else ("../x", "a/b", spaces) is refused. An empty
// name is no profile at all: start-up keeps the default one and does not ask
// here.
bool isValidProfileName(QString const& name);

// How start-up answers a command line before it opens any window system, so
// that a bad command line gets the same answer with or without a display.
struct CommandLineCheck {
    int exitCode = 0;     // 0: go on; 2: refused
    QString message;      // for the standard error, one line without its end
};

// Checks `arguments` (the program name first): an option the parser does not
// know or one without its value is refused with the parser's error text after
// the application name ("KORVEL: Unknown option 'bogus'."), a profile name
// that isValidProfileName refuses with a line naming the rule. Help and
// version requests are not answered here (asksForText).
CommandLineCheck checkCommandLine(QStringList const& arguments);

// Creates the folder `path` with its parents when missing. Empty when the
// folder is there afterwards, else the system's reason ("Not a directory",
// "File name too long", ...).
QString makeFolder(QString const& path);

// The screen point of the tray pop-up test hook: "x,y" split at ",", each part
// read as a base-10 integer; a missing part or one that is no integer gives 0.
QPoint trayPopupPoint(QString const& value);

} // namespace korvel::startup
