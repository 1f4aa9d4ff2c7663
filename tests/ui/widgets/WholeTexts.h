#pragma once
// Whether each shown text of a page is drawn whole: a label as tall as its wrapped lines need
// and as wide as its unwrapped text, inside every widget it lies in up to the page itself.
#include <QAbstractScrollArea>
#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

namespace quillon::test {

// The shown labels of `root` whose text is cut, each with what cuts it.
inline std::vector<std::string> cutTexts(QWidget& root) {
    std::vector<std::string> cut;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().trimmed().isEmpty()) continue;
        const std::string name = label->text().left(24).toStdString();
        const QSize needed =
            label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->minimumSizeHint();
        if (label->height() < needed.height() || label->width() < needed.width()) {
            cut.push_back(name + ": " + std::to_string(label->width()) + "x" + std::to_string(label->height()) +
                          " needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()));
            continue;
        }
        // A scroll area's viewport shows its content a part at a time: scrolling, not cutting.
        for (QWidget* w = label; w != &root && w->parentWidget(); w = w->parentWidget()) {
            QWidget* parent = w->parentWidget();
            const auto* area =
                parent->parentWidget() ? qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
            if (area && area->viewport() == parent) continue;
            if (!parent->rect().contains(w->geometry())) {
                cut.push_back(name + ": outside " + parent->objectName().toStdString() + " " +
                              std::to_string(parent->width()) + "x" + std::to_string(parent->height()));
                break;
            }
        }
    }
    return cut;
}

}  // namespace quillon::test
