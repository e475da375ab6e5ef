// CaptureCrop on an in-memory overlay value store: defaults, the ratio
// presets, the refit on ratio and game-size changes, persistence and the
// echo of its own writes, the editor, and what it announces.
#include "capture/capturecrop.h"

#include "export_test_util.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using exporttest::ValueStore;

struct Fixture {
    ValueStore store;
    bool canEdit = true;
    std::unique_ptr<CaptureCrop> crop;

    void make()
    {
        crop = std::make_unique<CaptureCrop>(
            [this](QString const& k, QVariant const& f) { return store.read(k, f); },
            [this](QString const& k, QVariant const& v) { store.write(k, v); }, [this] { return canEdit; });
        store.changed = [this](QString const& key) { crop->reload(key); };
    }
};

void expectRect(QRectF const& r, double x, double y, double w, double h, double eps = 1e-6)
{
    EXPECT_NEAR(r.x(), x, eps);
    EXPECT_NEAR(r.y(), y, eps);
    EXPECT_NEAR(r.width(), w, eps);
    EXPECT_NEAR(r.height(), h, eps);
}

void expectRect(crop::Rect const& r, double x, double y, double w, double h, double eps = 1e-6)
{
    expectRect(crop::toQRectF(r), x, y, w, h, eps);
}

TEST(CaptureCrop, FreshDefaults)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    EXPECT_EQ(f.crop->ratio(), QStringLiteral("16:9"));
    EXPECT_FALSE(f.crop->enabled());
    expectRect(f.crop->savedRect(), 0.125, 0.125, 0.75, 0.75);
    EXPECT_EQ(f.crop->pixelSize(), QSize(1440, 810));
    expectRect(f.crop->rect(), 0, 0, 1, 1);
    EXPECT_FALSE(f.crop->custom());
    EXPECT_EQ(f.crop->ratios(),
              QStringList({"free", "16:9", "21:9", "32:9", "4:3", "1:1", "9:16"}));
    EXPECT_EQ(f.crop->label(), QStringLiteral("16:9"));
    EXPECT_EQ(f.crop->ratioName(QStringLiteral("free")), QStringLiteral("Free"));
    EXPECT_TRUE(f.store.writes.isEmpty()); // nothing is written until something changes
}

TEST(CaptureCrop, DefaultAndLargestPerRatio)
{
    struct Case {
        char const* ratio;
        double dx, dy, dw, dh; // defaultRect
        double lx, ly, lw, lh; // largest
    };
    Case const cases[] = {
        {"9:16", 0.38134765625, 0.125, 0.2373046875, 0.75, 0.341796875, 0, 0.31640625, 1},
        {"21:9", 0.125, 0.21428571428, 0.75, 0.57142857142, 0, 0.11904761904, 1, 0.76190476190},
        {"4:3", 0.21875, 0.125, 0.5625, 0.75, 0.125, 0, 0.75, 1},
        {"1:1", 0.2890625, 0.125, 0.421875, 0.75, 0.21875, 0, 0.5625, 1},
        {"32:9", 0.125, 0.3125, 0.75, 0.375, 0, 0.25, 1, 0.5},
        {"16:9", 0.125, 0.125, 0.75, 0.75, 0, 0, 1, 1},
        {"free", 0.125, 0.125, 0.75, 0.75, 0, 0, 1, 1},
    };
    for (Case const& c : cases) {
        Fixture f;
        f.store.values.insert(QStringLiteral("crop_ratio"), QString::fromLatin1(c.ratio));
        f.make();
        f.crop->setGameSize(QSize(1920, 1080));
        SCOPED_TRACE(c.ratio);
        expectRect(f.crop->defaultRect(), c.dx, c.dy, c.dw, c.dh, 1e-9);
        f.crop->largest();
        EXPECT_TRUE(f.crop->enabled());
        expectRect(f.crop->savedRect(), c.lx, c.ly, c.lw, c.lh, 1e-9);
    }
}

TEST(CaptureCrop, RatioChangeKeepsAreaAndCentre)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    f.crop->setEnabled(true);
    QSignalSpy requests(f.crop.get(), &CaptureCrop::requestChanged);
    f.store.writes.clear();
    f.crop->setRatio(QStringLiteral("1:1"));
    // The same pixel area needs 1080x1080, which just fits.
    expectRect(f.crop->savedRect(), 0.21875, 0, 0.5625, 1);
    EXPECT_EQ(f.store.values.value("crop_rect").toString(), QStringLiteral("0.21875,0.00000,0.56250,1.00000"));
    EXPECT_EQ(f.store.values.value("crop_ratio").toString(), QStringLiteral("1:1"));
    EXPECT_EQ(requests.count(), 1);

    // Not a ratio of the table: nothing.
    f.store.writes.clear();
    f.crop->setRatio(QStringLiteral("3:2"));
    EXPECT_EQ(f.crop->ratio(), QStringLiteral("1:1"));
    EXPECT_TRUE(f.store.writes.isEmpty());

    // "free" keeps the rectangle.
    f.crop->setRatio(QStringLiteral("free"));
    expectRect(f.crop->savedRect(), 0.21875, 0, 0.5625, 1);
    EXPECT_DOUBLE_EQ(f.crop->ratioValue(), 0.0);
}

