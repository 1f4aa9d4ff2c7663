#include <gtest/gtest.h>

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "platform/qt/QtApplication.h"

namespace quillon::platform::qt_impl {
namespace {

// The faces that draw `text` in the application font, one per glyph run.
QStringList facesDrawing(const QString& text) {
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns()) faces << run.rawFont().familyName();
    return faces;
}

TEST(InterfaceFontTest, HanCharactersComeFromASimplifiedChineseFace) {
    int argc = 1;
    char name[] = "quillon-test";
    char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    preferSimplifiedChineseFaces();
    // 骨 and 直 are drawn differently by the Japanese and the Chinese faces.
    const QStringList faces = facesDrawing(QStringLiteral("骨直"));
    ASSERT_FALSE(faces.isEmpty());
    for (const QString& face : faces)
        EXPECT_TRUE(face.endsWith(" SC") || face.startsWith("WenQuanYi")) << face.toStdString();
}

}  // namespace
}  // namespace quillon::platform::qt_impl
