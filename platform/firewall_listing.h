// Parsers for the text netsh prints about the firewall (English listings).
#pragma once

#include <string>
#include <vector>

namespace korvel::platform {

// One rule of "netsh advfirewall firewall show rule ... verbose". Fields are
// the values as printed (trimmed); a field the listing does not show is empty.
struct FirewallRule {
    std::string name;
    std::string enabled;
    std::string direction;
    std::string profiles;
    std::string protocol;
    std::string localport;
    std::string program;
    std::string action;
};

// The rules in listing order. Each "Rule Name:" line starts a rule; the keys
// Enabled, Direction, Profiles, Protocol, LocalPort, Program and Action (in
// any letter case) fill the last rule, a repeated key overwriting the earlier
// value; every other line is skipped. Only English key names are recognised.
std::vector<FirewallRule> parse_netsh_rules(std::string const& text);

// Whether a LocalPort value ("Any", "80", "47290,47291", "1000-2000, 8080")
// covers the port.
bool port_covered(std::string const& local_ports, int port);

// Finds the "State ON" / "State OFF" line of "netsh advfirewall show
// privateprofile state" (letter case and surrounding blanks ignored). Returns
// whether the line was found; *on tells whether it reads ON.
bool parse_profile_state(std::string const& text, bool* on);

// Blank characters removed from both ends (space, tab, CR, LF, VT, FF).
std::string trim_blanks(std::string const& text);

} // namespace korvel::platform
