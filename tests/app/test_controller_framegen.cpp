// The frame generator in the controller: framegenAvailable follows the model
// files beside the program, and the phone screen takes "phone/framegen" at
// its creation and from the setter. The controller runs in a copy of a small program
// placed in a temporary folder, so "beside the program" is a folder of the
// test's own.
#include "qt_print.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The probe program placed in `folder`: a hard link where the file system
// allows it, else a copy.
bool placeProbe(QString const& folder, QString* path)
{
    *path = QDir(folder).filePath(QStringLiteral("korvel"));
    QString const probe = korveltest::qTreePath(KORVEL_FRAMEGEN_PROBE);
    if (::link(QFile::encodeName(probe).constData(), QFile::encodeName(*path).constData()) == 0)
        return true;
    return QFile::copy(probe, *path);
}

void writeFile(QString const& path, QByteArray const& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Both model files in the folder the frame generator looks in.
void writeModels(QString const& folder)
{
    QString const models = QDir(folder).filePath(QStringLiteral("models/rife-v4.6"));
    ASSERT_TRUE(QDir().mkpath(models));
    writeFile(models + QStringLiteral("/flownet.param"), QByteArrayLiteral("7767517\n"));
    writeFile(models + QStringLiteral("/flownet.bin"), QByteArray(16, '\0'));
}

} // namespace

TEST(ControllerFramegen, AvailableWithTheModelFilesBesideTheProgram)
{
    struct Case {
        char const* what;
        bool param;
        bool bin;
        bool available;
    } const cases[] = {
        {"both files", true, true, true},
        {"flownet.param only", true, false, false},
        {"flownet.bin only", false, true, false},
        {"no model folder", false, false, false},
    };
    for (auto const& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QString program;
        ASSERT_TRUE(placeProbe(folder.path(), &program)) << c.what;
        QString const models = folder.filePath(QStringLiteral("models/rife-v4.6"));
        if (c.param || c.bin)
            ASSERT_TRUE(QDir().mkpath(models));
        if (c.param)
            writeFile(models + QStringLiteral("/flownet.param"), QByteArrayLiteral("7767517\n"));
        if (c.bin)
            writeFile(models + QStringLiteral("/flownet.bin"), QByteArray(16, '\0'));

        QProcess run;
        run.start(program, {});
        ASSERT_TRUE(run.waitForFinished(60000)) << c.what;
        EXPECT_EQ(run.exitCode(), 0) << c.what << ": " << run.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()).trimmed(),
                  QStringLiteral("framegenAvailable=%1").arg(c.available ? 1 : 0))
            << c.what;
    }
}

TEST(ControllerFramegen, ThePhoneScreenFollowsThePhoneSetting)
{
    struct Case {
        char const* what;
        bool models;
        char const* output;
    } const cases[] = {
        // 20 ms more latency while frame generation is on.
        {"generator available", true,
         "framegenAvailable=1\nphoneScreenPace=70\nphoneScreenPaceOff=50\nphoneScreenPaceOn=70"},
        {"no model files: the switch does nothing", false,
         "framegenAvailable=0\nphoneScreenPace=50\nphoneScreenPaceOff=50\nphoneScreenPaceOn=50"},
    };
    for (auto const& c : cases) {
        QTemporaryDir folder;
        QTemporaryDir home;
        ASSERT_TRUE(folder.isValid() && home.isValid());
        QString program;
        ASSERT_TRUE(placeProbe(folder.path(), &program)) << c.what;
        if (c.models)
            writeModels(folder.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("KORVEL_DECK_SCREEN_PACE"));
        env.remove(QStringLiteral("KORVEL_DECK_NOPACE"));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(program, {QStringLiteral("--phone-framegen")});
        ASSERT_TRUE(run.waitForFinished(60000)) << c.what;
        EXPECT_EQ(run.exitCode(), 0) << c.what << ": " << run.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()).trimmed(), QString::fromLatin1(c.output)) << c.what;
    }
}
