// Builds the 3D controller shown by the controller card: every part of the
// pad from simple rounded solids, written as one Wavefront OBJ (one object per
// part, in the part's own frame around its rest position) that balsam turns
// into meshes, and the ten texture maps of its materials as JPEG pictures.
//
// Part space: +X the controller's right, +Y its top edge (toward the
// triggers), +Z out of its face; the body spans about -1..1, -0.65..0.64 and
// -0.41..0.33.
//
// Usage: korvel_pad3d_generator <obj file> <maps folder>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <QTextStream>
#include <QVector3D>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vertex {
    QVector3D p;
    QVector3D n;
};

struct Group {
    QString material;
    std::vector<Vertex> vertices;
    std::vector<int> indices;
};

struct Part {
    QString name;
    std::vector<Group> groups;

    Group& group(QString const& material)
    {
        for (auto& g : groups)
            if (g.material == material)
                return g;
        groups.push_back({material, {}, {}});
        return groups.back();
    }
};

double spow(double v, double e)
{
    return (v < 0 ? -1.0 : 1.0) * std::pow(std::abs(v), e);
}

// A superellipsoid around `c` with half sizes `r`: e1 shapes it along Z
// (small: flat top and bottom), e2 across X and Y (1: round, small: square).
// Ellipsoids, rounded boxes, discs and caps are all of this kind.
void superellipsoid(Group& g, QVector3D c, QVector3D r, double e1, double e2, int slices = 48, int stacks = 24)
{
    int const base = int(g.vertices.size());
    for (int i = 0; i <= stacks; ++i) {
        double const v = -kPi / 2 + kPi * i / stacks;
        for (int j = 0; j <= slices; ++j) {
            double const u = -kPi + 2 * kPi * j / slices;
            QVector3D const p(r.x() * spow(std::cos(v), e1) * spow(std::cos(u), e2),
                r.y() * spow(std::cos(v), e1) * spow(std::sin(u), e2), r.z() * spow(std::sin(v), e1));
            QVector3D n(spow(std::cos(v), 2 - e1) * spow(std::cos(u), 2 - e2) / r.x(),
                spow(std::cos(v), 2 - e1) * spow(std::sin(u), 2 - e2) / r.y(), spow(std::sin(v), 2 - e1) / r.z());
            if (n.lengthSquared() < 1e-12f)
                n = QVector3D(0, 0, v < 0 ? -1 : 1);
            g.vertices.push_back({c + p, n.normalized()});
        }
    }
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            int const a = base + i * (slices + 1) + j;
            int const b = a + slices + 1;
            g.indices.insert(g.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
}

// A rounded box: square across, flat-ish along Z.
void roundedBox(Group& g, QVector3D c, QVector3D r, double round = 0.25)
{
    superellipsoid(g, c, r, round, round, 32, 16);
}

// A disc standing along Z: round across, flat top and bottom.
void disc(Group& g, QVector3D c, QVector3D r)
{
    superellipsoid(g, c, r, 0.2, 1.0, 40, 12);
}

// Applies a turn about X (degrees) to the group's vertices from `from` on.
void turnAboutX(Group& g, std::size_t from, double degrees)
{
    double const a = degrees * kPi / 180;
    double const c = std::cos(a), s = std::sin(a);
    for (std::size_t i = from; i < g.vertices.size(); ++i) {
        auto rot = [&](QVector3D v) {
            return QVector3D(v.x(), float(c * v.y() - s * v.z()), float(s * v.y() + c * v.z()));
        };
        g.vertices[i].p = rot(g.vertices[i].p);
        g.vertices[i].n = rot(g.vertices[i].n);
    }
}

std::vector<Part> buildParts()
{
    std::vector<Part> parts;
    auto add = [&](QString const& name) -> Part& {
        parts.push_back({name, {}});
        return parts.back();
    };

    {
        Part& body = add("body");
        // The white shell: the central slab and the two grips.
        roundedBox(body.group("1011"), {0, 0.18f, -0.08f}, {0.74f, 0.45f, 0.34f}, 0.35);
        for (float side : {-1.f, 1.f}) {
            Group& g = body.group("1011");
            std::size_t const from = g.vertices.size();
            superellipsoid(g, {0, 0, 0}, {0.3f, 0.44f, 0.27f}, 0.8, 0.8);
            for (std::size_t i = from; i < g.vertices.size(); ++i)
                g.vertices[i].p += QVector3D(side * 0.69f, -0.2f, -0.1f);
        }
        // The dark frame of the buttons and sticks.
        roundedBox(body.group("1001"), {0, 0.1f, 0.2f}, {0.46f, 0.26f, 0.06f}, 0.5);
        // The gloss black panel under the touchpad and the dark grip ends.
        roundedBox(body.group("1002"), {0, 0.42f, 0.2f}, {0.3f, 0.18f, 0.05f}, 0.3);
        for (float side : {-1.f, 1.f})
            superellipsoid(body.group("1002"), {side * 0.72f, -0.42f, -0.12f}, {0.22f, 0.22f, 0.2f}, 0.9, 0.9);
    }
    {
        Part& p = add("lightbar");
        for (float side : {-1.f, 1.f})
            roundedBox(p.group("lightbar"), {side * 0.28f, -0.06f, 0}, {0.012f, 0.14f, 0.02f}, 0.4);
    }
    roundedBox(add("touchpad").group("1011"), {0, 0, 0.01f}, {0.25f, 0.14f, 0.025f}, 0.3);
    for (auto const& name : {QStringLiteral("stick_L"), QStringLiteral("stick_R")}) {
        Part& p = add(name);
        disc(p.group("1011"), {0, 0, 0.02f}, {0.05f, 0.05f, 0.05f});
        disc(p.group("1001"), {0, 0, 0.08f}, {0.1f, 0.1f, 0.025f});
    }
    roundedBox(add("dpad_up").group("1001"), {0, 0, 0.01f}, {0.045f, 0.06f, 0.025f});
    roundedBox(add("dpad_down").group("1001"), {0, 0, 0.01f}, {0.045f, 0.06f, 0.025f});
    roundedBox(add("dpad_left").group("1001"), {0, 0, 0.01f}, {0.06f, 0.045f, 0.025f});
    roundedBox(add("dpad_right").group("1001"), {0, 0, 0.01f}, {0.06f, 0.045f, 0.025f});
    for (auto const& name : {QStringLiteral("btn_triangle"), QStringLiteral("btn_circle"),
             QStringLiteral("btn_cross"), QStringLiteral("btn_square")})
        disc(add(name).group("1001"), {0, 0, 0.01f}, {0.06f, 0.06f, 0.025f});
    for (auto const& name : {QStringLiteral("L1"), QStringLiteral("R1")})
        roundedBox(add(name).group("1001"), {0, 0, 0}, {0.16f, 0.045f, 0.05f}, 0.4);
    for (auto const& name : {QStringLiteral("L2"), QStringLiteral("R2")}) {
        // Hinged at its origin, hanging toward the back of the pad.
        Group& g = add(name).group(name == QLatin1String("L2") ? "trigger_left" : "trigger_right");
        std::size_t const from = g.vertices.size();
        roundedBox(g, {0, 0.03f, -0.13f}, {0.13f, 0.05f, 0.14f}, 0.45);
        turnAboutX(g, from, -20);
    }
    roundedBox(add("btn_create").group("1001"), {0, 0, 0.01f}, {0.025f, 0.045f, 0.02f}, 0.5);
    roundedBox(add("btn_options").group("1001"), {0, 0, 0.01f}, {0.025f, 0.045f, 0.02f}, 0.5);
    disc(add("btn_ps").group("1001"), {0, 0, 0.01f}, {0.045f, 0.045f, 0.02f});
    roundedBox(add("btn_mute").group("1001"), {0, 0, 0.01f}, {0.05f, 0.014f, 0.012f}, 0.5);
    return parts;
}

bool writeObj(QString const& path, std::vector<Part> const& parts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setRealNumberPrecision(6);
    out << "# The KORVEL 3D controller, one object per part in its own frame.\n";
    int next = 1;
    for (Part const& part : parts) {
        out << "o " << part.name << "_mesh\n";
        for (Group const& g : part.groups) {
            int const first = next;
            for (Vertex const& v : g.vertices) {
                out << "v " << v.p.x() << ' ' << v.p.y() << ' ' << v.p.z() << '\n';
                out << "vn " << v.n.x() << ' ' << v.n.y() << ' ' << v.n.z() << '\n';
                // Planar mapping over the face of the whole pad.
                out << "vt " << (v.p.x() + 1) / 2 << ' ' << (v.p.y() + 0.65) / 1.3 << '\n';
            }
            next += int(g.vertices.size());
            out << "usemtl " << g.material << '\n';
            for (std::size_t i = 0; i + 2 < g.indices.size(); i += 3) {
                out << 'f';
                for (int k = 0; k < 3; ++k) {
                    int const id = first + g.indices[i + k];
                    out << ' ' << id << '/' << id << '/' << id;
                }
                out << '\n';
            }
        }
    }
    out.flush();
    return file.error() == QFile::NoError;
}

// Fills a picture from a colour plus a little even grain, so that the
// surfaces do not look like plastic sheets of one value.
QImage grained(QColor base, int grain, quint32 seed)
{
    QImage img(256, 256, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            int const d = grain ? int(rng.bounded(2 * grain + 1)) - grain : 0;
            img.setPixel(x, y,
                qRgb(qBound(0, base.red() + d, 255), qBound(0, base.green() + d, 255),
                    qBound(0, base.blue() + d, 255)));
        }
    }
    return img;
}

