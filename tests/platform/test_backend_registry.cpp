#include "platform/backend_registry.h"

#include <gtest/gtest.h>

using korvel::BackendRegistry;
using korvel::CaptureSource;
using korvel::CaptureTarget;

namespace {

class NamedSource final : public CaptureSource {
public:
    explicit NamedSource(std::string n) : n_(std::move(n)) {}
    std::string name() const override { return n_; }
    std::vector<CaptureTarget> enumerate_targets() override { return {}; }
    bool start(CaptureTarget const&, korvel::CaptureCallbacks, korvel::CaptureOptions const&) override { return false; }
    void stop() override {}

private:
    std::string n_;
};

class NamedInput final : public korvel::VirtualInput {
public:
    std::string name() const override { return "pad"; }
    bool available() const override { return false; }
    std::unique_ptr<korvel::VirtualGamepad> plug_gamepad() override { return nullptr; }
};

} // namespace

TEST(BackendRegistry, UnknownNamesYieldNull)
{
    BackendRegistry r;
    EXPECT_EQ(r.make_capture("wgc"), nullptr);
    EXPECT_EQ(r.make_encoder("x264"), nullptr);
    EXPECT_EQ(r.make_input("vigem"), nullptr);
    EXPECT_TRUE(r.capture_names().empty());
    EXPECT_TRUE(r.encoder_names().empty());
    EXPECT_TRUE(r.input_names().empty());
}

TEST(BackendRegistry, ReplacingKeepsOnlyTheNewFactory)
{
    BackendRegistry r;
    r.add_capture("wgc", [] { return std::make_unique<NamedSource>("old"); });
    r.add_capture("wgc", [] { return std::make_unique<NamedSource>("new"); });
    ASSERT_EQ(r.capture_names(), std::vector<std::string>{"wgc"});
    auto source = r.make_capture("wgc");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->name(), "new");
}

TEST(BackendRegistry, ReplacementDestroysTheOldFactory)
{
    BackendRegistry r;
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    r.add_capture("dxgidup", [token] { return std::make_unique<NamedSource>("a"); });
    token.reset();
    EXPECT_FALSE(watch.expired());
    r.add_capture("dxgidup", [] { return std::make_unique<NamedSource>("b"); });
    EXPECT_TRUE(watch.expired());
}

TEST(BackendRegistry, NamesAreCaseSensitiveAndInByteOrder)
{
    BackendRegistry r;
    for (char const* n : {"wgc", "dxgidup", "Zeta", "alpha"})
        r.add_capture(n, [n] { return std::make_unique<NamedSource>(n); });
    EXPECT_EQ(r.capture_names(), (std::vector<std::string>{"Zeta", "alpha", "dxgidup", "wgc"}));
    EXPECT_EQ(r.make_capture("WGC"), nullptr);
    EXPECT_NE(r.make_capture("wgc"), nullptr);
}

TEST(BackendRegistry, EachCallMakesANewObjectAndTablesAreIndependent)
{
    BackendRegistry r;
    r.add_input("sendinput", [] { return std::make_unique<NamedInput>(); });
    auto a = r.make_input("sendinput");
    auto b = r.make_input("sendinput");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(r.make_capture("sendinput"), nullptr);
    EXPECT_TRUE(r.encoder_names().empty());
}