TEST(CaptureCrop, LoadsWhatIsStored)
{
    struct Case {
        char const* rect;
        bool custom;
        double x, y, w, h;
    };
    Case const cases[] = {
        {"0.9,0.9,0.5,0.5", true, 0.5, 0.5, 0.5, 0.5},    // clamped inside
        {"nan,0,0.5,0.5", true, 0, 0, 1, 1},              // not finite: the whole game
        {"abc", false, 0.125, 0.125, 0.75, 0.75},         // not four numbers: the default
        {"0.2,0.2,0.01,0.5", true, 0.2, 0.2, 0.08, 0.5},  // at least 0.08
    };
    for (Case const& c : cases) {
        Fixture f;
        f.store.values.insert(QStringLiteral("crop_rect"), QString::fromLatin1(c.rect));
        f.store.values.insert(QStringLiteral("crop_ratio"), QStringLiteral("3:2"));
        f.store.values.insert(QStringLiteral("crop_on"), true);
        f.store.values.insert(QStringLiteral("crop_dim"), false);
        f.make();
        SCOPED_TRACE(c.rect);
        EXPECT_EQ(f.crop->custom(), c.custom);
        expectRect(f.crop->savedRect(), c.x, c.y, c.w, c.h);
        EXPECT_EQ(f.crop->ratio(), QStringLiteral("16:9"));
        EXPECT_TRUE(f.crop->enabled());
        EXPECT_FALSE(f.crop->dimOutside());
        EXPECT_TRUE(f.crop->showLine());
    }
}

TEST(CaptureCrop, PixelRectSwitchesToFree)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    f.crop->setPixelRect(0, 0, 1000, 1000);
    EXPECT_EQ(f.crop->ratio(), QStringLiteral("free"));
    EXPECT_TRUE(f.crop->enabled());
    expectRect(f.crop->savedRect(), 0, 0, 1000.0 / 1920.0, 1000.0 / 1080.0);
    // A pixel rectangle of the ratio keeps the ratio.
    f.crop->setRatio(QStringLiteral("16:9"));
    f.crop->setPixelRect(0, 0, 960, 540);
    EXPECT_EQ(f.crop->ratio(), QStringLiteral("16:9"));
    expectRect(f.crop->savedRect(), 0, 0, 0.5, 0.5);
}

TEST(CaptureCrop, TinyMovesWriteNothing)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    f.crop->setRect(0.1, 0.1, 0.5, 0.5);
    f.crop->setEnabled(false);
    f.store.writes.clear();
    QSignalSpy requests(f.crop.get(), &CaptureCrop::requestChanged);
    f.crop->setRect(0.10005, 0.1, 0.5, 0.50009);
    EXPECT_TRUE(f.crop->enabled()); // switched on all the same
    EXPECT_EQ(f.store.writes, QStringList({"crop_on"}));
    EXPECT_EQ(requests.count(), 1); // only switching on is announced
    expectRect(f.crop->savedRect(), 0.1, 0.1, 0.5, 0.5);
}

TEST(CaptureCrop, OwnWritesAreNotReloaded)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    QSignalSpy changed(f.crop.get(), &CaptureCrop::changed);
    f.crop->setDimOutside(false);
    EXPECT_EQ(changed.count(), 1); // its own write, no reload on top
    EXPECT_FALSE(f.store.values.value("crop_dim").toBool());

    // The same key written by someone else (a game preset) is reloaded.
    QSignalSpy requests(f.crop.get(), &CaptureCrop::requestChanged);
    f.store.write(QStringLiteral("crop_dim"), true);
    EXPECT_TRUE(f.crop->dimOutside());
    f.store.write(QStringLiteral("crop_rect"), QStringLiteral("0.00000,0.00000,0.50000,0.50000"));
    f.store.write(QStringLiteral("crop_on"), true);
    EXPECT_TRUE(f.crop->enabled());
    ASSERT_EQ(requests.count(), 1);
    expectRect(requests.last().at(0).toRectF(), 0, 0, 0.5, 0.5);
    // Keys of others are ignored.
    int const before = changed.count();
    f.store.write(QStringLiteral("clock_x"), 10);
    f.store.write(QStringLiteral("Crop_on"), false);
    EXPECT_EQ(changed.count(), before);
}