// A normal map of small bumps (the fine texture of the shell).
QImage bumps(int strength, quint32 seed)
{
    QImage img(256, 256, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            int const dx = int(rng.bounded(2 * strength + 1)) - strength;
            int const dy = int(rng.bounded(2 * strength + 1)) - strength;
            img.setPixel(x, y, qRgb(128 + dx, 128 + dy, 255));
        }
    }
    return img;
}

bool writeMaps(QString const& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    struct Map {
        char const* name;
        QImage image;
    };
    std::vector<Map> const maps = {
        {"1011_basecolor.jpg", grained(QColor("#e9eaee"), 3, 1)},
        {"1011_roughness.jpg", grained(QColor(150, 150, 150), 6, 2)},
        {"1011_normal.jpg", bumps(6, 3)},
        {"1001_basecolor.jpg", grained(QColor("#2b2c34"), 2, 4)},
        {"1001_roughness.jpg", grained(QColor(120, 120, 120), 6, 5)},
        {"1001_normal.jpg", bumps(3, 6)},
        {"1002_basecolor.jpg", grained(QColor("#121318"), 1, 7)},
        {"1002_roughness.jpg", grained(QColor(60, 60, 60), 4, 8)},
        {"1002_normal.jpg", bumps(1, 9)},
        {"lightbar_emissive.jpg", grained(QColor(235, 235, 235), 4, 10)},
    };
    for (Map const& m : maps) {
        if (!m.image.save(dir + QLatin1Char('/') + QLatin1String(m.name), "JPG", 90))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvel_pad3d_generator <obj file> <maps folder>\n");
        return 2;
    }
    if (!writeObj(QString::fromLocal8Bit(argv[1]), buildParts())) {
        std::fprintf(stderr, "pad3d: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!writeMaps(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "pad3d: cannot write the maps into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
