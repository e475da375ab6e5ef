// Loading a library by its full path: found, missing file, missing symbol.
#include "platform/dynamic_library.h"
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace korvel::platform;

namespace {

// The fixture library's path as this build's programs see it (under Wine the
// build folder is on drive Z:).
std::filesystem::path fixture_path(std::string const& file)
{
#ifdef _WIN32
    std::wstring out = L"Z:";
    for (char c : file)
        out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
#else
    return file;
#endif
}

} // namespace

TEST(DynamicLibrary, LoadsByFullPathAndFindsWhatItExports)
{
    std::string error = "untouched";
    LibraryHandle const library = open_library(fixture_path(korveltest::treePath(KORVEL_LIBRARY_FIXTURE)), &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(error, "untouched");
    using Answer = int (*)();
    auto const answer = reinterpret_cast<Answer>(library_symbol(library, "korvel_library_fixture_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // What it does not export.
    EXPECT_EQ(library_symbol(library, "OrtGetApiBase"), nullptr);
    close_library(library);
}

TEST(DynamicLibrary, MissingFileGivesNullAndTheLoadersReason)
{
    std::string const missing = korveltest::treePath(KORVEL_LIBRARY_FIXTURE) + ".missing";
    std::string error;
    EXPECT_EQ(open_library(fixture_path(missing), &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(open_library(fixture_path(missing)), nullptr); // no reason asked for
}

TEST(DynamicLibrary, NullHandlesAreHarmless)
{
    EXPECT_EQ(library_symbol(nullptr, "korvel_library_fixture_answer"), nullptr);
    close_library(nullptr);
}
