#pragma once
// Plain-text labels and text links in the fonts and palette colours of the main window's views.
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <string>

#include "feedback/Palette.h"

namespace quillon::ui::widgets {

// A plain-text label at `points` in `color`, named `objectName` when given.
QLabel* styledLabel(const QString& text, double points, QFont::Weight weight, const feedback::Rgba& color,
                    QWidget* parent, const char* objectName = nullptr);
QLabel* styledLabel(const std::string& text, double points, QFont::Weight weight, const feedback::Rgba& color,
                    QWidget* parent, const char* objectName = nullptr);
QLabel* styledLabel(const char* text, double points, QFont::Weight weight, const feedback::Rgba& color, QWidget* parent,
                    const char* objectName = nullptr);
// Wrapped over as many lines as it needs, never cut.
QLabel* wrappedLabel(const std::string& text, double points, const feedback::Rgba& color, QWidget* parent,
                     const char* objectName = nullptr);
void setTextColor(QWidget* widget, const feedback::Rgba& color);
// A borderless button that reads as a link.
QPushButton* textLink(const QString& text, double points, QFont::Weight weight, const feedback::Rgba& color,
                      QWidget* parent, const char* objectName);

}  // namespace quillon::ui::widgets
