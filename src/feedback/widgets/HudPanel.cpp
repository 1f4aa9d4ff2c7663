/*
 * Builds a fixed-size floating panel, a round logo above three centred labels, and lets the HUD
 * hide it through a handler. Only the microphone label gets its text here, read once from the HUD;
 * the other two start empty.
 */
#include "feedback/widgets/HudPanel.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::feedback::widgets {

namespace {

QLabel* statusLabel(QWidget* parent, const char* name, double points, const std::string& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Markup characters in the text are shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setFont(uiFont(points));
    label->setWordWrap(true);
    // Room for two lines of this font; text that wraps further is cut off.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setText(toQString(text));
    return label;
}

}  // namespace

HudPanel::HudPanel(HUD& hud) {
    setObjectName("quillonHud");
    makeFloating(*this, false);
    setFixedSize(380, 240);
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(this);
    logo->setObjectName("hudLogo");
    logo->setFixedSize(64, 64);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet("QLabel { background: white; border: 1px solid rgba(0,0,0,0.1); border-radius: 32px; }");
    logo->setPixmap(QPixmap::fromImage(logoImage(false, 24)));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    mic_ = statusLabel(this, "hudMic", 13, hud.micText());
    status_ = statusLabel(this, "hudStatus", 13, "");
    draft_ = statusLabel(this, "hudDraft", 15, "");
    layout->addWidget(mic_);
    layout->addWidget(status_);
    layout->addWidget(draft_);
    // The handler is handed to the HUD, so it may run after the panel is gone; the QPointer is
    // null by then and the call does nothing.
    QPointer<HudPanel> self(this);
    hud.setOrderOutHandler([self] {
        if (self) self->hide();
    });
}

}  // namespace quillon::feedback::widgets
