#pragma once
// The status panel's window: made once at start-up and only ever hidden by the core.
#include <QWidget>

#include "feedback/HUD.h"

class QLabel;

namespace quillon::feedback::widgets {

class HudPanel final : public QWidget {
public:
    // Builds the panel for `hud` and makes `hud.orderOut()` hide it.
    explicit HudPanel(HUD& hud);

private:
    QLabel* mic_;
    QLabel* status_;
    QLabel* draft_;
};

}  // namespace quillon::feedback::widgets
