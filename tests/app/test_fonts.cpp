#include "tree_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>

#include <set>

namespace {

// Whether some installed font draws `c`: Qt falls back through the fonts
// it knows, and a character none holds comes out as an empty box.
bool drawn(char32_t c)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), QGuiApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (QGlyphRun const& run : layout.glyphRuns())
        if (run.rawFont().supportsCharacter(static_cast<uint>(c)))
            return true;
    return false;
}

} // namespace

// Every character the program's pages hold beyond ASCII (the "＋ " of the
// Studio's add buttons, arrows, emoji, dashes) has a font on this machine.
TEST(ProgramFonts, EveryCharacterThePagesHoldHasAFont)
{
    QDir const dir(korveltest::qTreePath(KORVEL_QML_SOURCE_DIR));
    QStringList const files = dir.entryList({QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files);
    ASSERT_GT(files.size(), 50) << dir.path().toStdString();
    std::set<char32_t> characters;
    for (QString const& name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        for (char32_t const c : QString::fromUtf8(file.readAll()).toUcs4())
            // Variation selectors and joiners only steer the character before them.
            if (c > 0x7f && c != 0x200d && (c < 0xfe00 || c > 0xfe0f))
                characters.insert(c);
    }
    ASSERT_TRUE(characters.count(0xff0b)) << "the add buttons' full-width plus sign";
    QStringList missing;
    for (char32_t const c : characters)
        if (!drawn(c))
            missing << QStringLiteral("U+%1 %2").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper().arg(QString::fromUcs4(&c, 1));
    EXPECT_TRUE(missing.isEmpty()) << "no font draws: " << missing.join(QStringLiteral(", ")).toStdString();
}
