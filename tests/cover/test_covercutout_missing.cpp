// The person cut-out in a program with neither the runtime nor the model
// beside it: every run ends at once with the not-installed message.
#include "cover/covercutout.h"
#include "cover/covercutout_inspector.h"
#include "cutout_test_support.h"

#include "log_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CoverCutoutMissing, EveryRunEndsAtOnce)
{
    QTemporaryDir dir;
    QString const src = dir.filePath(QStringLiteral("person.png"));
    ASSERT_TRUE(korvel::test::twoTonePicture(QSize(64, 48), QColor(230, 0, 0)).save(src));
    CoverCutout job(nullptr);
    korvel::test::CutoutCatcher catcher(job);
    korvel::test::LogCapture log;
    QString const message = QStringLiteral("AI cut-out isn't installed (ONNX Runtime or model missing)");
    for (int i = 0; i < 3; ++i) {
        job.run(src, dir.filePath(QStringLiteral("covers")));
        ASSERT_EQ(catcher.answers.size(), i + 1);
        EXPECT_EQ(catcher.answers[i].src, src);
        EXPECT_EQ(catcher.answers[i].out, QString());
        EXPECT_EQ(catcher.answers[i].error, message);
        EXPECT_EQ(CoverCutoutInspector(job).segmenter(), nullptr);
    }
    EXPECT_EQ(log.count(QStringLiteral("cover: AI cut-out failed: %1").arg(message)), 3);
}
