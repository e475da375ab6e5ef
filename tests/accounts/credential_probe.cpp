// Calls the credential store as the program does, for tests that run it in a
// session bus and keyring of their own. Each argument group is one call; one
// output line per call:
//   limit <ms>                 (sets the call limit; prints nothing)
//   write <target> <secret>    -> "write Ok" | "write Failed <error>"
//   read <target>              -> "read Ok <secret as hex>" | "read NotFound" | "read Failed <error>"
//   remove <target>            -> "remove Ok" | "remove Failed <error>"
//   exists <target>            -> "exists true" | "exists false"
//   available                  -> "available true" | "available false"
// A secret given as "hex:<digits>" is those bytes (so a zero byte can be
// passed).
#include "platform/credential_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace korvel::platform;

namespace {

char const* name(CredentialResult r)
{
    switch (r) {
    case CredentialResult::Ok:
        return "Ok";
    case CredentialResult::NotFound:
        return "NotFound";
    default:
        return "Failed";
    }
}

std::string hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string secretArgument(std::string const& arg)
{
    if (arg.rfind("hex:", 0) != 0)
        return arg;
    std::string out;
    for (std::size_t i = 4; i + 1 < arg.size(); i += 2)
        out += char(std::strtol(arg.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

void report(char const* call, CredentialResult r, std::string const& error, std::string const& extra = {})
{
    std::printf("%s %s", call, name(r));
    if (r == CredentialResult::Failed)
        std::printf(" %s", error.c_str());
    else if (!extra.empty())
        std::printf(" %s", extra.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    auto store = make_credential_store();
    for (int i = 1; i < argc; ++i) {
        std::string const command = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "probe: %s needs more arguments\n", command.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        std::string error;
        if (command == "limit") {
            store->set_call_limit_ms(std::atoi(next().c_str()));
        } else if (command == "write") {
            std::string const target = next();
            std::string secret = secretArgument(next());
            report("write", credentials::write(*store, target, secret, &error), error);
            wipe(secret);
        } else if (command == "read") {
            std::string secret;
            CredentialResult const r = credentials::read(*store, next(), &secret, &error);
            report("read", r, error, hex(secret));
            wipe(secret);
        } else if (command == "remove") {
            report("remove", credentials::remove(*store, next(), &error), error);
        } else if (command == "exists") {
            std::printf("exists %s\n", credentials::exists(*store, next()) ? "true" : "false");
        } else if (command == "available") {
            std::printf("available %s\n", store->available() ? "true" : "false");
        } else {
            std::fprintf(stderr, "probe: unknown command %s\n", command.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
