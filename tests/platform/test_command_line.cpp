#include "platform/command_line.h"

#include <gtest/gtest.h>

using korvel::platform::split_arguments;
using V = std::vector<std::string>;

TEST(CommandLine, SplitsLikeTheWindowsRules)
{
    EXPECT_EQ(split_arguments("advfirewall show privateprofile state"), (V {"advfirewall", "show", "privateprofile", "state"}));
    EXPECT_EQ(split_arguments("  a \t b  "), (V {"a", "b"}));
    EXPECT_EQ(split_arguments(""), V {});
    EXPECT_EQ(split_arguments("   "), V {});
    EXPECT_EQ(split_arguments("name=\"KORVEL Deck\" dir=in program=\"C:\\Program Files\\KORVEL\\korvel.exe\""),
              (V {"name=KORVEL Deck", "dir=in", "program=C:\\Program Files\\KORVEL\\korvel.exe"}));
    EXPECT_EQ(split_arguments("\"\""), (V {""}));
    EXPECT_EQ(split_arguments("say \\\"hi\\\""), (V {"say", "\"hi\""}));
    EXPECT_EQ(split_arguments("\"a \"\"b\"\" c\""), (V {"a \"b\" c"}));
    EXPECT_EQ(split_arguments("C:\\dir\\ x"), (V {"C:\\dir\\", "x"}));
    // Shell characters are plain text: nothing here is ever run by a shell.
    EXPECT_EQ(split_arguments("a;rm -rf $HOME|b"), (V {"a;rm", "-rf", "$HOME|b"}));
    EXPECT_EQ(split_arguments("\"unterminated arg"), (V {"unterminated arg"}));
}
