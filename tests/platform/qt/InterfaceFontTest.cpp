#include <gtest/gtest.h>

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <memory>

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
    // QApplication keeps a reference to argc: it must outlive the test.
    static int argc = 1;
    static char name[] = "quillon-test";
    static char* argv[] = {name, nullptr};
    // Owned here, so that the font engines it caches go with it.
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    // A test run before this one in the same process may have left a core application behind.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "fonts need a GUI application; this process already has another kind";
    preferSimplifiedChineseFaces();
    // 骨 and 直 are drawn differently by the Japanese and the Chinese faces.
    const QStringList faces = facesDrawing(QStringLiteral("骨直"));
    ASSERT_FALSE(faces.isEmpty());
    for (const QString& face : faces)
        EXPECT_TRUE(face.endsWith(" SC") || face.startsWith("WenQuanYi")) << face.toStdString();
}

}  // namespace
}  // namespace quillon::platform::qt_impl
