/*
 * Lets the feedback classes run in tests without real windows. The measuring calls ignore their
 * arguments and return settable fields, so a test fixes the text sizes and can predict the layout.
 * The drawing calls append what they receive to vectors or raise a counter. A test therefore sets
 * the fields before it calls the code and reads the records afterwards, in call order.
 */
#pragma once
// Recording stand-ins for the feedback windows: fixed text metrics and a fixed screen.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feedback/IndicatorView.h"
#include "feedback/QAPanelView.h"
#include "feedback/ToastView.h"

namespace quillon::feedback::fakes {

inline constexpr RectF kScreen{0, 0, 1280, 800};

struct FakeIndicatorView final : IndicatorView {
    // Reset this to act out a desktop that reports no screen.
    std::optional<RectF> screen = kScreen;
    bool reduced = false;
    std::vector<IndicatorGeometry::IndicatorLook> looks;
    // Runs parallel to looks: present pushes to both, so the same index belongs to the same call.
    // An empty entry means that call gave no position.
    std::vector<std::optional<PointF>> origins;
    std::vector<IndicatorGeometry::IndicatorFrame> frames;
    int orderOuts = 0;

    std::optional<RectF> mainScreenVisibleFrame() override { return screen; }
    bool reducedMotion() override { return reduced; }
    void present(const IndicatorGeometry::IndicatorLook& look, std::optional<PointF> origin) override {
        looks.push_back(look);
        origins.push_back(origin);
    }
    void update(const IndicatorGeometry::IndicatorFrame& frame) override { frames.push_back(frame); }
    void orderOut() override { ++orderOuts; }
};

struct FakeQAPanelView final : QAPanelView {
    double questionHeight = 20;
    // Stays the same however long the text is, so a test that needs a tall card must raise it
    // itself.
    double answerHeight = 100;
    double titleWidth = 56;
    std::optional<RectF> screen = kScreen;
    std::vector<QAPanelCard> cards;
    // Title changes are kept apart from cards, so a recorded card still shows the titles it was
    // presented with.
    std::vector<std::pair<PanelAction, std::string>> retitles;
    std::vector<std::string> copies;
    int dismissals = 0;

    double measureQuestion(const std::string&, double) override { return questionHeight; }
    double measureAnswer(const std::vector<AnswerLine>&, double) override { return answerHeight; }
    double measureButtonTitle(const std::string&) override { return titleWidth; }
    std::optional<RectF> mainScreenVisibleFrame() override { return screen; }
    void present(const QAPanelCard& card) override { cards.push_back(card); }
    void dismiss() override { ++dismissals; }
    void setButtonTitle(PanelAction button, const std::string& title) override { retitles.emplace_back(button, title); }
    void copyText(const std::string& text) override { copies.push_back(text); }
};

struct FakeToastView final : ToastView {
    double titleWidth = 30;
    double messageHeight = 16.4;
    std::optional<RectF> screen = kScreen;
    std::vector<ToastCard> cards;
    int dismissals = 0;

    double measureButtonTitle(const std::string&) override { return titleWidth; }
    double measureMessage(const std::string&, double) override { return messageHeight; }
    std::optional<RectF> mainScreenVisibleFrame() override { return screen; }
    void present(const ToastCard& card) override { cards.push_back(card); }
    void dismiss() override { ++dismissals; }
};

}  // namespace quillon::feedback::fakes
