#pragma once
// The weekly report page: its header with the copy chip for the whole report and one card
// per report row, rebuilt whenever one of the stores publishes.
#include <QWidget>
#include <memory>

#include "ui/MemoryView.h"

class QVBoxLayout;

namespace quillon::ui::widgets {

class CopyChip;

class MemoryPage : public QWidget {
public:
    explicit MemoryPage(std::unique_ptr<MemoryView> view, QWidget* parent = nullptr);
    ~MemoryPage() override;

private:
    void refresh();

    std::unique_ptr<MemoryView> view_;
    CopyChip* copy_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
};

// The card of one report row (`index` counted from 0).
QWidget* makeProjectCard(const MemoryView::WeeklyProject& row, std::size_t index);

}  // namespace quillon::ui::widgets
