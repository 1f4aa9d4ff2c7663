#pragma once

#include <functional>

#include "ui/RootTab.h"

class QWidget;

namespace quillon {

// Makes the page of a tab anew, with the shared stores it reads; the shell calls it every
// time the tab changes, so a page's transient state does not survive switching away.
QWidget* makePage(RootTab tab, QWidget* parent);

// The first-run guide laid over the shell; `finished` runs once when it is finished or skipped.
QWidget* makeOnboarding(std::function<void()> finished, QWidget* parent);

}  // namespace quillon
