// Firewall queries and elevated commands.
//
// The firewall is read through the text that the system's netsh program
// prints; firewall_listing.h parses it. All three functions block (a query
// for up to about 17 s, run_elevated for up to a minute plus the time the
// elevation prompt is shown) and must be called from worker threads.
#pragma once

#include <string>

namespace korvel::platform {

// netsh's listing of the inbound rules ("advfirewall firewall show rule
// name=all dir=in verbose") as UTF-8; empty when netsh could not be run, did
// not finish within its time limit or printed nothing.
std::string firewall_inbound_rules();

// netsh's report of the private profile's state ("advfirewall show
// privateprofile state"); empty likewise.
std::string firewall_private_profile_state();

// Runs a program elevated (the system asks the user for permission) and
// returns its exit code; -2 when the user declined, -1 when nothing could be
// started. "netsh" names the system's own netsh; any other program must be
// given by its full path.
int run_elevated(std::string const& program, std::string const& arguments);

// Longest time a netsh query may take before its process is ended and the
// query fails.
constexpr int kNetshTimeLimitMs = 15000;

} // namespace korvel::platform
