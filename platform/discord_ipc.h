// Where the Discord desktop client listens for its local RPC connections:
// pipes numbered 0 to 9. On Windows a pipe is a named pipe
// "discord-ipc-<n>"; elsewhere the client makes a socket file of that name
// in the user's runtime folder (or in its sandboxed package's folder under
// it), or in the temporary folder when there is no runtime folder.
#pragma once

#include <functional>
#include <string>

namespace korvel::discord {

// What the file system says about a path (never following a final link).
struct PathFacts {
    bool exists = false;
    bool socket = false; // a socket file
    bool owned = false;  // owned by the user running the program
};
using PathProbe = std::function<PathFacts(std::string const&)>;

// "discord-ipc-<n>".
std::string ipc_name(int n);

// The socket of pipe n for a system of socket files: in `runtime_dir` (when
// not empty) the first that exists of <runtime>/<name>,
// <runtime>/app/com.discordapp.Discord/<name> and <runtime>/snap.discord/<name>;
// else <temp_dir>/<name> ("/tmp" when `temp_dir` is empty), but only when it
// is a socket owned by the user: another local user could listen there.
// Empty when there is nothing to open.
std::string ipc_socket_path(int n, std::string const& runtime_dir, std::string const& temp_dir,
                            PathProbe const& probe);

// What a local socket connects to for pipe n on this system: the pipe's
// name on Windows, the socket's full path elsewhere (empty: nothing to open).
std::string ipc_pipe(int n);

} // namespace korvel::discord