TEST(CaptureCrop, EditorNeedsAGame)
{
    Fixture f;
    f.canEdit = false;
    f.make();
    QSignalSpy editing(f.crop.get(), &CaptureCrop::editingChanged);
    f.crop->setEditing(true);
    EXPECT_FALSE(f.crop->editing());
    EXPECT_FALSE(f.crop->enabled());
    EXPECT_EQ(editing.count(), 0);

    f.canEdit = true;
    f.crop->setEditing(true);
    EXPECT_TRUE(f.crop->editing());
    EXPECT_TRUE(f.crop->enabled()); // opening switches the crop on
    EXPECT_EQ(editing.count(), 1);

    // A refused request to open closes an open editor.
    f.canEdit = false;
    f.crop->setEditing(true);
    EXPECT_FALSE(f.crop->editing());
    EXPECT_EQ(editing.count(), 2);

    // Switching the crop off closes the editor.
    f.canEdit = true;
    f.crop->setEditing(true);
    f.crop->setEnabled(false);
    EXPECT_FALSE(f.crop->editing());
}

TEST(CaptureCrop, FollowsTheGameSize)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    f.crop->setEnabled(true); // stores the default (0.125, 0.125, 0.75, 0.75)
    ASSERT_TRUE(f.crop->custom());
    QSignalSpy requests(f.crop.get(), &CaptureCrop::requestChanged);
    exporttest::Log::clear();
    f.crop->setGameSize(QSize(2560, 1080));
    expectRect(f.crop->savedRect(), 0.17524, 0.06699, 0.64952, 0.86603, 1e-5);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(f.store.values.value("crop_rect").toString(), QStringLiteral("0.17524,0.06699,0.64952,0.86603"));
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("crop: on 16:9 1662x934 at 0.175,0.067 (game 2560x1080)")), 1)
        << exporttest::Log::all().join('\n').toStdString();

    // With "free" the normalised rectangle stays.
    Fixture g;
    g.make();
    g.crop->setGameSize(QSize(1920, 1080));
    g.crop->setRatio(QStringLiteral("free"));
    g.crop->setRect(0.125, 0.125, 0.75, 0.75);
    QSignalSpy none(g.crop.get(), &CaptureCrop::requestChanged);
    g.crop->setGameSize(QSize(2560, 1080));
    expectRect(g.crop->savedRect(), 0.125, 0.125, 0.75, 0.75);
    EXPECT_EQ(none.count(), 0);

    // Sizes below 1 are ignored.
    g.crop->setGameSize(QSize(0, 1080));
    EXPECT_EQ(g.crop->gameSize(), QSize(2560, 1080));
}

TEST(CaptureCrop, OnAndOffAreAnnounced)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    QSignalSpy requests(f.crop.get(), &CaptureCrop::requestChanged);
    exporttest::Log::clear();
    f.crop->setEnabled(true);
    ASSERT_EQ(requests.count(), 1);
    expectRect(requests.last().at(0).toRectF(), 0.125, 0.125, 0.75, 0.75);
    EXPECT_EQ(f.store.values.value("crop_rect").toString(), QStringLiteral("0.12500,0.12500,0.75000,0.75000"));
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("crop: on 16:9 1440x810 at 0.125,0.125 (game 1920x1080)")), 1);
    f.crop->setEnabled(false);
    ASSERT_EQ(requests.count(), 2);
    expectRect(requests.last().at(0).toRectF(), 0, 0, 1, 1);
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("crop: off (whole game)")), 1);
    EXPECT_FALSE(f.store.values.value("crop_on").toBool());
}

TEST(CaptureCrop, ResetGoesBackToTheDefault)
{
    Fixture f;
    f.make();
    f.crop->setGameSize(QSize(1920, 1080));
    f.crop->setRatio(QStringLiteral("1:1"));
    f.crop->setRect(0, 0, 0.3, 0.3);
    f.crop->setEnabled(false);
    f.crop->reset();
    EXPECT_EQ(f.crop->ratio(), QStringLiteral("16:9"));
    EXPECT_TRUE(f.crop->enabled());
    expectRect(f.crop->savedRect(), 0.125, 0.125, 0.75, 0.75);
    EXPECT_EQ(f.store.values.value("crop_ratio").toString(), QStringLiteral("16:9"));

    // Only the ratio differs: the rectangle stays, the change is reported.
    Fixture g;
    g.make();
    g.crop->setGameSize(QSize(1920, 1080));
    g.crop->setEnabled(true);
    g.crop->setRatio(QStringLiteral("free"));
    QSignalSpy changed(g.crop.get(), &CaptureCrop::changed);
    g.crop->reset();
    EXPECT_EQ(g.crop->ratio(), QStringLiteral("16:9"));
    EXPECT_GE(changed.count(), 1);
}

TEST(CaptureCrop, VerticalSwitchIsLogged)
{
    Fixture f;
    f.make();
    exporttest::Log::clear();
    f.crop->setVertical(false);
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("crop: 9:16 uses the whole game")), 1);
    EXPECT_FALSE(f.store.values.value("crop_vertical").toBool());
    f.crop->setVertical(false);
    EXPECT_EQ(exporttest::Log::count(QStringLiteral("crop: 9:16 uses")), 1);
}

} // namespace
