// The tests' own child processes (friends, services, recorders) start with
// the three standard descriptors alone.
//
// A child inherits every descriptor its parent holds without close-on-exec,
// and GStreamer starts its plugin scanner (when the registry is rebuilt, as
// with every test's home of its own) with such pipes: the scanner's commands,
// its answers and the report of its start, which the library's start reads
// until the scanner's exec closes the last writer. A child started by
// another thread meanwhile that lives on holds that writer too, and the
// library's start, with everything waiting for it, stands until the child
// ends.
#pragma once

#include <QProcess>

#include <unistd.h>

namespace korvel::test {

// In a forked child before its exec: every descriptor above the standard
// three goes with the exec.
inline void dropInheritedDescriptorsOnExec()
{
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}

// A QProcess whose child keeps none of this program's descriptors.
inline void keepOwnDescriptors(QProcess& process)
{
    process.setChildProcessModifier(dropInheritedDescriptorsOnExec);
}

} // namespace korvel::test
