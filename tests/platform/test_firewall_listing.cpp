#include "platform/firewall_listing.h"
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace korvel::platform;

namespace {

std::string fixture(char const* name)
{
    std::ifstream in(korveltest::treePath(KORVEL_TEST_FIXTURES) + "/netsh/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// netsh ends its lines with CR LF; the fixtures are stored with LF.
std::string crlf(std::string const& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

TEST(NetshRules, ParsesEveryRuleShapeOfAVerboseListing)
{
    for (bool windows_lines : {false, true}) {
        std::string text = fixture("rules_mixed.txt");
        if (windows_lines)
            text = crlf(text);
        auto const rules = parse_netsh_rules(text);
        ASSERT_EQ(rules.size(), 5u) << windows_lines;

        EXPECT_EQ(rules[0].name, "KORVEL Deck");
        EXPECT_EQ(rules[0].enabled, "Yes");
        EXPECT_EQ(rules[0].direction, "In");
        EXPECT_EQ(rules[0].profiles, "Private");
        EXPECT_EQ(rules[0].protocol, "TCP");
        EXPECT_EQ(rules[0].localport, "47290,47291");
        EXPECT_EQ(rules[0].program, "C:\\Program Files\\KORVEL\\korvel.exe");
        EXPECT_EQ(rules[0].action, "Allow");

        // ICMP rule: no LocalPort line; the type/code table lines are skipped.
        EXPECT_EQ(rules[1].name, "Core Networking - Destination Unreachable (ICMPv6-In)");
        EXPECT_EQ(rules[1].protocol, "ICMPv6");
        EXPECT_EQ(rules[1].localport, "");
        EXPECT_EQ(rules[1].program, "System");
        EXPECT_EQ(rules[1].profiles, "Domain,Private,Public");

        // A rule without a program line, a port range and a block action.
        EXPECT_EQ(rules[2].name, "Block game servers");
        EXPECT_EQ(rules[2].enabled, "No");
        EXPECT_EQ(rules[2].localport, "1000-2000, 8080");
        EXPECT_EQ(rules[2].program, "");
        EXPECT_EQ(rules[2].action, "Block");

        // A service rule: the Service line is not a field.
        EXPECT_EQ(rules[3].program, "%SystemRoot%\\system32\\svchost.exe");
        EXPECT_EQ(rules[3].localport, "3389");

        // Protocol Any and no LocalPort.
        EXPECT_EQ(rules[4].name, "Steam");
        EXPECT_EQ(rules[4].protocol, "Any");
        EXPECT_EQ(rules[4].action, "Allow");
    }
}

TEST(NetshRules, ListingsWithoutEnglishRulesGiveNothing)
{
    EXPECT_TRUE(parse_netsh_rules(fixture("rules_none.txt")).empty());
    EXPECT_TRUE(parse_netsh_rules(fixture("rules_german.txt")).empty());
    EXPECT_TRUE(parse_netsh_rules("").empty());
}

TEST(NetshRules, KeysBeforeTheFirstRuleAreIgnoredAndLaterLinesOverwrite)
{
    auto const rules = parse_netsh_rules("Action: Block\n"
                                         "  rule name:   First  \n"
                                         "ACTION:Allow\n"
                                         "Action:    Block\n"
                                         "1st line: ignored\n"
                                         "Local Port: 5\n" // not the LocalPort key
                                         "Rule Name:\n");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].name, "First");
    EXPECT_EQ(rules[0].action, "Block");
    EXPECT_EQ(rules[0].localport, "");
    EXPECT_EQ(rules[1].name, "");
}

TEST(NetshRules, PortCoverage)
{
    struct Case {
        char const* ports;
        int port;
        bool covered;
    };
    Case const cases[] = {
        {"Any", 47290, true},          {"  any ", 1, true},         {"47290", 47290, true},
        {"47290", 47291, false},       {"47290,47291", 47291, true}, {"47290, 47291", 47291, true},
        {"1000-2000", 1000, true},     {"1000-2000", 2000, true},    {"1000-2000", 2001, false},
        {"1000 - 2000, 8080", 1500, true}, {"1000-2000, 8080", 8080, true}, {",,47290,", 47290, true},
        {"2000-1000", 1500, false},    {"-2000", 1500, false},       {"1000-", 1500, false},
        {"1000-2000-3000", 2500, false}, {"abc", 0, false},          {"", 0, false},
        {"RPC", 135, false},           {"99999999999", 5, false},    {"5-99999999999", 6, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(port_covered(c.ports, c.port), c.covered) << c.ports << " " << c.port;
}

TEST(NetshProfile, StateOnOffAndMissing)
{
    for (bool windows_lines : {false, true}) {
        auto text = [&](char const* name) {
            std::string t = fixture(name);
            return windows_lines ? crlf(t) : t;
        };
        bool on = false;
        EXPECT_TRUE(parse_profile_state(text("profile_private_on.txt"), &on));
        EXPECT_TRUE(on);
        on = true;
        EXPECT_TRUE(parse_profile_state(text("profile_private_off.txt"), &on));
        EXPECT_FALSE(on);
        EXPECT_FALSE(parse_profile_state(text("profile_german.txt"), &on));
    }
    bool on = false;
    EXPECT_TRUE(parse_profile_state("state\ton", &on));
    EXPECT_TRUE(on);
    EXPECT_FALSE(parse_profile_state("StateON", &on));
    EXPECT_FALSE(parse_profile_state("State OFFLINE", &on));
    EXPECT_FALSE(parse_profile_state("Firewall State ON", &on));
    EXPECT_FALSE(parse_profile_state("", &on));
}
